#pragma once
// What the tests of the settings windows' folder move share: drives of the test's kind, files on
// scratch trees, hardConfig.ini values, and a wait for a background deletion.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/drives.h"
#include "launcher_windows_fixture.h"

namespace uitest {

// Every drive is the kind the test says, with the free bytes it says.
class FakeDrives : public DriveSource {
public:
    unsigned type = DRIVE_FIXED;
    unsigned long flags = 0;
    uint64_t free = 1ull << 40;
    std::vector<std::wstring> LogicalDrives() override { return {L"D:\\"}; }
    unsigned DriveType(const std::wstring&) override { return type; }
    bool VolumeFlags(const std::wstring&, unsigned long& out) override {
        out = flags;
        return true;
    }
    bool FreeBytes(const std::wstring&, uint64_t& bytes) override {
        bytes = free;
        return true;
    }
    std::wstring SystemDirectory() override { return L"C:\\windows\\system32"; }
};

inline void WriteFile(const std::wstring& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

inline std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// [GameInfo] key of the file, "<none>" when it is missing.
inline std::wstring ReadIni(const std::wstring& ini, const wchar_t* key) {
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(L"GameInfo", key, L"<none>", value, 512, ini.c_str());
    return value;
}

// Waits up to 30 s, pumping messages, for a path to be gone: a loaded machine deletes a tree of
// some thousand files slowly.
inline bool WaitGone(const std::wstring& path) {
    const DWORD start = ::GetTickCount();
    while (std::filesystem::exists(std::filesystem::path(path)) && ::GetTickCount() - start < 30000) Pump(20);
    return !std::filesystem::exists(std::filesystem::path(path));
}

}  // namespace uitest
