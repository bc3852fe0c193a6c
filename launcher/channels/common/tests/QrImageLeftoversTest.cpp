// The QR images an earlier launcher left in the temporary folder: which files go at the next start.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "QrImageLeftovers.h"
#include "test_env.h"

using GAMELAUNCHER::IsQrImageName;
using GAMELAUNCHER::RemoveLeftoverQrImages;

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

constexpr uint64_t kSecond = 10000000ull;

uint64_t Now() {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Makes the file, last written secondsAgo before now.
void MakeFile(const std::wstring& path, uint64_t now, uint64_t secondsAgo) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << std::string(path.begin(), path.end());
    DWORD written = 0;
    WriteFile(f, "\x89PNG", 4, &written, nullptr);
    const uint64_t t = now - secondsAgo * kSecond;
    FILETIME when = {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    SetFileTime(f, nullptr, nullptr, &when);
    CloseHandle(f);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST(QrImageLeftovers, NamesAsTheDownloadGivesThem) {
    const std::wstring stem = L"3604_123_qrpayinfo_";
    const struct {
        const wchar_t* name;
        bool matches;
    } cases[] = {
        {L"3604_123_qrpayinfo_1700000000.png", true},
        {L"3604_123_qrpayinfo_1700000000_2.png", true},
        {L"3604_123_qrpayinfo_1700000000.PNG", true},
        {L"3604_123_qrpayinfo_.png", false},
        {L"3604_123_qrpayinfo_1700000000_.png", false},
        {L"3604_123_qrpayinfo_17x.png", false},
        {L"3604_123_qrpayinfo_1700000000.png.txt", false},
        {L"3604_123_qrpayinfo_1700000000_2_3.png", false},
        {L"3604_1234_qrpayinfo_1700000000.png", false},  // another game's
        {L"3605_123_qrpayinfo_1700000000.png", false},   // another channel's
        {L"3604_123_qrpayinfo_1700000000.jpg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.matches, IsQrImageName(c.name, stem)) << std::string(c.name, c.name + wcslen(c.name));
}

// Files of this channel and game ten minutes old go; a younger one (another launcher's download),
// one written "later" than now (a clock set back), one held open, another game's, another name and
// a folder named like one stay. The ages are the player's, not the constant's: a shorter age would
// take a running launcher's image from under its window.
TEST(QrImageLeftovers, OldFilesOfTheGameGoAndTheRestStays) {
    const std::wstring dir = Wide(qvtest::MakeScratchDir());
    const uint64_t now = Now();
    const uint64_t tenMinutes = 10 * 60;
    const uint64_t old = tenMinutes + 30;
    const std::wstring gone[] = {dir + L"3604_123_qrpayinfo_1700000000.png", dir + L"3604_123_qrpayinfo_1700000000_2.png"};
    for (const std::wstring& p : gone) MakeFile(p, now, old);
    const std::wstring young = dir + L"3604_123_qrpayinfo_1700000100.png";
    MakeFile(young, now, tenMinutes - 30);
    const std::wstring ahead = dir + L"3604_123_qrpayinfo_1700000400.png";
    MakeFile(ahead, now + 3600 * kSecond, 0);
    const std::wstring held = dir + L"3604_123_qrpayinfo_1700000200.png";
    MakeFile(held, now, old);
    const std::wstring otherGame = dir + L"3604_999_qrpayinfo_1700000000.png";
    MakeFile(otherGame, now, old);
    const std::wstring otherName = dir + L"3604_123_qrpayinfo_notes.png";
    MakeFile(otherName, now, old);
    const std::wstring folder = dir + L"3604_123_qrpayinfo_1700000300.png";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));

    HANDLE hold = CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    EXPECT_EQ(2, RemoveLeftoverQrImages(dir, "3604", "123", now));
    CloseHandle(hold);
    for (const std::wstring& p : gone) EXPECT_FALSE(Exists(p)) << std::string(p.begin(), p.end());
    for (const std::wstring& p : {young, ahead, held, otherGame, otherName, folder})
        EXPECT_TRUE(Exists(p)) << std::string(p.begin(), p.end());
}
