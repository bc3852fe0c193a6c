// Where zip entries land as Windows makes their names, and the names the unpackers refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/string_util.h"
#include "foundation/zip_entry_path.h"

namespace {

// Letter case as Windows ignores it, for the letters these tests use: ASCII and Latin-1.
std::wstring Fold(const std::wstring& text) {
    std::wstring folded = text;
    for (wchar_t& c : folded) {
        if ((c >= L'a' && c <= L'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<wchar_t>(c - 0x20);
    }
    return folded;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

// A name alone: the rules of Windows, whatever the other entries.
TEST(ZipEntryPaths, EachNameLandsAsWindowsMakesItOrIsRefused) {
    struct Case {
        const wchar_t* name;
        ZipNameFault fault;
        const wchar_t* path;  // where it lands (for a name not refused)
        bool folder;
    } cases[] = {
        {L"data/x.pak", ZipNameFault::None, L"data\\x.pak", false},
        {L"data\\x.pak", ZipNameFault::None, L"data\\x.pak", false},
        {L"a/./b.txt", ZipNameFault::None, L"a\\b.txt", false},
        {L"./top.txt", ZipNameFault::None, L"top.txt", false},
        {L"a//b.txt", ZipNameFault::None, L"a\\b.txt", false},
        // Windows drops trailing dots and blanks, of every step.
        {L"ver.ini.", ZipNameFault::None, L"ver.ini", false},
        {L"data. /x.txt  ", ZipNameFault::None, L"data\\x.txt", false},
        {L"a..b/c..txt", ZipNameFault::None, L"a..b\\c..txt", false},
        // Folders: a trailing separator of either kind, a "." step, no name at all.
        {L"dir/", ZipNameFault::None, L"dir", true},
        {L"dir\\", ZipNameFault::None, L"dir", true},
        {L"dir/.", ZipNameFault::None, L"dir", true},
        {L"", ZipNameFault::None, L"", true},
        {L"./", ZipNameFault::None, L"", true},
        {L"\u8868", ZipNameFault::None, L"\u8868", false},  // 表: its last byte in code page 932 is 0x5C
        // Out of the folder.
        {L"../evil.txt", ZipNameFault::LeadsOut, nullptr, false},
        {L"sub/../../evil.txt", ZipNameFault::LeadsOut, nullptr, false},
        {L"..\\evil.txt", ZipNameFault::LeadsOut, nullptr, false},
        {L"/evil.txt", ZipNameFault::LeadsOut, nullptr, false},
        {L"\\evil.txt", ZipNameFault::LeadsOut, nullptr, false},
        {L"C:/evil.txt", ZipNameFault::LeadsOut, nullptr, false},
        {L"c:evil.txt", ZipNameFault::LeadsOut, nullptr, false},
        {L"a.txt:stream", ZipNameFault::LeadsOut, nullptr, false},
        {L"ok/.../evil.txt", ZipNameFault::LeadsOut, nullptr, false},
        {L". ./evil.txt", ZipNameFault::LeadsOut, nullptr, false},
        {L" /x.txt", ZipNameFault::LeadsOut, nullptr, false},
        // Devices, in any case, with any extension, in any folder.
        {L"NUL", ZipNameFault::Device, nullptr, false},
        {L"textures/aux.png", ZipNameFault::Device, nullptr, false},
        {L"Con", ZipNameFault::Device, nullptr, false},
        {L"CON.", ZipNameFault::Device, nullptr, false},
        {L"nul .txt", ZipNameFault::Device, nullptr, false},
        {L"prn.a.b", ZipNameFault::Device, nullptr, false},
        {L"CONIN$", ZipNameFault::Device, nullptr, false},
        {L"conout$.log", ZipNameFault::Device, nullptr, false},
        {L"com1.dat", ZipNameFault::Device, nullptr, false},
        {L"COM0", ZipNameFault::Device, nullptr, false},
        {L"lpt0.txt", ZipNameFault::Device, nullptr, false},
        {L"LPT9", ZipNameFault::Device, nullptr, false},
        {L"COM\u00B9", ZipNameFault::Device, nullptr, false},
        {L"lpt\u00B2.txt", ZipNameFault::Device, nullptr, false},
        {L"Com\u00B3.log", ZipNameFault::Device, nullptr, false},
        {L"sub/LPT\u00B3/x.dat", ZipNameFault::Device, nullptr, false},
        {L"console.txt", ZipNameFault::None, L"console.txt", false},
        {L"com10", ZipNameFault::None, L"com10", false},
        {L"com\u2074", ZipNameFault::None, L"com\u2074", false},  // superscript four: no device
        {L"nul_file", ZipNameFault::None, L"nul_file", false},
        {L"sub/connect/x.dat", ZipNameFault::None, L"sub\\connect\\x.dat", false},
        {L"lpt", ZipNameFault::None, L"lpt", false},
        {L"conin$x", ZipNameFault::None, L"conin$x", false},
        // Characters Windows does not allow.
        {L"what?.txt", ZipNameFault::NotAllowed, nullptr, false},
        {L"a|b.txt", ZipNameFault::NotAllowed, nullptr, false},
        {L"x<y>.txt", ZipNameFault::NotAllowed, nullptr, false},
        {L"q\"t.txt", ZipNameFault::NotAllowed, nullptr, false},
        {L"star*.txt", ZipNameFault::NotAllowed, nullptr, false},
        {L"a\x01.txt", ZipNameFault::NotAllowed, nullptr, false},
        {L"dir/a b.txt", ZipNameFault::None, L"dir\\a b.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        ZipEntryPaths paths(&Fold);
        const ZipEntryPaths::Landing landing = paths.Add(c.name, false);
        EXPECT_EQ(c.fault, landing.fault);
        EXPECT_EQ(c.fault == ZipNameFault::None, IsSafeZipEntryName(c.name) && IsCreatableZipEntryName(c.name));
        EXPECT_EQ(LeadsOutOfTheFolder(c.fault), !IsSafeZipEntryName(c.name));
        if (c.path) {
            EXPECT_EQ(std::wstring(c.path), landing.path);
            EXPECT_EQ(c.folder, landing.folder);
        }
    }
}

// The folder attribute alone makes a folder; a name that is not readable is refused whatever it
// says.
TEST(ZipEntryPaths, TheFolderAttributeAndUnreadableNames) {
    ZipEntryPaths paths(&Fold);
    const ZipEntryPaths::Landing assets = paths.Add(L"assets", true);
    EXPECT_TRUE(assets.folder);
    EXPECT_EQ(L"assets", assets.path);
    EXPECT_EQ(ZipNameFault::NotUtf8, paths.Add(L"\uFFFDrger.ini", false, false).fault);
}

// The entries of one archive in order: what Windows makes one file is one file in the first
// entry's spelling (said to come again); a file and a folder of one name are refused.
TEST(ZipEntryPaths, NamesThatWindowsMakesOneAreOne) {
    struct Add {
        const wchar_t* name;
        ZipNameFault fault;
        const wchar_t* path;
        bool again;
    };
    const std::vector<std::vector<Add>> archives = {
        {{L"a/b.txt", ZipNameFault::None, L"a\\b.txt", false}, {L"a/./b.txt", ZipNameFault::None, L"a\\b.txt", true}},
        {{L"\u00C4.txt", ZipNameFault::None, L"\u00C4.txt", false},
         {L"\u00E4.txt", ZipNameFault::None, L"\u00C4.txt", true}},
        {{L"Res/", ZipNameFault::None, L"Res", false},
         {L"res/ui/a.txt", ZipNameFault::None, L"Res\\ui\\a.txt", false},
         {L"RES/UI/A.TXT", ZipNameFault::None, L"Res\\ui\\a.txt", true},
         {L"res./ui/b.txt ", ZipNameFault::None, L"Res\\ui\\b.txt", false}},
        {{L"same", ZipNameFault::None, L"same", false}, {L"SAME/x.txt", ZipNameFault::FileAndFolder, nullptr, false}},
        {{L"dir/x.txt", ZipNameFault::None, L"dir\\x.txt", false}, {L"Dir", ZipNameFault::FileAndFolder, nullptr, false}},
        {{L"dir/", ZipNameFault::None, L"dir", false}, {L"dir.", ZipNameFault::FileAndFolder, nullptr, false}},
        {{L"x.txt", ZipNameFault::None, L"x.txt", false}, {L"x.txt/", ZipNameFault::FileAndFolder, nullptr, false}},
    };
    for (const std::vector<Add>& archive : archives) {
        SCOPED_TRACE(Narrow(archive.back().name));
        ZipEntryPaths paths(&Fold);
        for (const Add& add : archive) {
            const ZipEntryPaths::Landing landing = paths.Add(add.name, false);
            EXPECT_EQ(add.fault, landing.fault) << Narrow(add.name);
            if (add.path) {
                EXPECT_EQ(std::wstring(add.path), landing.path) << Narrow(add.name);
            }
            EXPECT_EQ(add.again, landing.again) << Narrow(add.name);
        }
    }
}
