#pragma once
// Owner of a file handle from CreateFileW (INVALID_HANDLE_VALUE when the open failed), closed once
// whatever path leaves the scope, and the path the system resolved an open file or folder to.
#include <windows.h>

#include <string>

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (valid()) ::CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// The final path of what the handle holds open (links and short names resolved), as a drive path
// ("C:\Games\log\x.txt") or a share ("\\host\share\x.txt") without the "\\?\" prefix; empty when
// the system cannot tell it.
std::wstring FinalPathOf(HANDLE handle);
