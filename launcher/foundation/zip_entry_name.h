#pragma once
// How a zip entry's stored name is read. The format marks UTF-8 names with general-purpose flag
// bit 11, or gives a UTF-8 copy of the name in a Unicode path extra field (0x7075); names without
// either are in some code page the archiver chose. Info-ZIP's zip on Linux and macOS stores UTF-8
// names with neither mark, Windows' own compressed folders store the OEM code page without one.
#include <string>

enum class ZipNameCoding {
    Ascii,             // no byte above 0x7F: read alike in every coding
    MarkedUtf8,        // flag bit 11
    UnicodePathField,  // the extra field's UTF-8 name, its checksum matching the stored name
    UnmarkedUtf8,      // no mark, but well-formed UTF-8 with bytes above 0x7F
    CodePage,          // no mark and not UTF-8: read in the ANSI code page
};

// The coding of a stored name, given the entry's general-purpose flags and its (central directory)
// extra field. utf8 gets the name in UTF-8 for every coding but CodePage (the stored bytes, or the
// Unicode path field's name); for CodePage it gets the stored bytes.
//
// A name without a mark that is well-formed UTF-8 is read as UTF-8: a text of a legacy code page
// forms well-formed UTF-8 rarely (every byte above 0x7F must fall into a lead byte followed by
// exactly its count of continuation bytes, without overlong forms), so the archives of zip are read
// as they were meant while those of the compressed folders keep their code page reading.
ZipNameCoding ReadZipEntryName(const std::string& stored, unsigned long flag, const std::string& extra,
                               std::string& utf8);

// True for the codings read as UTF-8 by rule of the archive itself or by guess: every one but
// Ascii and CodePage.
inline bool IsUtf8Coding(ZipNameCoding coding) {
    return coding != ZipNameCoding::Ascii && coding != ZipNameCoding::CodePage;
}
// A name without a mark that holds bytes above 0x7F: read by guess, either way.
inline bool IsUnmarkedNonAscii(ZipNameCoding coding) {
    return coding == ZipNameCoding::UnmarkedUtf8 || coding == ZipNameCoding::CodePage;
}
