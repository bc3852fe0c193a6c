#include "foundation/zip_writer.h"

#include <share.h>
#include <windows.h>

#include <minizip/iowin32.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/file_system.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

constexpr size_t kChunkBytes = 65536;

int OpenEntry(zipFile zip, const char* name) {
    zip_fileinfo info;
    std::memset(&info, 0, sizeof(info));
    return zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
}

// What CopyIntoEntry returns when the file could not be read to its end.
constexpr int kReadFailed = -1000;

// Copies an open file into the current entry in chunks. A file is never held whole: the 32-bit
// launcher cannot hold a log of a few hundred megabytes, and a length taken with ftell ends at 2 GB.
// ZIP_OK when the file was read to its end; kReadFailed when a read failed; else minizip's code of
// the failed write.
int CopyIntoEntry(zipFile zip, FILE* file) {
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunkBytes]);
    if (!chunk) return ZIP_INTERNALERROR;
    for (;;) {
        const size_t n = std::fread(chunk.get(), 1, kChunkBytes, file);
        if (n > 0) {
            const int written = zipWriteInFileInZip(zip, chunk.get(), static_cast<unsigned>(n));
            if (written != ZIP_OK) return written;
        }
        if (n < kChunkBytes) return std::ferror(file) ? kReadFailed : ZIP_OK;
    }
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int ZipFiles(const char* zipPath, const std::vector<std::string>& files) {
    zlib_filefunc64_def io;
    fill_win32_filefunc64A(&io);
    zipFile zip = zipOpen2_64(zipPath, APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip) {
        std::fprintf(stderr, "Failed to open zip file '%s'\n", zipPath);
        return 1;
    }
    for (const std::string& path : files) {
        File file(std::fopen(path.c_str(), "rb"));
        if (!file) {
            std::fprintf(stderr, "Failed to open file '%s'\n", path.c_str());
            zipClose(zip, nullptr);
            return 1;
        }
        bool failed = false;
        int result = OpenEntry(zip, BaseName(path).c_str());
        if (result != ZIP_OK) {
            std::fprintf(stderr, "Failed to add file to zip: %d\n", result);
            failed = true;
        } else {
            // An empty file is stored as an empty entry: the log upload must not be lost because
            // one log was empty.
            result = CopyIntoEntry(zip, file.get());
            if (result == kReadFailed) {
                std::fprintf(stderr, "Failed to read file '%s'\n", path.c_str());
                failed = true;
            } else if (result != ZIP_OK) {
                std::fprintf(stderr, "Failed to write file to zip: %d\n", result);
                failed = true;
            }
            int closed = zipCloseFileInZip(zip);
            if (closed != ZIP_OK) {
                std::fprintf(stderr, "Failed to close file in zip: %d\n", closed);
                failed = true;
            }
        }
        if (failed) {
            zipClose(zip, nullptr);
            return 1;
        }
    }
    int result = zipClose(zip, nullptr);
    if (result != ZIP_OK) {
        std::fprintf(stderr, "Failed to close zip file '%s': %d\n", zipPath, result);
        return 1;
    }
    std::fprintf(stdout, "%u files added to zip file '%s'.\n", static_cast<unsigned>(files.size()), zipPath);
    std::fflush(stdout);
    return 0;
}

size_t ZipReadableFiles(const std::wstring& zipPath, const std::vector<std::wstring>& files) {
    zlib_filefunc64_def io;
    fill_win32_filefunc64W(&io);
    zipFile zip = zipOpen2_64(zipPath.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip) return 0;
    size_t added = 0;
    bool broken = false;
    for (const std::wstring& path : files) {
        // A log the game still has open is read shared; one that is locked or gone is left out.
        File file(_wfsopen(path.c_str(), L"rb", _SH_DENYNO));
        if (!file) continue;
        if (OpenEntry(zip, BaseName(WideToAnsi(path)).c_str()) != ZIP_OK) {
            broken = true;
            break;
        }
        // A read that breaks off keeps the part read, as a complete entry: a cut log still helps.
        const int copied = CopyIntoEntry(zip, file.get());
        if ((copied != ZIP_OK && copied != kReadFailed) || zipCloseFileInZip(zip) != ZIP_OK) {
            broken = true;
            break;
        }
        ++added;
    }
    if (zipClose(zip, nullptr) != ZIP_OK) broken = true;
    if (broken || added == 0) {
        // Nothing worth sending: no archive stays behind to be uploaded or found later.
        DeleteFileW(zipPath.c_str());
        return 0;
    }
    return added;
}

int AddFileToZip(zipFile zip, const char* name, const wchar_t* path) {
    char entry[260] = {};
    if (name) strncpy(entry, name, 258);
    if (!path) std::strcat(entry, "/");
    OpenEntry(zip, entry);
    if (path) {
        File file(_wfsopen(path, L"rb", _SH_DENYNO));
        if (file) {
            char chunk[16384];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0) {
                zipWriteInFileInZip(zip, chunk, static_cast<unsigned>(n));
            }
        }
    }
    return zipCloseFileInZip(zip);
}

zipFile OpenZipForWriting(const std::wstring& path) {
    std::wstring normal = path;
    NormalizePathSeparators(normal);
    if (!normal.empty() && normal.back() == L'\\') normal.pop_back();
    size_t slash = normal.rfind(L'\\');
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : normal.substr(0, slash);
    if (!folder.empty() && !DirectoryExists(folder)) CreateMultipleDirectory(folder);
    zlib_filefunc64_def io;
    fill_win32_filefunc64W(&io);
    return zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
}

void CloseZip(zipFile zip) {
    if (zip) zipClose(zip, nullptr);
}
