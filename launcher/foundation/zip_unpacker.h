#pragma once
// Unpacking downloaded packages into the game folder. The update tries ZLIBZIP::UnzipFileToFloder
// (ANSI paths) first and falls back to UnpackPackage (wide paths).
//
// Both read entry names as ReadZipEntryName says (UTF-8 where the entry marks it, where its Unicode
// path field gives it, or where the bytes are UTF-8; else the ANSI code page); the update hands an
// archive with any name read as UTF-8 to UnpackPackage.
//
// Both read every entry name before the first byte is written and judge it by the rules of
// zip_entry_path.h, on the name as read (never on its raw bytes: in a code page of two-byte
// characters a byte 0x5C may be half of a letter): an archive with an entry that would land
// outside the target folder (an absolute name, a drive or any ':', a ".." step, a device name such
// as "NUL" or "com1.txt"), whose name Windows cannot make, or that uses a compression method they
// do not read is refused with the same code by both, and writes nothing. Each entry is written
// where Windows puts its name (trailing dots and blanks dropped; names that differ only in letter
// case are one file, the later entry's). Both treat a CRC mismatch as a failure.
#include <cstdint>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "foundation/unpack_record.h"
#include "foundation/zip_entry_name.h"
#include "foundation/zip_entry_path.h"

// Progress: (done, total, text, context); see each operation for what done and text mean.
using UnzipProgressCallback = void (*)(const unsigned& done, const unsigned& total, std::wstring text, void* context);

// One entry of an archive's central directory.
struct ZipEntry {
    // Where it lands below the folder (ZipEntryPaths::Landing::path): "\" between steps, as Windows
    // makes the name, and after a folder's; a name that is one file with an earlier entry's has
    // that entry's spelling.
    std::wstring name;
    uint64_t size = 0;  // unpacked
    ZipNameCoding coding = ZipNameCoding::Ascii;
    bool folder = false;  // a folder entry (ZipEntryPaths::Landing::folder)
    // As stored ("/" separates), read as ReadZipEntryName says: UTF-8 where the entry marks it or
    // the bytes are UTF-8, else in the ANSI code page.
    std::wstring read = std::wstring();
    unsigned method = 0;  // the compression method
    ZipNameFault fault = ZipNameFault::None;
};

// True for the compression methods the unpackers read: stored (0) and deflate (8). The zip
// library takes a bzip2 entry (12) without its decoder and hands out its compressed bytes
// unchecked, so every other method is refused before anything is written.
bool IsReadableZipMethod(unsigned method);
// The common name of a zip compression method ("LZMA", "bzip2", ...), "unknown" for others.
const wchar_t* ZipMethodName(unsigned method);

namespace ZLIBZIP {

// An entry whose name would leave the target folder (a device name too): nothing written.
constexpr int kUnsafeEntry = -12;
// A file or folder could not be written for a full drive: a second unpacker would meet it too.
constexpr int kDiskFull = -13;
// An entry uses a compression method the unpackers do not read (IsReadableZipMethod): nothing
// written, and the entry and its method are logged.
constexpr int kUnsupportedMethod = -14;
// An entry whose name Windows cannot make: a character it does not allow, a name marked UTF-8 whose
// bytes are not, a file and a folder that Windows takes for one name. Nothing written, and the
// entry is logged.
constexpr int kUncreatableName = -15;

// 0 success; -1 the archive cannot be opened or a write failed; -2 no global information; -11 a
// target file cannot be created (also found ahead for a name too long for ANSI paths, before
// anything is written); -12 an unsafe entry name (nothing written); -104 no extraction buffer; else
// minizip's code (-105 CRC mismatch, -103 damaged archive); -13 a full drive; -14 a compression
// method not read, -15 a name Windows cannot make (nothing written). Progress: done counts
// entries extracted (1-based), text is empty; reported after each entry below 1,000 entries, about
// every 1/500 of them above, and once more after the last. Each folder is made once, before the
// first file in it. record (when given) gets what was written.
int UnzipFileToFloder(const std::string& zipPath, const std::string& folder, UnzipProgressCallback progress,
                      void* context, UnpackRecord* record = nullptr);
// Extracts the current entry into folder (ANSI); the result codes above.
int UnzipCurrentFile(unzFile zip, const std::string& folder);

}  // namespace ZLIBZIP

// folder ends in a separator. True when every entry was extracted. Progress before each file
// entry: (0-based index, entry count, target path as stored with "/", context). record (when
// given) gets what was written, and says whether a failure was a full drive, an entry refused
// ahead (with the first unpacker's code) or the zip library's error.
bool UnpackPackage(const std::wstring& zipPath, const std::wstring& folder, UnzipProgressCallback progress,
                   void* context, UnpackRecord* record = nullptr);
// UnpackPackage without progress that prints every entry's name, extra field and comment.
bool UnpackPackageVerbose(const std::wstring& zipPath, const std::wstring& folder);
// Opens an archive for reading at a wide path; null on failure.
unzFile OpenZipForReading(const std::wstring& path);
// The sum of the sizes the entries take unpacked, as the central directory states them (what an
// unpack needs on disk); false when the archive cannot be read.
bool GetZipUnpackedSize(const std::wstring& path, uint64_t& bytes);

// A stored name as the unpackers read it (ReadZipEntryName), in UTF-16; coding (when given) gets
// how it was read.
std::wstring ZipEntryNameText(const std::string& stored, unsigned long flag, const std::string& extra,
                              ZipNameCoding* coding = nullptr);
// Every entry of the archive in order, read before anything is unpacked (the paths an unpack will
// write, and the names it refuses); false when the archive cannot be read.
bool ListZipEntries(const std::wstring& path, std::vector<ZipEntry>& entries);
