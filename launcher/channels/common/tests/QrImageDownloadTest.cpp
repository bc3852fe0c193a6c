// The pay QR image's file name in the temporary folder.
#include <gtest/gtest.h>

#include "QrImageDownload.h"

using GAMELAUNCHER::QrImageDownload;

// The file name, and a second name while the first is still held (the first is never released
// here: no download holds it).
TEST(QrImageDownloadFile, NameAndFolder) {
    const std::wstring a = QrImageDownload::Target(L"C:\\", "3604", "123", 1700000000);
    EXPECT_EQ(a, L"C:\\3604_123_qrpayinfo_1700000000.png");
    EXPECT_EQ(QrImageDownload::Target(L"C:\\", "3604", "123", 1700000000), L"C:\\3604_123_qrpayinfo_1700000000_2.png");
    std::wstring folder = QrImageDownload::TempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'\\');
}
