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

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

int OpenEntry(zipFile zip, const char* name) {
    zip_fileinfo info;
    std::memset(&info, 0, sizeof(info));
    return zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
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
        std::fseek(file.get(), 0, SEEK_END);
        long length = std::ftell(file.get());
        std::fseek(file.get(), 0, SEEK_SET);
        std::unique_ptr<char[]> buffer(length >= 0 ? new (std::nothrow) char[length > 0 ? length : 1] : nullptr);
        if (!buffer) {
            std::fprintf(stderr, "Failed to allocate memory for file '%s'\n", path.c_str());
            failed = true;
        } else if (length > 0 && std::fread(buffer.get(), static_cast<size_t>(length), 1, file.get()) != 1) {
            // An empty file is read as nothing and stored as an empty entry: the log upload must
            // not be lost because one log was empty.
            std::fprintf(stderr, "Failed to read file '%s'\n", path.c_str());
            failed = true;
        }
        file.reset();
        if (!failed) {
            int result = OpenEntry(zip, BaseName(path).c_str());
            if (result != ZIP_OK) {
                std::fprintf(stderr, "Failed to add file to zip: %d\n", result);
                failed = true;
            } else {
                if (length > 0) {
                    result = zipWriteInFileInZip(zip, buffer.get(), static_cast<unsigned>(length));
                    if (result != ZIP_OK) {
                        std::fprintf(stderr, "Failed to write file to zip: %d\n", result);
                        failed = true;
                    }
                }
                int closed = zipCloseFileInZip(zip);
                if (closed != ZIP_OK) {
                    std::fprintf(stderr, "Failed to close file in zip: %d\n", closed);
                    failed = true;
                }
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
