// The pay QR image: its file name in the temporary folder, which addresses are fetched, and how
// many downloads run at once.
#include "swallowing_port.h"  // winsock2.h, which must come before windows.h

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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

// Only http and https addresses are fetched: a local file (which the transfer library would copy
// as readily as a page), a share or another scheme is refused before any thread starts.
TEST(QrImageDownloadFile, OnlyWebAddressesAreFetched) {
    const std::wstring folder = QrImageDownload::TempFolder();
    const std::wstring local = folder + L"qv_local_qr_source.png";
    HANDLE file = ::CreateFileW(local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, "\x89PNG", 4, &written, nullptr);
    ::CloseHandle(file);
    std::string path;  // C:/Users/.../qv_local_qr_source.png
    for (wchar_t c : local) path.push_back(c == L'\\' ? '/' : static_cast<char>(c));
    std::string backslashed(local.begin(), local.end());

    const std::string refused[] = {"file:///" + path, "FILE:///" + path, backslashed, "\\\\localhost\\" + path,
                                   "ftp://127.0.0.1/qr.png", " http://127.0.0.1/qr.png", "http:/" + path, ""};
    for (const std::string& url : refused) {
        const std::wstring target = QrImageDownload::Target(folder, "3281", "refused", 1700000000);
        EXPECT_EQ(QrImageDownload::Start(url, target, nullptr, WM_APP, 1, SIZE{}), nullptr) << url;
        ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
        EXPECT_EQ(::GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES) << url;
        ::DeleteFileW(target.c_str());
    }
    ::DeleteFileW(local.c_str());
}

// A flood of payments to an address that swallows connects: at most kMaxRunning downloads (each a
// thread) run at once and the ones beyond are refused, as a failed download; those that run end
// by their connect limit, and at once when their windows drop them.
TEST(QrImageDownloadFile, AFloodToAnAddressThatNeverAnswersKeepsItsThreadsBoundedAndEnds) {
    qvtest::SwallowingPort swallowing;
    ASSERT_TRUE(swallowing.Ready());
    const std::wstring folder = QrImageDownload::TempFolder();
    auto flood = [&](int payments) {
        std::vector<std::shared_ptr<QrImageDownload>> started;
        int most = 0;
        for (int i = 0; i < payments; ++i) {
            auto download = QrImageDownload::Start(swallowing.Url(), QrImageDownload::Target(folder, "3604", "flood", i),
                                                   nullptr, WM_APP, static_cast<WPARAM>(i), SIZE{});
            if (download) started.push_back(download);
            most = std::max(most, QrImageDownload::Running());
        }
        EXPECT_LE(most, QrImageDownload::kMaxRunning);
        EXPECT_EQ(static_cast<int>(started.size()), QrImageDownload::kMaxRunning);
        return started;
    };

    // Nobody drops them: they end by their connect limit.
    auto left = flood(40);
    const DWORD start = ::GetTickCount();
    EXPECT_TRUE(QrImageDownload::WaitEnded((QrImageDownload::kConnectLimitSeconds + 20) * 1000));
    const DWORD spent = ::GetTickCount() - start;
    EXPECT_GE(spent, 5000u) << "they ended by their limit, not at once";
    std::printf("downloads ended by their connect limit after %lu ms\n", spent);
    left.clear();

    // The windows go: their downloads end at once, far within the limit.
    auto dropped = flood(40);
    for (auto& download : dropped) download->Drop();
    EXPECT_TRUE(QrImageDownload::WaitEnded(5000));
    for (auto& download : dropped) EXPECT_EQ(::GetFileAttributesW(download->target().c_str()), INVALID_FILE_ATTRIBUTES);
}

// A dropped download gives its place back at once, while its thread may still be ending: the
// payments after dropped ones start at once (each dropped one held its place until its thread
// ended, so a slow end held up every later payment).
TEST(QrImageDownloadFile, ADroppedDownloadFreesItsPlaceForTheNextPaymentAtOnce) {
    qvtest::SwallowingPort swallowing;
    ASSERT_TRUE(swallowing.Ready());
    ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
    const std::wstring folder = QrImageDownload::TempFolder();
    std::vector<std::shared_ptr<QrImageDownload>> all;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::shared_ptr<QrImageDownload>> started;
        for (int i = 0; i < QrImageDownload::kMaxRunning; ++i) {
            started.push_back(QrImageDownload::Start(swallowing.Url(),
                                                     QrImageDownload::Target(folder, "3604", "places", round * 10 + i),
                                                     nullptr, WM_APP, static_cast<WPARAM>(i), SIZE{}));
            ASSERT_NE(started.back(), nullptr) << "round " << round << ", payment " << i;
        }
        EXPECT_TRUE(QrImageDownload::Full());
        for (auto& download : started) download->Drop();
        EXPECT_EQ(QrImageDownload::Running(), 0) << "round " << round;
        all.insert(all.end(), started.begin(), started.end());
    }
    EXPECT_TRUE(QrImageDownload::WaitEnded(15000));
    for (auto& download : all) EXPECT_EQ(::GetFileAttributesW(download->target().c_str()), INVALID_FILE_ATTRIBUTES);
}
