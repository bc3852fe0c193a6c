/*
 * Joins split packages into one archive, lists, verifies and unpacks archives, and clears the
 * update's folders. Joining streams the parts through one buffer, counts bytes for each part and
 * for the whole, and removes a target it has begun if anything fails. Unpacking lists the
 * archive's directory first: how the names are read decides whether the first unpacker runs at
 * all, and a failure that a second try might mend goes on to the second. Both unpackers write into
 * one record, from which the second's failure code is taken.
 */
#include "package_files.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/directory_listing.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The deleter does not run for a null pointer, so callers need only test the result.
File Open(const std::wstring& path, const wchar_t* mode) { return File(_wfopen(path.c_str(), mode), &fclose); }

using Zip = std::unique_ptr<void, int (*)(unzFile)>;

}  // namespace

bool JoinSubPackages(const std::vector<std::wstring>& parts, const std::wstring& target, std::string& description,
                     size_t blockSize) {
    if (parts.empty()) {
        description = "uzip package of no vector data!";
        return false;
    }
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(target.c_str())) {
        description = "uzip package of delete file error:" + WideToUtf8(target);
        WriteLog(L"uzip delete file error: %s", target.c_str());
        return false;
    }
    File out = Open(target, L"wb");
    if (!out) {
        description = "uzip package of create file error:" + WideToUtf8(target) + ", code: " +
                      std::to_string(GetLastError());
        WriteLog(L"uzip create file error: %s", target.c_str());
        return false;
    }
    // The nothrow form turns a lack of memory into a null pointer, so the failure takes the common
    // way out below, which closes and removes the target already created.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[blockSize > 0 ? blockSize : 1]);
    bool ok = buffer != nullptr;
    if (!ok) {
        description = "uzip package of no memory for the join";
        WriteLog(L"uzip no memory: %s", target.c_str());
    }
    // Sum of the measured part sizes, compared at the end with the length of the target: parts of
    // 3 and 5 bytes must give 8.
    long long expected = 0;
    for (size_t i = 0; ok && i < parts.size(); ++i) {
        const std::wstring& part = parts[i];
        File in = Open(part, L"rb");
        if (!in) {
            description = (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES
                               ? "uzip package of file not exist:"
                               : "uzip package of open vecData file error:") +
                          WideToUtf8(part);
            WriteLog(L"uzip no file: %s", part.c_str());
            ok = false;
            break;
        }
        // The 64-bit seek and tell are needed because long has 32 bits on Windows and could not
        // hold the size of a part of 2 GiB or more.
        const long long size =
            _fseeki64(in.get(), 0, SEEK_END) == 0 ? _ftelli64(in.get()) : -1;
        if (size < 0 || _fseeki64(in.get(), 0, SEEK_SET) != 0) {
            description = "uzip package of get file size less then 0:" + WideToUtf8(part);
            WriteLog(L"uzip get file size 0: %s", part.c_str());
            ok = false;
            break;
        }
        expected += size;
        long long copied = 0;
        for (;;) {
            const size_t n = std::fread(buffer.get(), 1, blockSize, in.get());
            if (n > 0 && std::fwrite(buffer.get(), 1, n, out.get()) != n) {
                ok = false;
                break;
            }
            copied += static_cast<long long>(n);
            // A block that is not full means the end of the part or a read error, and ferror tells
            // them apart. With 1 MiB blocks, a part of 2.5 MiB ends on its third read with 512
            // KiB, and one of exactly 2 MiB on a third read of 0 bytes.
            if (n < blockSize) {
                if (std::ferror(in.get())) ok = false;
                break;
            }
        }
        // Also catches a part whose length changed between measuring and copying.
        if (!ok || copied != size) {
            description = "uzip package of write file error:" + WideToUtf8(part);
            WriteLog(L"uzip write file error: %s", part.c_str());
            ok = false;
        }
    }
    // Buffered bytes reach the system only here, so a write that fails late, on a full drive for
    // instance, shows up now and not in fwrite.
    if (std::fflush(out.get()) != 0) ok = false;
    const long long joined = _ftelli64(out.get());
    // release() gives up ownership so that the result of fclose can be checked. The file must be
    // closed before DeleteFileW below, since Windows refuses to delete it while this handle is
    // open.
    if (std::fclose(out.release()) != 0) ok = false;
    // A description already set for a failing part is kept; the target's is used for a wrong total
    // or for a failure that has none yet.
    if ((ok && joined != expected) || (!ok && description.empty())) {
        description = "uzip package of write file error:" + WideToUtf8(target);
        WriteLog(L"uzip write file error: %s", target.c_str());
        ok = false;
    }
    // A half-joined archive would only be unpacked into a broken game folder later.
    if (!ok) DeleteFileW(target.c_str());
    return ok;
}

int UnzipPackageWithFallback(const std::wstring& archive, const std::wstring& folder,
                             UnzipProgressCallback callback, void* context, UnpackRecord* record) {
    UnpackRecord own;
    // The second unpacker's outcome is read back from this record, so a local one stands in when
    // the caller gives none.
    UnpackRecord& written = record ? *record : own;
    // The second unpacker's code: an entry it refused ahead (with the first unpacker's code, as the
    // first would have refused it), a full drive, else the first unpacker's code; when the first
    // did not run, the zip library's error (a CRC mismatch ...), or -1.
    auto second = [&](int first) {
        if (UnpackPackage(archive, folder, callback, context, &written)) return 0;
        if (written.refused != 0) return written.refused;
        if (written.diskFull) return ZLIBZIP::kDiskFull;
        if (first != 0) return first;
        return written.zipError != 0 ? written.zipError : -1;
    };
    ZipContents contents;
    // A directory that cannot be listed is not an error here: the archive still goes to the first
    // unpacker, whose code then decides.
    const bool listed = ReadZipContents(archive, contents);
    if (listed && contents.markedUtf8) WriteLog(L"[IncreUpgradeHandler] %s names its entries in UTF-8", archive.c_str());
    // Said once per package: an archiver that marks nothing (zip on Linux or macOS, Windows'
    // compressed folders) leaves the coding to a guess, and a wrong guess is a game missing files.
    if (listed && contents.firstUnmarkedCoding == ZipNameCoding::UnmarkedUtf8) {
        WriteLog(L"[IncreUpgradeHandler] %s names entry %s without marking it UTF-8: read as UTF-8, as its bytes are",
                 archive.c_str(), contents.firstUnmarked.c_str());
    } else if (listed && contents.firstUnmarkedCoding == ZipNameCoding::CodePage) {
        WriteLog(L"[IncreUpgradeHandler] %s names entry %s without marking it UTF-8: read in the ANSI code page, as "
                 L"its bytes are not UTF-8",
                 archive.c_str(), contents.firstUnmarked.c_str());
    }
    // The 0 tells the lambda that the first unpacker did not run and has no code to fall back on.
    if (listed && contents.utf8Names) return second(0);
    // Both paths are converted to the ANSI code page for this unpacker, while the second takes
    // them wide.
    const int code = ZLIBZIP::UnzipFileToFloder(WideToAnsi(archive), WideToAnsi(folder), callback, context, &written);
    if (code == 0) return 0;
    WriteLog(L"[IncreUpgradeHandler] ZLIBZIP::UnzipFileToFloder error: %d", code);
    // A name or a method refused is refused by both unpackers alike, and a full drive stays full:
    // no second try for any of them.
    if (code == ZLIBZIP::kUnsafeEntry || code == ZLIBZIP::kUncreatableName || code == ZLIBZIP::kUnsupportedMethod ||
        code == ZLIBZIP::kDiskFull)
        return code;
    return second(code);
}

bool ReadZipContents(const std::wstring& archive, ZipContents& contents) {
    // Cleared before listing, so a failed call leaves empty contents and not those of an earlier
    // archive.
    contents = ZipContents();
    std::vector<ZipEntry> entries;
    if (!ListZipEntries(archive, entries)) return false;
    contents = ZipContentsOf(entries);
    return true;
}

ZipContents ZipContentsOf(const std::vector<ZipEntry>& entries) {
    ZipContents contents;
    for (const ZipEntry& entry : entries) {
        contents.utf8Names = contents.utf8Names || IsUtf8Coding(entry.coding);
        contents.markedUtf8 = contents.markedUtf8 || entry.coding == ZipNameCoding::MarkedUtf8;
        // Once a name is stored the test on empty() fails, so later unmarked names do not replace
        // the first.
        if (contents.firstUnmarked.empty() && IsUnmarkedNonAscii(entry.coding)) {
            contents.firstUnmarked = entry.read;
            contents.firstUnmarkedCoding = entry.coding;
        }
        // Folders, as both unpackers take them; names Windows makes one file have one spelling.
        if (entry.folder || entry.name.empty()) continue;
        std::wstring folded = entry.name;
        ToLowerW(folded);
        // Assignment lets a later entry replace an earlier one of the same name: "A.txt" with 10
        // bytes followed by "a.TXT" with 30 leaves one file of 30.
        contents.sizes[folded] = entry.size;
    }
    // Summed after the loop so that replaced entries do not count: the example above gives 30
    // bytes, not 40.
    for (const auto& f : contents.sizes) contents.bytes += f.second;
    return contents;
}

bool ZipArchiveIsIntact(const std::wstring& archive) {
    Zip zip(OpenZipForReading(archive), &unzClose);
    if (!zip) return false;
    std::vector<char> buffer(1 << 16);
    int result = unzGoToFirstFile(zip.get());
    for (; result == UNZ_OK; result = unzGoToNextFile(zip.get())) {
        // The zip library reads a bzip2 entry without its decoder as raw bytes, unchecked.
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            !IsReadableZipMethod(static_cast<unsigned>(info.compression_method))) {
            return false;
        }
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return false;
        int got = 0;
        // The data is thrown away; reading it is what makes the library compute the CRC. A
        // negative count means the entry broke off before its end, where closing alone does not
        // compare the CRC, so got is tested as well.
        while ((got = unzReadCurrentFile(zip.get(), buffer.data(), static_cast<unsigned>(buffer.size()))) >
               0) {
        }
        // Closing an entry read to its end compares its CRC.
        if (unzCloseCurrentFile(zip.get()) != UNZ_OK || got < 0) return false;
    }
    // The loop also stops when the step to the next entry fails, so only the end-of-list code
    // shows that the whole directory was walked.
    return result == UNZ_END_OF_LIST_OF_FILE;
}

void DeleteUpdateFolder(const std::wstring& folder) {
    std::wstring root = folder;
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
    // An empty path, or one of slashes alone such as "\", is empty by now and deletes nothing.
    if (!root.empty()) DeleteTree(root, true);
}

}  // namespace GAMELAUNCHER
