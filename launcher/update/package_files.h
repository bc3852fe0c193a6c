#pragma once
// Local work on downloaded packages: joining the byte-split sub-packages into one archive, and
// unpacking an archive with the foundation's zip unpacker and its second unpacker as fallback.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/zip_unpacker.h"

namespace GAMELAUNCHER {

// Parts are copied through one buffer of this size, whatever their size: a part of some hundred
// MiB read whole does not fit the address space of the 32-bit program.
constexpr size_t kJoinBlockSize = 1 << 20;

// Writes the parts one after the other, in order, into target (an old target is deleted first).
// False with a description of the failure ("uzip package of file not exist:" and the path, ...);
// a half-written target is removed, and a target whose size is not the sum of the parts' is one.
bool JoinSubPackages(const std::vector<std::wstring>& parts, const std::wstring& target, std::string& description,
                     size_t blockSize = kJoinBlockSize);

// 0 when the archive was unpacked into folder (by either unpacker), else the first unpacker's code.
// Both unpackers refuse, with the same code and no second try, entries whose names would leave the
// folder (ZLIBZIP::kUnsafeEntry), that Windows cannot make (kUncreatableName), and entries of a
// compression method they do not read (kUnsupportedMethod). An archive with a name read as UTF-8
// (marked so, given by a Unicode path field, or unmarked UTF-8 bytes: ReadZipEntryName) goes to the
// second unpacker at once, whose paths are wide: its failure gives the zip library's code (-105 for
// a CRC mismatch), or -1. The first name without a mark that holds bytes above 0x7F is logged with
// how it was read. A full drive (ZLIBZIP::kDiskFull) gets no second try: it would meet the same
// drive. record (when given) gets what both wrote.
int UnzipPackageWithFallback(const std::wstring& archive, const std::wstring& folder,
                             UnzipProgressCallback callback, void* context, UnpackRecord* record = nullptr);

// What an archive puts into a folder: its files (names that Windows makes one file, in any letter
// case, with either slash or trailing dots, are one file: the later entry's) and their bytes
// unpacked.
struct ZipContents {
    // Each file's unpacked size by where it lands (ZipEntry::name) in lower case.
    std::map<std::wstring, uint64_t> sizes;
    uint64_t bytes = 0;
    // Some entry's name is read as UTF-8 (IsUtf8Coding).
    bool utf8Names = false;
    // Some entry's name is marked UTF-8 (general-purpose flag bit 11).
    bool markedUtf8 = false;
    // The first name without a mark that holds bytes above 0x7F, and how it is read.
    std::wstring firstUnmarked;
    ZipNameCoding firstUnmarkedCoding = ZipNameCoding::Ascii;
};

// False when the archive's directory cannot be read.
bool ReadZipContents(const std::wstring& archive, ZipContents& contents);
// The same from the entries of its directory, read before.
ZipContents ZipContentsOf(const std::vector<ZipEntry>& entries);

// Every entry of the archive reads back whole and matches its CRC: false for an archive whose bytes
// are damaged (or that cannot be opened, or has an entry of a compression method not read), which
// only a new package puts right.
bool ZipArchiveIsIntact(const std::wstring& archive);

// Deletes a folder of the update's own (its packages, staging and aside files) whole: a read-only
// file in it is made writable and deleted too (a read-only game file moved aside would otherwise
// keep the folder for good). Links inside are removed, never entered.
void DeleteUpdateFolder(const std::wstring& folder);

}  // namespace GAMELAUNCHER
