/*
 * Reads version facts from a file's VERSIONINFO resource, as texts from its string table or as
 * numbers from its fixed block. ReadVersionBlock loads the resource afresh for each query, and
 * VerQueryValueW then returns pointers into that buffer, so values are copied out before it is
 * freed. Numeric queries build on one another, from ReadFixedFileInfo through GetFileVersionParts
 * to the dotted text and the packed number. The functions for the running program pass
 * GetExePath() to the same routines, and two of them cache the result.
 */
#include "foundation/file_version.h"

#include <cstdio>

#include "foundation/exe_location.h"

namespace {

// The whole version block at the size Windows reports for it (a fixed buffer would cut larger
// resources); empty when the file has none or it cannot be read.
std::vector<unsigned char> ReadVersionBlock(const std::wstring& path, bool& hasResource) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // Lets the caller tell a file without a resource from one whose resource could not be loaded:
    // both give an empty block, but only the second sets hasResource. A missing file also reports
    // size 0 and counts as having none.
    hasResource = size != 0;
    std::vector<unsigned char> block;
    if (size == 0) return block;
    block.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) block.clear();
    return block;
}

bool TranslationOf(std::vector<unsigned char>& block, uint32_t& out) {
    void* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &len)) return false;
    // One entry is two 16-bit words, so fewer than 4 bytes cannot hold a language and a code page.
    // Further entries are ignored.
    if (value == nullptr || len < 4) return false;
    const WORD* pair = static_cast<const WORD*>(value);
    // Language 0x0409 with code page 0x04B0 becomes 0x040904B0, the order that the string table's
    // key needs.
    out = (static_cast<uint32_t>(pair[0]) << 16) | pair[1];
    return true;
}

// Looks up one named string in the table of the first translation. Only a file without a resource
// gives noResource; later failures give an empty string.
std::wstring StringValue(const std::wstring& path, const wchar_t* name, const wchar_t* noResource) {
    bool hasResource = false;
    std::vector<unsigned char> block = ReadVersionBlock(path, hasResource);
    if (!hasResource) return noResource;
    if (block.empty()) return std::wstring();
    uint32_t translation = 0;
    if (!TranslationOf(block, translation)) return std::wstring();
    wchar_t key[64];
    // The zero padding matters, as the table name has exactly eight hex digits: 0x040904B0 and
    // FileVersion give "\StringFileInfo\040904b0\FileVersion". The fixed part takes 25 characters,
    // which leaves 38 for the name and one for the terminator.
    swprintf(key, 64, L"\\StringFileInfo\\%08lx\\%ls", static_cast<unsigned long>(translation), name);
    void* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), key, &value, &len) || value == nullptr) return std::wstring();
    // len counts characters and may include the terminator; stop at the first NUL either way.
    const wchar_t* text = static_cast<const wchar_t*>(value);
    size_t n = 0;
    while (n < len && text[n] != L'\0') ++n;
    return std::wstring(text, n);
}

}  // namespace

bool GetVersionTranslation(const std::wstring& path, uint32_t& out) {
    bool hasResource = false;
    std::vector<unsigned char> block = ReadVersionBlock(path, hasResource);
    if (block.empty()) return false;
    return TranslationOf(block, out);
}

std::wstring GetFileVersionText(const std::wstring& path) {
    return StringValue(path, L"FileVersion", L"unknown_version");
}

std::wstring GetFileDescription(const std::wstring& path) {
    return StringValue(path, L"FileDescription", L"unknown description");
}

std::wstring GetExeDescription() { return GetFileDescription(GetExePath()); }

bool ReadFixedFileInfo(const std::wstring& path, VS_FIXEDFILEINFO& out) {
    bool hasResource = false;
    std::vector<unsigned char> block = ReadVersionBlock(path, hasResource);
    if (block.empty()) return false;
    void* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), L"\\", &value, &len)) return false;
    // The length is checked before the copy so that a short root block is not read past its end.
    if (value == nullptr || len < sizeof(VS_FIXEDFILEINFO)) return false;
    out = *static_cast<const VS_FIXEDFILEINFO*>(value);
    return true;
}

// Each 32-bit half holds two parts, the high word first: dwFileVersionMS of 0x00010002 gives 1 and
// 2. On success out has exactly four entries, which GetFileVersionNumber relies on; on failure it
// is empty.
bool GetFileVersionParts(const std::wstring& path, std::vector<uint16_t>& out) {
    out.clear();
    VS_FIXEDFILEINFO info;
    if (!ReadFixedFileInfo(path, info)) return false;
    out.push_back(HIWORD(info.dwFileVersionMS));
    out.push_back(LOWORD(info.dwFileVersionMS));
    out.push_back(HIWORD(info.dwFileVersionLS));
    out.push_back(LOWORD(info.dwFileVersionLS));
    return true;
}

bool GetFileVersionNumber(const std::wstring& path, std::wstring& out) {
    std::vector<uint16_t> parts;
    if (!GetFileVersionParts(path, parts)) return false;
    out = std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) + L"." + std::to_wstring(parts[2]) +
          L"." + std::to_wstring(parts[3]);
    return true;
}

uint32_t PackVersionParts(const std::vector<uint16_t>& parts) {
    uint32_t packed = 0;
    for (size_t i = 0; i < 4; ++i) packed = packed * 256 + (i < parts.size() ? parts[i] : 0);
    return packed;
}

bool GetFileVersionPacked(const std::wstring& path, uint32_t& out) {
    std::vector<uint16_t> parts;
    if (!GetFileVersionParts(path, parts)) return false;
    out = PackVersionParts(parts);
    return true;
}

bool GetOwnVersionPacked(uint32_t& out) { return GetFileVersionPacked(GetExePath(), out); }

bool GetOwnVersionText(std::wstring& out) { return GetFileVersionNumber(GetExePath(), out); }

std::wstring GetOwnVersionTextCached() {
    static std::wstring cached;
    // A failed read leaves the cached text empty, so the next call tries again.
    if (cached.empty()) GetOwnVersionText(cached);
    return cached;
}

uint32_t GetOwnVersionPackedCached() {
    static uint32_t cached = 0;
    if (cached == 0) GetOwnVersionPacked(cached);
    return cached;
}
