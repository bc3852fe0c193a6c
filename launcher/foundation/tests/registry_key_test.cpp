// The registry under HKCU\Software\qvtest\<test> in the test prefix, start-with-Windows through
// the Run key and its companion file, and URL-protocol registration under a scheme of its own.
#include "foundation/registry_key.h"

#include <gtest/gtest.h>

#include "foundation/auto_start.h"
#include "foundation/url_protocol.h"
#include "scratch.h"

namespace {

// The key carries the name of the running test, so tests do not meet in one key. Test names are
// plain ASCII, which is why widening them character by character is enough.
std::wstring TestKey() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info->name();
    return L"Software\\qvtest\\" + std::wstring(name.begin(), name.end());
}

// A missing key or file reads as an empty text.
std::wstring ReadIni(const std::wstring& ini, const wchar_t* key) {
    wchar_t buf[64] = {};
    GetPrivateProfileStringW(L"General", key, L"", buf, 64, ini.c_str());
    return buf;
}

std::wstring ReadDefault(HKEY root, const std::wstring& sub, const wchar_t* name = nullptr) {
    wchar_t buf[1024] = {};
    DWORD size = sizeof(buf) - sizeof(wchar_t);
    if (RegGetValueW(root, sub.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return L"<none>";
    return buf;
}

}  // namespace

TEST(RegistryKey, OpenCreatesOnceAndRefusesASecondOpen) {
    RegistryKey key;
    const bool readWrite = false;
    // The last argument decides whether a missing key is created. After the refusal there is no
    // open key, so writing a value fails as well.
    EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, TestKey(), &readWrite, false)) << "missing and not created";
    EXPECT_EQ(key.opened(), nullptr);
    EXPECT_FALSE(key.SetDword(L"x", 1));
    key.Close();
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, TestKey(), &readWrite, true));
    EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, TestKey(), &readWrite, true)) << "a second Open fails until Close";
    key.Close();
    EXPECT_EQ(key.root(), nullptr);

    // The key is ordinary (non-volatile): a non-volatile sub-key can be created below it, which
    // Windows refuses under a volatile key, and it is in the same view it was opened in.
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (TestKey() + L"\\child").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &child, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);

    RegistryKey run;
    EXPECT_TRUE(run.Open(HKEY_CURRENT_USER, kRunKeyPath, &readWrite, false));
    EXPECT_FALSE(run.Open(nullptr, L"x", &readWrite, false));
    RegistryKey none;
    // In the registry functions an empty path stands for the root key itself, so Open refuses it
    // even when it may create.
    EXPECT_FALSE(none.Open(HKEY_CURRENT_USER, L"", &readWrite, true));
    EXPECT_FALSE(none.Open(nullptr, TestKey(), &readWrite, true));
    // Removing the key lets the next run start without it, as the first Open of this test expects.
    RegDeleteTreeW(HKEY_CURRENT_USER, TestKey().c_str());
}

// Writing and reading follow different rules: some values can be stored that QueryString will not
// return. Reads are strict about the type, so an expandable string or a number is no text, and a
// text is no number.
TEST(RegistryKey, ValuesByType) {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, TestKey(), nullptr, true));
    EXPECT_TRUE(key.SetString(L"text", L"value \u00e9"));
    EXPECT_FALSE(key.SetString(L"empty", L"")) << "an empty text is refused and nothing written";
    EXPECT_TRUE(key.SetDword(L"number", 42));
    const wchar_t expand[] = L"%TEMP%\\x";
    // The size is in bytes and includes the terminator: nine characters of two bytes each, 18 in
    // all.
    EXPECT_TRUE(key.SetValue(L"expand", REG_EXPAND_SZ, expand, sizeof(expand)));
    EXPECT_FALSE(key.SetValue(L"null", REG_SZ, nullptr, 2));
    const wchar_t blank[] = L"";
    // SetValue does store an empty text, as a lone terminator, and QueryString then succeeds with
    // "". SetString refuses the same text, so "empty" below is not found.
    EXPECT_TRUE(key.SetValue(L"blank", REG_SZ, blank, sizeof(blank)));
    const std::wstring longText(600, L'a');
    // Writing 600 characters succeeds; it is reading them back through QueryString that fails.
    EXPECT_TRUE(key.SetString(L"long", longText));

    std::wstring text;
    EXPECT_TRUE(key.QueryString(L"text", text));
    EXPECT_EQ(text, L"value \u00e9");
    EXPECT_TRUE(key.QueryString(L"blank", text));
    EXPECT_EQ(text, L"");
    EXPECT_FALSE(key.QueryString(L"expand", text));
    EXPECT_FALSE(key.QueryString(L"number", text));
    EXPECT_FALSE(key.QueryString(L"empty", text));
    EXPECT_FALSE(key.QueryString(L"long", text)) << "longer than the 511 characters offered";
    EXPECT_FALSE(key.QueryString(L"", text));
    DWORD n = 0;
    EXPECT_TRUE(key.QueryDword(L"number", n));
    EXPECT_EQ(n, 42u);
    EXPECT_FALSE(key.QueryDword(L"text", n));

    EXPECT_TRUE(key.DeleteValue(L"text"));
    EXPECT_FALSE(key.DeleteValue(L"text")) << "already gone";
    EXPECT_FALSE(key.DeleteValue(L""));
    EXPECT_TRUE(key.Flush());
    EXPECT_FALSE(key.Save(L""));
    EXPECT_FALSE(key.Restore(L""));

    // With its terminator, a text of 511 characters takes 512 places; one character more is
    // refused.
    EXPECT_TRUE(RegSetStringValue(key.opened(), L"fits", std::wstring(511, L'b')));
    EXPECT_FALSE(RegSetStringValue(key.opened(), L"cut", std::wstring(512, L'b'))) << "refused, not cut";
    key.Close();
    RegDeleteTreeW(HKEY_CURRENT_USER, TestKey().c_str());
}

TEST(RegistryKey, FreeReadWriteAndKeyDeletion) {
    const DWORD value = 7;
    // Neither the key nor its parent exists yet, so the write creates both. That also gives the
    // parent the sub-key needed for the deletion checks below.
    EXPECT_EQ(RegWriteValue(HKEY_CURRENT_USER, TestKey() + L"\\sub", L"v", REG_DWORD, &value, 4, KEY_WOW64_64KEY), 1);
    // The size goes in as the room in bytes, 4 for a DWORD.
    DWORD type = 0, out = 0, size = 4;
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, TestKey() + L"\\sub", L"v", &type, &out, &size, KEY_WOW64_64KEY), 1);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(out, 7u);
    EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, TestKey() + L"\\none", L"v", &type, &out, &size, KEY_WOW64_64KEY), 0);

    // Deletion does not reach into sub-keys, so the child must go before its parent; the same call
    // on the parent then succeeds once and fails when repeated.
    EXPECT_FALSE(DeleteUserRegistryKey(TestKey().c_str())) << "a key with sub-keys stays";
    EXPECT_TRUE(DeleteUserRegistryKey((TestKey() + L"\\sub").c_str()));
    EXPECT_TRUE(DeleteUserRegistryKey(TestKey().c_str()));
    EXPECT_FALSE(DeleteUserRegistryKey(TestKey().c_str())) << "missing";
    EXPECT_FALSE(DeleteUserRegistryKey(L""));
}

// Switching on writes the command under the Run key and auto_startup=1 in the ini file; switching
// off removes the value and writes 0. The two records have to change together.
TEST(AutoStart, OnAndOffWithTheCompanionFile) {
    const std::wstring ini = WideScratchDir() + L"config.ini";
    const std::wstring name = L"qvgame_test_autostart";
    const std::wstring exe = L"C:\\Program Files\\Game\\qvLauncher.exe";
    ASSERT_TRUE(EnableAutoStartFor(exe, ini, L"/auto_start=1", name));
    // The path is quoted because it contains a space, and two spaces separate it from the
    // arguments.
    EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, kRunKeyPath, name.c_str()),
              L"\"C:\\Program Files\\Game\\qvLauncher.exe\"  /auto_start=1");
    EXPECT_EQ(ReadIni(ini, L"auto_startup"), L"1");

    EXPECT_TRUE(DisableAutoStartFor(ini, name));
    EXPECT_EQ(ReadDefault(HKEY_CURRENT_USER, kRunKeyPath, name.c_str()), L"<none>");
    EXPECT_EQ(ReadIni(ini, L"auto_startup"), L"0");
    EXPECT_FALSE(DisableAutoStartFor(ini, name)) << "the value was already gone";

    // The path with its quotes and the two spaces takes 40 characters, so the command would have
    // 540, more than the 511 that RegSetStringValue accepts.
    EXPECT_FALSE(EnableAutoStartFor(exe, ini, std::wstring(500, L'x'), name)) << "too long for the value";
    // Without arguments the two separating spaces still end the command.
    EXPECT_EQ(AutoStartCommand(L"a.exe", L""), L"\"a.exe\"  ");
}

TEST(UrlProtocol, RegistersOnceAndKeepsAnExistingCommandAndIcon) {
    const std::wstring scheme = L"qvtest-proto-once";
    // Keys left behind by an interrupted run would count as an existing registration and keep
    // their icon, so the test starts from nothing.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, scheme.c_str());
    RegisterUrlProtocol(scheme, L"", L"C:\\Games\\x.exe");
    // An empty description falls back to "web protocol".
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, scheme), L"web protocol");
    // The value exists and is empty: Windows recognises a URL scheme by its presence, not by its
    // content.
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, scheme, L"URL Protocol"), L"");
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, scheme + L"\\DefaultIcon"), L"C:\\Games\\x.exe,-0");
    // The quotes around %1 keep an address with spaces together as one argument.
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, scheme + L"\\shell\\open\\command"), L"\"C:\\Games\\x.exe\"  \"%1\"");

    // A second registration for another executable: the icon stays, the command is replaced.
    RegisterUrlProtocol(scheme, L"Game", L"C:\\Other\\y.exe");
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, scheme), L"Game");
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, scheme + L"\\DefaultIcon"), L"C:\\Games\\x.exe,-0");
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, scheme + L"\\shell\\open\\command"), L"\"C:\\Other\\y.exe\"  \"%1\"");

    // A command that already names the executable stays as it is.
    HKEY cmd = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, (scheme + L"\\shell\\open\\command").c_str(), &cmd), ERROR_SUCCESS);
    // The custom command names the same program without quotes and with another option, so it is
    // the program path found in it that makes registration leave it alone, not an exact match of
    // the whole command.
    const std::wstring custom = L"C:\\Other\\y.exe --custom %1";
    // A null name sets the default value; the size counts bytes with the terminator, at two bytes
    // per character.
    RegSetValueExW(cmd, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(custom.c_str()),
                   static_cast<DWORD>((custom.size() + 1) * 2));
    RegCloseKey(cmd);
    RegisterUrlProtocol(scheme, L"Game", L"C:\\Other\\y.exe");
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, scheme + L"\\shell\\open\\command"), custom);
    // Registration also stores the description as the program's friendly name, in a value named
    // after the program's full path.
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, L"Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache",
                          L"C:\\Other\\y.exe.FriendlyAppName"),
              L"Game");

    RegisterUrlProtocol(L"", L"x", L"y");  // nothing happens
    RegDeleteTreeW(HKEY_CLASSES_ROOT, scheme.c_str());
}
