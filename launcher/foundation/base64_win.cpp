// Data URLs of files named by wide paths, and the path helpers of the base64 unit.
#include "foundation/base64.h"

#include "foundation/string_util.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <mutex>

namespace {

const size_t kMaxImageBytes = 10485760;  // 10 MiB

std::string DataUrlFromStream(std::FILE* file, const std::string& extension) {
    std::string url = "data:image/" + extension + ";base64,";
    unsigned char piece[2050];
    char text[4096];
    while (!std::feof(file)) {
        std::memset(piece, 0, sizeof(piece));
        // 2,049 is a multiple of 3: only the last piece can need padding.
        const size_t got = std::fread(piece, 1, 2049, file);
        if (got == 0) break;
        if (Base64EncodeBuffer(piece, text, got, sizeof(text))) url += text;
    }
    std::fclose(file);
    return url;
}

}  // namespace

std::string FileToDataUrl(std::wstring path, std::string extension) {
    std::FILE* file = nullptr;
    if (_wfopen_s(&file, path.c_str(), L"rb") != 0 || !file) return std::string();
    return DataUrlFromStream(file, extension);
}

std::string FileToDataUrlA(std::string path, std::string extension) {
    std::FILE* file = nullptr;
    if (fopen_s(&file, path.c_str(), "rb") != 0 || !file) return std::string();
    return DataUrlFromStream(file, extension);
}

std::string ImageFileToDataUrl(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) return std::string();
    // A dot in a folder name is no extension ("C:\a.b\logo" has none).
    const size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > dot) return std::string();
    std::string extension = WideToUtf8(path.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }

    std::FILE* file = nullptr;
    if (_wfopen_s(&file, path.c_str(), L"rb") != 0 || !file) return std::string();
    long long size = -1;
    if (_fseeki64(file, 0, SEEK_END) == 0) size = _ftelli64(file);
    std::fclose(file);
    if (size <= 0 || size > static_cast<long long>(kMaxImageBytes)) return std::string();

    if (extension == "svg") extension = "svg+xml";
    return FileToDataUrl(path, extension);
}

bool CreateDirectoryRecursive(const std::wstring& path) {
    if (path.empty()) return false;
    if (PathFileExistsW(path.c_str()) || CreateDirectoryW(path.c_str(), nullptr)) return true;
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos || slash == 0) return false;
    if (!CreateDirectoryRecursive(path.substr(0, slash))) return false;
    // A path ending in "\" names the folder before it: that one now exists.
    return CreateDirectoryW(path.c_str(), nullptr) || PathFileExistsW(path.c_str());
}

std::wstring GetAppDataDirectoryCached() {
    // Two threads may ask first at the same time: the cache is guarded.
    static std::mutex mutex;
    static std::wstring cached;
    std::lock_guard<std::mutex> lock(mutex);
    if (cached.empty()) {
        wchar_t buffer[MAX_PATH] = {0};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) cached = buffer;
    }
    return cached;
}

std::wstring GetExeDirectoryNoSlashCached() {
    static const std::wstring cached = [] {
        wchar_t buffer[MAX_PATH] = {0};
        GetModuleFileNameW(nullptr, buffer, MAX_PATH);
        std::wstring path = buffer;
        const size_t slash = path.rfind(L'\\');
        return slash == std::wstring::npos ? path : path.substr(0, slash);
    }();
    return cached;
}

bool PathExists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

bool IsOnFixedDrive(const std::wstring& path) {
    std::wstring root = path.substr(0, path.find(L'\\'));
    // GetDriveTypeW wants a root with its backslash ("C:\"); "C:" alone means the current folder.
    if (!root.empty() && root.back() != L'\\') root += L'\\';
    return GetDriveTypeW(root.c_str()) == DRIVE_FIXED;
}
