// File helpers on POSIX systems (the native build of the engine).
#include "file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tranche {

namespace fs = std::filesystem;

// Puts one whole code point in each wchar_t, which relies on that type being 32 bits wide. A bad
// lead byte or a missing or wrong continuation byte makes the whole result empty, not just
// shortened. Example: E2 82 AC starts as 2, becomes 0x82 after the second byte and 0x20AC after
// the third.
std::wstring Utf8ToUnicode(const std::string& text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned int cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return std::wstring();
        }
        // The last continuation byte sits at i + extra and must lie inside the text, or the loop
        // below would read past the end.
        if (i + static_cast<size_t>(extra) >= text.size()) {
            if (extra > 0) return std::wstring();
        }
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return std::wstring();
            cp = (cp << 6) | (d & 0x3F);
        }
        out += static_cast<wchar_t>(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The reverse of Utf8ToUnicode: 0x20AC falls in the three-byte range and gives E2 82 AC. One value
// of 0x110000 or more empties the whole result.
std::string UnicodeToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        unsigned int cp = static_cast<unsigned int>(wc);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x110000) {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            return std::string();
        }
    }
    return out;
}

FILE* OpenFile(const std::string& path, const std::string& mode) {
    if (path.empty() || mode.empty()) return nullptr;
    return fopen(path.c_str(), mode.c_str());
}

// Returns a status, 0 for success, not the new position; TellFile gives that.
long long SeekFile(FILE* file, long long offset, int origin) {
    if (!file) return -1;
    return fseeko(file, static_cast<off_t>(offset), origin);
}

long long TellFile(FILE* file) {
    if (!file) return -1;
    return static_cast<long long>(ftello(file));
}

bool FileIsRW(const std::string& path) {
    if (path.empty()) return false;
    return access(path.c_str(), R_OK | W_OK) == 0;
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    return access(path.c_str(), F_OK) == 0;
}

bool RemoveFile(const std::string& path) {
    if (path.empty()) return false;
    return unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    // EXDEV means that the two paths are on different file systems, which rename cannot cross. Any
    // other failure ends here with errno still set for LastSystemError.
    if (errno != EXDEV) return false;
    // Another volume: copy, then remove the source.
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        // The filesystem library reports through ec, while LastSystemError reads errno, so the
        // code is carried over.
        errno = ec.value();
        return false;
    }
    int fd = open(to.c_str(), O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    // The source goes last, so a failed copy has already returned with it still in place. If only
    // this removal fails, the result is false although the target exists.
    return unlink(from.c_str()) == 0;
}

bool CreateDirectories(const std::string& folder) {
    // GetDirectory gives an empty folder for a bare file name, and then there is nothing to
    // create.
    if (folder.empty()) return true;
    std::error_code ec;
    // The return value is ignored because it is false for a folder that already exists; only ec
    // tells a failure.
    fs::create_directories(fs::path(folder), ec);
    if (ec) errno = ec.value();
    return !ec;
}

bool CreateFixedSizeFile(const std::string& path, long long size) {
    if (size < 0) size = 0;
    if (!CreateDirectories(GetDirectory(path))) return false;
    // Without O_TRUNC an existing file keeps its content, and ftruncate then cuts it or extends it
    // with zeros to exactly size bytes.
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd >= 0) {
        bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
        close(fd);
        if (ok) return true;
    }
    FILE* f = OpenFile(path, "wb+");
    if (!f) return false;
    bool ok = true;
    if (size > 0) {
        // Writing one byte at the last offset stretches the file: for size 10 it seeks to 9 and
        // writes one byte. The flush brings out write errors that buffering would hide, and the
        // size is then measured.
        ok = SeekFile(f, size - 1, SEEK_SET) == 0 && fputc(0, f) != EOF && fflush(f) == 0 &&
             GetStreamSize(f) == size;
    } else {
        ok = fflush(f) == 0;
    }
    CloseFile(f);
    return ok;
}

// The path need not exist. Normalising works on the text alone, without following symbolic links:
// "/a/./b/../c" becomes "/a/c".
bool MakeAbsolutePath(const std::string& path, std::string& absolute_path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) return false;
    absolute_path = p.lexically_normal().string();
    return !absolute_path.empty();
}

std::string GetTempFolder() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    if (ec || !fs::is_directory(p, ec)) return std::string();
    return p.string();
}

// Later library calls may overwrite errno, so read this right after the failure.
unsigned long LastSystemError() { return static_cast<unsigned long>(errno); }

}  // namespace tranche
