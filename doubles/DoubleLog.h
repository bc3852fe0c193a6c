/*
 * Locates the folder of the module this code is compiled into and reads, checks and appends files
 * there by bare name, so a double built as a DLL works beside itself and not beside the program
 * that loaded it. A record goes from AppendLine through AppendRecord to AppendToFile, which opens
 * and closes the file on each call, so nothing is held between calls. Failures are not reported:
 * an unreadable file reads as empty, and an append that cannot open its file is dropped.
 */
#pragma once
// Small helpers the doubles share: where they live and an append-only record file beside them.
#include <windows.h>

#include <string>

namespace doubles {

// Folder of the module that contains this code (exe or DLL), ending in a backslash.
inline std::wstring ModuleFolder() {
    HMODULE self = nullptr;
    // The function's own address picks the module, whichever program hosts it. The reference count
    // is left alone, so the handle needs no release.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleFolder), &self);
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH * 2);
    std::wstring p(path, n);
    // Cuts behind the last separator and keeps it: C:\t\a.dll gives C:\t\, to which a name can be
    // added directly.
    size_t cut = p.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : p.substr(0, cut + 1);
}

// The first call measures and the second fills. The length is passed explicitly, so no terminator
// is counted; empty input returns early because the API refuses a length of 0.
inline std::string ToUtf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

inline std::wstring FromUtf8(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// Appends bytes to the file at path; several processes may append to the same file.
inline void AppendToFile(const std::wstring& path, const std::string& bytes) {
    // Up to 50 tries 10 ms apart, so a writer waits about half a second for its turn before giving
    // up.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Write sharing is withheld, so a second writer's open fails until this handle closes;
        // that keeps records of several processes from mixing.
        HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(f);
            return;
        }
        Sleep(10);
    }
}

// Appends bytes to <module folder><name>.
inline void AppendRecord(const wchar_t* name, const std::string& bytes) { AppendToFile(ModuleFolder() + name, bytes); }

inline void AppendLine(const wchar_t* name, const std::string& line) { AppendRecord(name, line + "\n"); }

inline bool FileExistsBeside(const wchar_t* name) {
    DWORD a = GetFileAttributesW((ModuleFolder() + name).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

inline std::string ReadWholeFile(const std::wstring& path) {
    // Write sharing is allowed here, or the open would fail while a process is appending.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file and an empty one give the same result; FileExistsBeside tells them apart for
    // files beside the module.
    if (f == INVALID_HANDLE_VALUE) return std::string();
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(f, buf, sizeof(buf), &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(f);
    return out;
}

inline std::string ReadFileBeside(const wchar_t* name) { return ReadWholeFile(ModuleFolder() + name); }

inline std::wstring CurrentFolder() {
    wchar_t buf[MAX_PATH * 2] = {};
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, buf);
    return std::wstring(buf, n);
}

}  // namespace doubles
