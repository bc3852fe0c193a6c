// How zip entry names are read: the UTF-8 mark, the Unicode path field, and names without either.
#include <gtest/gtest.h>

#include <string>

#include "foundation/zip_entry_name.h"

namespace {

std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(unsigned long v) { return Le16(v & 0xFFFF) + Le16((v >> 16) & 0xFFFF); }

// An extra field record: id, size, data.
std::string Field(unsigned id, const std::string& data) { return Le16(id) + Le16(static_cast<unsigned>(data.size())) + data; }
// A Unicode path field (0x7075) of a version, with the CRC-32 of the stored name it was written for.
std::string UnicodePath(unsigned long crc, const std::string& utf8, char version = 1) {
    return Field(0x7075, std::string(1, version) + Le32(crc) + utf8);
}

constexpr unsigned long kUtf8Flag = 1ul << 11;
// Info-ZIP's own extra fields of a file zipped on Linux (times, and the owner's ids).
const std::string kInfoZipFields = Field(0x5455, std::string("\x03\x05\x4b\x23\x6b", 5)) + Field(0x7875, std::string("\x01\x04\0\0\0\0\x04\0\0\0\0", 11));
// "donn\x82es/\x82nigme.txt", the name in the OEM code page 850, and its CRC-32.
const std::string kOemName = "donn\x82" "es/\x82nigme.txt";
constexpr unsigned long kOemNameCrc = 0x0e27087ful;
const std::string kDonnees = "donn\xC3\xA9" "es/\xC3\xA9nigme.txt";  // données/énigme.txt

}  // namespace

TEST(ReadZipEntryName, TheMarkTheFieldAndNamesWithout) {
    const std::string chinese = "\xE6\x95\xB0\xE6\x8D\xAE/\xE5\x85\xB3\xE5\x8D\xA1\xE4\xB8\x80.txt";  // 数据/关卡一.txt
    struct Case {
        const char* what;
        std::string stored;
        unsigned long flag;
        std::string extra;
        ZipNameCoding coding;
        std::string utf8;
    } cases[] = {
        {"ASCII", "data/readme.txt", 0, kInfoZipFields, ZipNameCoding::Ascii, "data/readme.txt"},
        {"marked", "\xC3\x84rger.ini", kUtf8Flag, "", ZipNameCoding::MarkedUtf8, "\xC3\x84rger.ini"},
        {"zip -r, Latin", kDonnees, 0, kInfoZipFields, ZipNameCoding::UnmarkedUtf8, kDonnees},
        {"zip -r, Chinese", chinese, 0, kInfoZipFields, ZipNameCoding::UnmarkedUtf8, chinese},
        {"code page 1252", "\xC4rger.ini", 0, "", ZipNameCoding::CodePage, "\xC4rger.ini"},
        {"code page 936", "\xCA\xFD\xBE\xDD/a.txt", 0, "", ZipNameCoding::CodePage, "\xCA\xFD\xBE\xDD/a.txt"},
        {"overlong", "a\xC0\xAF" "b", 0, "", ZipNameCoding::CodePage, "a\xC0\xAF" "b"},
        {"surrogate", "a\xED\xA0\x80", 0, "", ZipNameCoding::CodePage, "a\xED\xA0\x80"},
        {"cut short", "a\xE6\x95", 0, "", ZipNameCoding::CodePage, "a\xE6\x95"},
        {"field", kOemName, 0, UnicodePath(kOemNameCrc, kDonnees), ZipNameCoding::UnicodePathField, kDonnees},
        {"field after others", kOemName, 0, kInfoZipFields + UnicodePath(kOemNameCrc, kDonnees),
         ZipNameCoding::UnicodePathField, kDonnees},
        // Written for another name (renamed by a tool that kept the field): stale.
        {"stale field", "?rger.ini", 0, UnicodePath(0x9c547d5dul, "\xC3\x84rger.ini"), ZipNameCoding::Ascii, "?rger.ini"},
        {"field of another version", kOemName, 0, UnicodePath(kOemNameCrc, kDonnees, 2), ZipNameCoding::CodePage, kOemName},
        {"field cut short", kOemName, 0, UnicodePath(kOemNameCrc, kDonnees).substr(0, 12), ZipNameCoding::CodePage,
         kOemName},
        {"field's name not UTF-8", kOemName, 0, UnicodePath(kOemNameCrc, "donn\xE9" "es"), ZipNameCoding::CodePage,
         kOemName},
        {"mark before field", "\xC3\x84rger.ini", kUtf8Flag, UnicodePath(0, "other"), ZipNameCoding::MarkedUtf8,
         "\xC3\x84rger.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string utf8 = "left over";
        EXPECT_EQ(c.coding, ReadZipEntryName(c.stored, c.flag, c.extra, utf8));
        EXPECT_EQ(c.utf8, utf8);
    }
}
