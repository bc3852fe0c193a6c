// File helpers on Windows: UTF-16 paths through the wide system and C runtime calls.
#include "file_util.h"

#include <windows.h>

#include <io.h>

#include <filesystem>
#include <system_error>

namespace tranche {

namespace {

// Closes the handle on every way out of its scope. The test is against INVALID_HANDLE_VALUE
// because that, not null, is what CreateFileW returns on failure.
struct HandleCloser {
    HANDLE h;
    ~HandleCloser() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

// The first call only measures and the second fills the buffer. The length is passed explicitly,
// so no terminator is counted in n. With flags 0, invalid bytes are replaced instead of making the
// call fail.
std::wstring Utf8ToUnicode(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string UnicodeToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The last two arguments must be null for CP_UTF8, or the call fails.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        nullptr);
    return out;
}

FILE* OpenFile(const std::string& path, const std::string& mode) {
    if (path.empty() || mode.empty()) return nullptr;
    std::wstring wpath = Utf8ToUnicode(path);
    std::wstring wmode = Utf8ToUnicode(mode);
    if (wpath.empty() || wmode.empty()) return nullptr;
    return _wfopen(wpath.c_str(), wmode.c_str());
}

// Returns 0 for success, not the new position.
long long SeekFile(FILE* file, long long offset, int origin) {
    if (!file) return -1;
    return _fseeki64(file, offset, origin);
}

long long TellFile(FILE* file) {
    if (!file) return -1;
    return _ftelli64(file);
}

bool FileIsRW(const std::string& path) {
    if (path.empty()) return false;
    // Mode 6 asks for reading and writing together; mode 0 in FileExists asks only whether the
    // path exists.
    return _waccess(Utf8ToUnicode(path).c_str(), 6) == 0;
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    return _waccess(Utf8ToUnicode(path).c_str(), 0) == 0;
}

bool RemoveFile(const std::string& path) {
    if (path.empty()) return false;
    return DeleteFileW(Utf8ToUnicode(path).c_str()) != FALSE;
}

bool RenameFile(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume would fail. MOVEFILE_WRITE_THROUGH
    // holds the call back until the move has reached the disk.
    return MoveFileExW(Utf8ToUnicode(from).c_str(), Utf8ToUnicode(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool CreateDirectories(const std::string& folder) {
    if (folder.empty()) return true;
    std::wstring wfolder = Utf8ToUnicode(folder);
    // "d:" alone is the drive's current folder, not its root: a target at the root of a drive
    // has "d:" as its folder.
    if (wfolder.size() == 2 && wfolder[1] == L':') wfolder += L'\\';
    // A folder that is already there, such as a drive root, is accepted without trying to create
    // it.
    DWORD attrs = GetFileAttributesW(wfolder.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return true;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(wfolder), ec);
    return !ec;
}

bool CreateFixedSizeFile(const std::string& path, long long size) {
    if (size < 0) size = 0;
    if (!CreateDirectories(GetDirectory(path))) return false;
    std::wstring wpath = Utf8ToUnicode(path);
    if (wpath.empty()) return false;
    {
        // OPEN_ALWAYS creates a missing file and leaves the content of an existing one alone.
        HandleCloser file{CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (file.h != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER pos;
            pos.QuadPart = size;
            // Moving the pointer past the end does not change the size; SetEndOfFile then cuts or
            // extends the file at that position.
            if (SetFilePointerEx(file.h, pos, nullptr, FILE_BEGIN) && SetEndOfFile(file.h)) return true;
        }
    }
    FILE* f = _wfopen(wpath.c_str(), L"wb+");
    if (!f) return false;
    bool ok;
    if (size > 0) {
        // One byte at offset size - 1 gives the file its length: size 10 means a seek to 9 and a
        // single write. The flush makes a delayed write error show before the size is compared.
        ok = _fseeki64(f, size - 1, SEEK_SET) == 0 && fputc(0, f) != EOF && fflush(f) == 0 &&
             GetStreamSize(f) == size;
    } else {
        ok = fflush(f) == 0;
    }
    fclose(f);
    return ok;
}

bool MakeAbsolutePath(const std::string& path, std::string& absolute_path) {
    std::wstring wpath = Utf8ToUnicode(path);
    if (wpath.empty()) return false;
    // With no buffer the call returns the room needed including the terminator; the second call
    // returns the length without it. For "d:\a" that is 5, then 4, so n >= needed means that the
    // path did not fit. The resize drops the spare terminator.
    DWORD needed = GetFullPathNameW(wpath.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring full(needed, L'\0');
    DWORD n = GetFullPathNameW(wpath.c_str(), needed, &full[0], nullptr);
    if (n == 0 || n >= needed) return false;
    full.resize(n);
    absolute_path = UnicodeToUtf8(full);
    return !absolute_path.empty();
}

std::string GetTempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // When the buffer is too small, GetTempPathW returns the size it needs, hence the upper bound.
    if (n == 0 || n > MAX_PATH) return std::string();
    // GetTempPathW does not check that the folder exists, so its attributes are read here.
    DWORD attrs = GetFileAttributesW(buffer);
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return std::string();
    return UnicodeToUtf8(buffer);
}

// The next system call on this thread may replace the code, so read it right after the failure.
unsigned long LastSystemError() { return GetLastError(); }

}  // namespace tranche
