/*
 * Checks how the loader reads and writes setting.xml and what it takes from a game's Uninstall
 * key. The file tests put exact bytes into a scratch folder, load or save through the functions
 * that take a path, and compare the bytes again. Two rules run through them: a failed load leaves
 * the caller's value alone, and a save moves a file it can read but not parse to a .bad file
 * beside it, while a file it cannot read stays as it is.
 */
#include "loader_settings.h"

#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include <test_env.h>

#include "folder_links.h"
#include "loader_test_env.h"

using loadertest::ReadFileBytes;
using loadertest::Wide;
using loadertest::WriteFileBytes;

namespace {

// Only names the file. The tests count on a new folder at each call: a .bad file from an earlier
// case would spoil the next.
std::wstring ScratchFile(const wchar_t* name) { return Wide(qvtest::MakeScratchDir()) + name; }

// An Uninstall key of a game code of this test only, removed again at the end.
class UninstallKey {
  public:
    explicit UninstallKey(const std::wstring& code) : m_code(code) {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, Path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                          nullptr);
    }
    ~UninstallKey() {
        ::RegCloseKey(m_key);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, Path().c_str());
    }
    // The type is REG_EXPAND_SZ where the value holds an environment variable to be expanded.
    void Set(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
        ::RegSetValueExW(m_key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

  private:
    std::wstring Path() const {
        return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + m_code;
    }
    std::wstring m_code;
    HKEY m_key = nullptr;
};

// The process id keeps test programs that run side by side off each other's key.
std::wstring UniqueCode() { return L"loadertest" + std::to_wstring(::GetCurrentProcessId()); }

}  // namespace

// The expected text fixes the layout too: four spaces of indentation, elements in the order first
// saved, a line feed at the end. Saving 5678 changes pzwindowid in place, ahead of loginsource.
TEST(SettingFile, NewFileHasSettingsRootAndBothElements) {
    std::wstring path = ScratchFile(L"setting.xml");
    ASSERT_TRUE(SaveWindowIdSetting(L"1234", path));
    ASSERT_TRUE(SaveLoginSourceSetting(L"PZ", path));
    ASSERT_TRUE(SaveWindowIdSetting(L"5678", path));  // replaced, not added
    EXPECT_EQ(
        ReadFileBytes(path),
        "<settings>\n    <pzwindowid>5678</pzwindowid>\n    <loginsource>PZ</loginsource>\n</settings>\n");
    std::wstring id, source;
    EXPECT_TRUE(LoadWindowIdSetting(path, id));
    EXPECT_TRUE(LoadLoginSourceSetting(path, source));
    EXPECT_EQ(id, L"5678");
    EXPECT_EQ(source, L"PZ");
}

// A root of another name is used as it is: the saved id joins it, and elements the loader does not
// know survive the rewrite.
TEST(SettingFile, ForeignRootAndEmptyElement) {
    std::wstring path = ScratchFile(L"setting.xml");
    WriteFileBytes(path,
                   "<?xml version=\"1.0\"?>\n<config><other>x</other><loginsource></loginsource></config>");
    std::wstring source = L"kept";
    EXPECT_TRUE(LoadLoginSourceSetting(path, source));  // present, empty: the result keeps its value
    EXPECT_EQ(source, L"kept");
    std::wstring id;
    // An absent element fails the load, unlike one that is present but empty.
    EXPECT_FALSE(LoadWindowIdSetting(path, id));
    ASSERT_TRUE(SaveWindowIdSetting(L"42", path));
    EXPECT_TRUE(LoadWindowIdSetting(path, id));
    EXPECT_EQ(id, L"42");
    std::string text = ReadFileBytes(path);
    EXPECT_NE(text.find("<config>"), std::string::npos);
    EXPECT_NE(text.find("<other>x</other>"), std::string::npos);
}

// Each case must fail to load and, at the next save, be moved aside whole and replaced by a file
// with only the saved element.
TEST(SettingFile, UnreadableFileIsKeptAsideBeforeANewOneIsWritten) {
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<a>";  // 60 kB, deep enough to end a recursive parser
    // Well formed and only about 2 kB long, so neither broken markup nor size explains the
    // refusal; 20 nested pairs pass in a later test.
    std::string closed = "<settings>";
    for (int i = 0; i < 300; ++i) closed += "<a>";
    for (int i = 0; i < 300; ++i) closed += "</a>";
    closed += "<pzwindowid>1</pzwindowid></settings>";
    // A quote where the parser sees none: the parser reads "<1 ..." as an unknown tag up to the
    // first '>', and the version of a declaration up to its closing quote, so the elements after
    // them nest for the parser however a count that follows quotes sees them.
    std::string unknownTag = "<settings><1 \"";
    std::string declaration = "<?xml version=\"><x \"?><settings>";
    for (int i = 0; i < 20000; ++i) {
        unknownTag += "<a>";
        declaration += "<a>";
    }
    // FF FE is the byte order mark of little-endian UTF-16, where a zero byte follows each ASCII
    // letter: the first tag begins 3C 00.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<settings><pzwindowid>1</pzwindowid></settings>")) utf16 += std::string{c, '\0'};
    // Only the length speaks against this one: the padding alone is 71680 bytes.
    const std::string huge =
        "<settings><pzwindowid>1</pzwindowid><pad>" + std::string(70 * 1024, 'x') + "</pad></settings>";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", "<settings><pzwindowid>1</pzwind"},
        {"no element", "<!-- nothing -->"},
        {"UTF-16", utf16},
        {"oversized", huge},
        {"deep nesting", deep},
        {"more markup than the limit, closed", closed},
        {"nesting behind a quote in an unknown tag", unknownTag},
        {"nesting behind a quote in a declaration", declaration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = ScratchFile(L"setting.xml");
        WriteFileBytes(path, c.bytes);
        std::wstring value = L"kept";
        EXPECT_FALSE(LoadWindowIdSetting(path, value));
        EXPECT_EQ(value, L"kept");
        // Compared with == so that a failure does not print tens of kilobytes.
        EXPECT_TRUE(ReadFileBytes(path) == c.bytes);  // reading never writes
        EXPECT_EQ(::GetFileAttributesW((path + L".bad").c_str()), INVALID_FILE_ATTRIBUTES);
        // The next save keeps the old file aside and starts a new one; the saves after it work.
        ASSERT_TRUE(SaveLoginSourceSetting(L"PZ", path));
        EXPECT_TRUE(ReadFileBytes(path + L".bad") == c.bytes);
        EXPECT_EQ(ReadFileBytes(path), "<settings>\n    <loginsource>PZ</loginsource>\n</settings>\n");
        // This save finds a file it can parse and must not move it, so the .bad file checked below
        // is still the first one.
        ASSERT_TRUE(SaveWindowIdSetting(L"7", path));
        EXPECT_TRUE(LoadWindowIdSetting(path, value));
        EXPECT_EQ(value, L"7");
        EXPECT_TRUE(ReadFileBytes(path + L".bad") == c.bytes);
    }
}

// The second broken file replaces the first in .bad instead of getting a name of its own.
TEST(SettingFile, OneFileKeptAsideTheLatestAndAnEmptyFileIsNoneToKeep) {
    std::wstring path = ScratchFile(L"setting.xml");
    WriteFileBytes(path, "<first");
    ASSERT_TRUE(SaveLoginSourceSetting(L"PZ", path));
    WriteFileBytes(path, "<second");
    ASSERT_TRUE(SaveLoginSourceSetting(L"PZ", path));
    EXPECT_EQ(ReadFileBytes(path + L".bad"), "<second");
    WIN32_FIND_DATAW found;
    // The pattern matches every name that begins with setting.xml, so a temporary file left under
    // such a name would show.
    HANDLE find = ::FindFirstFileW((path + L"*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do names.push_back(found.cFileName);
    while (::FindNextFileW(find, &found));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"setting.xml", L"setting.xml.bad"}));

    // A file of no bytes holds nothing to lose, so the save treats it as new.
    std::wstring empty = ScratchFile(L"setting.xml");
    WriteFileBytes(empty, "");
    ASSERT_TRUE(SaveLoginSourceSetting(L"PZ", empty));
    EXPECT_EQ(ReadFileBytes(empty), "<settings>\n    <loginsource>PZ</loginsource>\n</settings>\n");
    EXPECT_EQ(::GetFileAttributesW((empty + L".bad").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The counterpart to the refused files: 20 nested elements inside settings are accepted. The angle
// brackets in the comment, the attribute value and the CDATA section open no element, so they must
// not count as nesting.
TEST(SettingFile, NestingWithinTheLimitAndMarkupThatDoesNotNest) {
    std::wstring path = ScratchFile(L"setting.xml");
    std::string nested =
        "<?xml version=\"1.0\"?>\n<!-- a > b --><settings><x a=\"<b>\"/><![CDATA[<c><c><c>]]>";
    for (int i = 0; i < 20; ++i) nested += "<a>";
    for (int i = 0; i < 20; ++i) nested += "</a>";
    nested += "<pzwindowid>9</pzwindowid></settings>";
    WriteFileBytes(path, nested);
    std::wstring value;
    EXPECT_TRUE(LoadWindowIdSetting(path, value));
    EXPECT_EQ(value, L"9");
}

// A file that cannot be read may still be a good one, so a save must neither replace it nor move
// it aside.
TEST(SettingFile, FileThatCannotBeOpenedIsLeftAlone) {
    std::wstring path = ScratchFile(L"setting.xml");
    const std::string text = "<settings><pzwindowid>1</pzwindowid></settings>";
    WriteFileBytes(path, text);
    // Held open by another program without sharing.
    HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SaveLoginSourceSetting(L"PZ", path));
    std::wstring value;
    EXPECT_FALSE(LoadWindowIdSetting(path, value));
    ::CloseHandle(held);
    EXPECT_EQ(ReadFileBytes(path), text);
    EXPECT_FALSE(LoadWindowIdSetting(path + L".missing", value));

    // A file that opens but whose bytes cannot be read: the host's link to a process's memory,
    // which fails every read at its start. It is neither empty nor broken: it stays as it is.
    const std::wstring linked = path.substr(0, path.size() - 11) + L"linked.xml";
    ASSERT_TRUE(qvtest::StartOnHost(L"ln", L"-s /proc/self/mem", {qvtest::HostPath(linked)}));
    // Waits at most 500 times 20 ms, 10 seconds, for the link to appear.
    for (int i = 0; i < 500 && ::GetFileAttributesW(linked.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(20);
    // An empty file also makes fread return 0; only ferror tells a read error from the end of the
    // file.
    auto readFails = [&linked] {
        FILE* f = _wfopen(linked.c_str(), L"rb");
        if (f == nullptr) return false;
        char byte = 0;
        const bool failed = std::fread(&byte, 1, 1, f) == 0 && std::ferror(f) != 0;
        std::fclose(f);
        return failed;
    };
    // On a readable file the checks below would prove nothing. The same call after the save shows
    // that the link was not replaced.
    ASSERT_TRUE(readFails());
    EXPECT_FALSE(SaveLoginSourceSetting(L"PZ", linked));
    EXPECT_FALSE(LoadWindowIdSetting(linked, value));
    EXPECT_TRUE(readFails());
    EXPECT_EQ(::GetFileAttributesW((linked + L".bad").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The folder's name is Chinese, so a path narrowed to a Western code page on its way would not
// reach the file.
TEST(SettingFile, PathsOutsideTheAnsiCodePage) {
    std::wstring dir = Wide(qvtest::MakeScratchDir()) + L"\u7528\u6237";
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    std::wstring path = dir + L"\\setting.xml";
    ASSERT_TRUE(SaveLoginSourceSetting(L"PZ", path));
    std::wstring source;
    EXPECT_TRUE(LoadLoginSourceSetting(path, source));
    EXPECT_EQ(source, L"PZ");
}

// A host is made of labels of letters, digits and inner hyphens joined by single dots, with an
// optional port from 1 to 65535. Characters that have a meaning of their own in a URL, such as a
// slash, #, @ or %, are refused, and so is an IPv6 address in brackets.
TEST(SettingFile, PageHostIsAHostNameWithAnOptionalPort) {
    std::wstring path = ScratchFile(L"setting.xml");
    struct Case {
        const char* value;
        bool taken;
    } cases[] = {
        {"127.0.0.1:8443", true},
        {"client.glimmora.com", true},
        {"page-host.example:1", true},
        {"localhost:65535", true},
        {"", false},
        {"evil.example/x?", false},
        {"evil.example#", false},
        {"user@evil.example", false},
        {"evil.example\\x", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:", false},
        {"host:80:81", false},
        {"host:+80", false},
        {":8443", false},
        {"a..b", false},
        {".host", false},
        {"host.", false},
        {"-host.example", false},
        {"host-.example", false},
        {"ho st", false},
        {"[::1]:8443", false},
        {"h%2fx", false},
    };
    for (const Case& c : cases) {
        WriteFileBytes(path, std::string("<settings><pagehost>") + c.value + "</pagehost></settings>");
        // A refused value leaves the caller's host alone. Empty is refused here, while the login
        // source reports an empty element as present.
        std::wstring host = L"kept";
        EXPECT_EQ(LoadPageHostSetting(path, host), c.taken) << c.value;
        EXPECT_EQ(host, c.taken ? loadertest::Wide(c.value) : L"kept") << c.value;
    }
}

TEST(SettingFile, PathIsUnderLocalAppData) {
    std::wstring path = GetSettingFilePath();
    // The subtractions below would wrap on a shorter path.
    EXPECT_GE(path.size(), std::wstring(L"\\Glimmora\\setting.xml").size());
    // 21 is the length of the expected ending; the 12 cut off below are the file name and its
    // backslash.
    EXPECT_EQ(path.substr(path.size() - 21), L"\\Glimmora\\setting.xml");
    std::wstring dir = path.substr(0, path.size() - 12);
    DWORD attrs = ::GetFileAttributesW(dir.c_str());
    EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY));
}

// DisplayIcon may carry quotes, an icon index, forward slashes or an environment variable, and
// comes back as a folder with a trailing backslash. It must be a full path that names the game's
// launcher or loader, and the launcher must exist in that folder; the other values give an empty
// text.
TEST(UninstallValues, InstallDirFromDisplayIcon) {
    std::wstring code = UniqueCode();
    // These checks must come before the key is created below: without a key both values are empty.
    EXPECT_EQ(GetInstallDir(code), L"");
    EXPECT_EQ(GetBagFileParam(code), L"");
    // An install folder with a blank in its name, holding the launcher; and one without it.
    std::wstring root = Wide(qvtest::MakeScratchDir());
    std::wstring game = root + L"Dravik Game\\";
    std::wstring empty = root + L"old\\";
    ASSERT_TRUE(::CreateDirectoryW(game.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(empty.c_str(), nullptr));
    // Two bytes are enough, as the file has to exist, not to run.
    WriteFileBytes(game + code + L".exe", "MZ");
    ::SetEnvironmentVariableW(L"QV_LOADER_TEST_ROOT", root.substr(0, root.size() - 1).c_str());
    std::wstring slashed = game;
    for (wchar_t& c : slashed) {
        if (c == L'\\') c = L'/';
    }
    UninstallKey key(code);
    struct Case {
        std::wstring icon;
        DWORD type;
        std::wstring dir;
    } cases[] = {
        {game + code + L".exe", REG_SZ, game},
        {L"\"" + game + code + L".exe\",0", REG_SZ, game},
        {L"\"" + game + code + L".exe\"", REG_SZ, game},
        {game + code + L".exe,0", REG_SZ, game},
        {game + code + L".exe, -101 ", REG_SZ, game},
        {slashed + code + L"_main.exe", REG_SZ, game},  // the loader beside the launcher
        {L"%QV_LOADER_TEST_ROOT%\\Dravik Game\\" + code + L".exe,0", REG_EXPAND_SZ, game},
        {empty + code + L".exe", REG_SZ, L""},   // left by an uninstall or a moved install
        {game + L"uninstall.exe", REG_SZ, L""},  // names no program of the game
        {game + L"evil.exe,0", REG_SZ, L""},
        {L"\"" + game + code + L".exe", REG_SZ, L""},      // quote never closed
        {code + L".exe", REG_SZ, L""},                     // no folder
        {L"Dravik Game\\" + code + L".exe", REG_SZ, L""},  // relative to whatever folder is current
        {L"", REG_SZ, L""},
        {L"C:\\" + std::wstring(260, L'a'), REG_SZ, L""},  // longer than the value buffer
    };
    for (const Case& c : cases) {
        key.Set(L"DisplayIcon", c.icon, c.type);
        EXPECT_EQ(GetInstallDir(code), c.dir) << loadertest::Narrow(c.icon);
    }
    key.Set(L"FileParam", L"fp1&x=1");
    // The value comes back as stored, with & and = not yet encoded.
    EXPECT_EQ(GetBagFileParam(code), L"fp1&x=1");
}
