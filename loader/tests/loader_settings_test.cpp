#include "loader_settings.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <test_env.h>

#include "loader_test_env.h"

using loadertest::ReadFileBytes;
using loadertest::Wide;
using loadertest::WriteFileBytes;

namespace {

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
    void Set(const wchar_t* name, const std::wstring& value) {
        ::RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

  private:
    std::wstring Path() const {
        return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + m_code;
    }
    std::wstring m_code;
    HKEY m_key = nullptr;
};

std::wstring UniqueCode() { return L"loadertest" + std::to_wstring(::GetCurrentProcessId()); }

}  // namespace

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

TEST(SettingFile, ForeignRootAndEmptyElement) {
    std::wstring path = ScratchFile(L"setting.xml");
    WriteFileBytes(path,
                   "<?xml version=\"1.0\"?>\n<config><other>x</other><loginsource></loginsource></config>");
    std::wstring source = L"kept";
    EXPECT_TRUE(LoadLoginSourceSetting(path, source));  // present, empty: the result keeps its value
    EXPECT_EQ(source, L"kept");
    std::wstring id;
    EXPECT_FALSE(LoadWindowIdSetting(path, id));
    ASSERT_TRUE(SaveWindowIdSetting(L"42", path));
    EXPECT_TRUE(LoadWindowIdSetting(path, id));
    EXPECT_EQ(id, L"42");
    std::string text = ReadFileBytes(path);
    EXPECT_NE(text.find("<config>"), std::string::npos);
    EXPECT_NE(text.find("<other>x</other>"), std::string::npos);
}

TEST(SettingFile, UnreadableFileIsLeftAlone) {
    std::wstring path = ScratchFile(L"setting.xml");
    const std::string broken = "<settings><pzwindowid>1</pzwind";
    WriteFileBytes(path, broken);
    EXPECT_FALSE(SaveLoginSourceSetting(L"PZ", path));
    EXPECT_EQ(ReadFileBytes(path), broken);
    std::wstring value;
    EXPECT_FALSE(LoadWindowIdSetting(path, value));
    EXPECT_FALSE(LoadWindowIdSetting(path + L".missing", value));
    // A file without any element has no root to write under.
    WriteFileBytes(path, "<!-- nothing -->");
    EXPECT_FALSE(SaveWindowIdSetting(L"1", path));
}

TEST(SettingFile, PathsOutsideTheAnsiCodePage) {
    std::wstring dir = Wide(qvtest::MakeScratchDir()) + L"\u7528\u6237";
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    std::wstring path = dir + L"\\setting.xml";
    ASSERT_TRUE(SaveLoginSourceSetting(L"PZ", path));
    std::wstring source;
    EXPECT_TRUE(LoadLoginSourceSetting(path, source));
    EXPECT_EQ(source, L"PZ");
}

TEST(SettingFile, PageHostNeedsAText) {
    std::wstring path = ScratchFile(L"setting.xml");
    std::wstring host;
    WriteFileBytes(path, "<settings><pagehost></pagehost></settings>");
    EXPECT_FALSE(LoadPageHostSetting(path, host));
    WriteFileBytes(path, "<settings><pagehost>127.0.0.1:8443</pagehost></settings>");
    EXPECT_TRUE(LoadPageHostSetting(path, host));
    EXPECT_EQ(host, L"127.0.0.1:8443");
}

TEST(SettingFile, PathIsUnderLocalAppData) {
    std::wstring path = GetSettingFilePath();
    EXPECT_GE(path.size(), std::wstring(L"\\Glimmora\\setting.xml").size());
    EXPECT_EQ(path.substr(path.size() - 21), L"\\Glimmora\\setting.xml");
    std::wstring dir = path.substr(0, path.size() - 12);
    DWORD attrs = ::GetFileAttributesW(dir.c_str());
    EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY));
}

TEST(UninstallValues, InstallDirFromDisplayIcon) {
    std::wstring code = UniqueCode();
    EXPECT_EQ(GetInstallDir(code), L"");
    EXPECT_EQ(GetBagFileParam(code), L"");
    UninstallKey key(code);
    struct Case {
        std::wstring icon, dir;
    } cases[] = {
        {L"C:/Games/dravik/dravik_main.exe", L"C:\\Games\\dravik\\"},
        {L"C:\\Games\\dravik\\dravik.exe,0", L"C:\\Games\\dravik\\"},
        {L"dravik.exe", L"dravik.exe"},
        {std::wstring(250, L'a') + L"\\b.exe", std::wstring(250, L'a') + L"\\"},
        {L"C:\\" + std::wstring(260, L'a'), L""},  // longer than the value buffer
    };
    for (const Case& c : cases) {
        key.Set(L"DisplayIcon", c.icon);
        EXPECT_EQ(GetInstallDir(code), c.dir) << loadertest::Narrow(c.icon);
    }
    key.Set(L"FileParam", L"fp1&x=1");
    EXPECT_EQ(GetBagFileParam(code), L"fp1&x=1");
}
