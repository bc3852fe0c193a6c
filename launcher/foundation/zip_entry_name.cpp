#include "foundation/zip_entry_name.h"

#include <zlib.h>

#include "foundation/string_util.h"

namespace {

constexpr unsigned long kUtf8Names = 1ul << 11;
constexpr unsigned kUnicodePathField = 0x7075;

unsigned Le16(const std::string& s, size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8);
}

unsigned long Le32(const std::string& s, size_t at) { return Le16(s, at) | (static_cast<unsigned long>(Le16(s, at + 2)) << 16); }

// The UTF-8 name of a Unicode path field of version 1 whose checksum is that of the stored name; a
// field written for another name (a tool that renamed the entry and kept the field) is stale and
// not taken, as the field's definition says.
bool UnicodePathName(const std::string& extra, const std::string& stored, std::string& name) {
    size_t at = 0;
    while (extra.size() - at >= 4) {
        const unsigned id = Le16(extra, at), size = Le16(extra, at + 2);
        if (extra.size() - at - 4 < size) return false;  // a field cut short: the rest is not read
        if (id == kUnicodePathField && size >= 5 && static_cast<unsigned char>(extra[at + 4]) == 1) {
            const unsigned long expected = Le32(extra, at + 5);
            const unsigned long actual =
                crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size()));
            std::string candidate = extra.substr(at + 9, size - 5);
            if (expected == actual && !candidate.empty() && IsWellFormedUtf8(candidate) &&
                candidate.find('\0') == std::string::npos) {
                name = candidate;
                return true;
            }
        }
        at += 4 + size;
    }
    return false;
}

}  // namespace

ZipNameCoding ReadZipEntryName(const std::string& stored, unsigned long flag, const std::string& extra,
                               std::string& utf8) {
    utf8 = stored;
    if ((flag & kUtf8Names) != 0) return ZipNameCoding::MarkedUtf8;
    if (UnicodePathName(extra, stored, utf8)) return ZipNameCoding::UnicodePathField;
    bool ascii = true;
    for (char c : stored) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return ZipNameCoding::Ascii;
    return IsWellFormedUtf8(stored) ? ZipNameCoding::UnmarkedUtf8 : ZipNameCoding::CodePage;
}
