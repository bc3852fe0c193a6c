// Starting a program whose path and arguments hold spaces and shell characters, and the address
// filter in front of the shell.
#include "foundation/shell_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "scratch.h"
#include "sleeper.h"
#include "test_env.h"

namespace {
std::wstring ReadWide(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

}  // namespace

TEST(ShellOpen, LaunchProgramPassesPathAndArgumentsUnparsed) {
    const std::wstring dir = WideScratchDir() + L"dir with space & more";
    ASSERT_TRUE(CreateDirectoryTree(dir));
    const std::wstring exe = dir + L"\\qv sleeper.exe";
    ASSERT_TRUE(CopySleeperTo(exe));
    const std::wstring record = dir + L"\\args.txt";
    const std::wstring marker = dir + L"\\injected.txt";
    const std::wstring args = L"--sleep=10 \"--record=" + record + L"\" & echo x > \"" + marker + L"\"";
    ASSERT_TRUE(LaunchProgram(exe, args));
    std::wstring recorded;
    for (int i = 0; i < 50 && recorded.empty(); ++i) {
        Sleep(100);
        recorded = ReadWide(record);
    }
    EXPECT_NE(recorded.find(L"& echo x >"), std::wstring::npos) << "the program got the text as arguments";
    EXPECT_FALSE(FileExists(marker)) << "no command interpreter ran";
    EXPECT_FALSE(LaunchProgram(dir + L"\\missing.exe", L""));
}

TEST(ShellOpen, OnlyWebAddressesAreOpened) {
    EXPECT_TRUE(IsWebAddress(L"http://127.0.0.1/x"));
    EXPECT_TRUE(IsWebAddress(L"HTTPS://example.test/pay?a=1"));
    EXPECT_FALSE(IsWebAddress(L"https://"));
    EXPECT_FALSE(IsWebAddress(L"file:///c:/windows/system32/calc.exe"));
    EXPECT_FALSE(IsWebAddress(L"c:\\windows\\system32\\cmd.exe"));
    EXPECT_FALSE(IsWebAddress(L"com.epicgames.launcher://apps/x"));
    EXPECT_FALSE(IsWebAddress(L" http://x"));
    EXPECT_FALSE(OpenUrlWithShell(""));
    EXPECT_FALSE(OpenUrlWithShell("b%3A%5Cbin%5Cqv_sleeper.exe")) << "decoded first, then refused";
    EXPECT_FALSE(OpenUrlWithShell("javascript:alert(1)"));
    EXPECT_FALSE(GetCurrentExeName().empty());
}

TEST(ShellOpen, WebAddressReachesTheShellDecoded) {
    // The test prefix registers a recorder for http, which appends each opened address to
    // d:\shell_opens.txt.
    const std::string id = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64());
    ASSERT_TRUE(OpenUrlWithShell("http%3A%2F%2F127.0.0.1%2Fpay%3Fid%3D" + id));
    const std::string expected = "http://127.0.0.1/pay?id=" + id;
    EXPECT_NE(qvtest::WaitForShellOpen(expected).find(expected + "\n"), std::string::npos);
}

// The browser gets the address as one argument: what decodes to a quotation mark or a blank is
// handed on encoded, so it cannot end the address and add arguments of its own.
TEST(ShellOpen, DecodedQuotesAndBlanksStayInsideTheAddress) {
    const std::string id = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64());
    ASSERT_TRUE(OpenUrlWithShell("http://127.0.0.1/pay?q=%22%20--qv-extra-" + id + "%20%22&id=" + id));
    const std::string expected = "http://127.0.0.1/pay?q=%22%20--qv-extra-" + id + "%20%22&id=" + id;
    const std::string recorded = qvtest::WaitForShellOpen(expected);
    EXPECT_NE(recorded.find(expected + "\n"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("\n--qv-extra-" + id), std::string::npos)
        << "an argument of its own: " << recorded;
}

// What every road hands the shell: checked as a web address first, then each blank, quotation mark
// and control character encoded, so the browser gets the address as one argument whatever it holds.
TEST(ShellOpen, AWebAddressReachesTheShellAsOneArgumentOfTheBrowser) {
    const std::string manyBlanks = [] {
        std::string text;
        for (int i = 0; i < 50000; ++i) text += "a ";
        return text;
    }();
    const std::string manyEncoded = [] {
        std::string text;
        for (int i = 0; i < 50000; ++i) text += "a%20";
        return text;
    }();
    const struct {
        const char* form;
        std::string address;
        std::string expected;  // empty: refused
    } rows[] = {
        {"quoted", "https://h/x\" --disable-web-security \"y", "https://h/x%22%20--disable-web-security%20%22y"},
        {"blanks", "https://h/a b?c= d", "https://h/a%20b?c=%20d"},
        {"control characters", "https://h/\t\r\n\x01\x1F\x7F", "https://h/%09%0D%0A%01%1F%7F"},
        {"empty", "", ""},
        {"huge", "https://h/?q=" + manyBlanks, "https://h/?q=" + manyEncoded},
        {"already encoded", "https://h/a%20b%22c%25?d=%2B", "https://h/a%20b%22c%25?d=%2B"},
        {"plain", "HTTP://h/p?a=1&b=2#f", "HTTP://h/p?a=1&b=2#f"},
        {"not ASCII", "https://h/\xE4\xB8\xAD", "https://h/\xE4\xB8\xAD"},
        {"a blank before the scheme", " https://h/", ""},
        {"a quotation mark before the scheme", "\"https://h/\" --x", ""},
        {"a control character before the scheme", "\x01https://h/", ""},
        {"a file", "file:///c:/windows/system32/calc.exe", ""},
        {"a program", "c:\\windows\\system32\\cmd.exe /c x", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(WideToUtf8(WebAddressForShell(r.address)), r.expected) << r.form;
        EXPECT_EQ(WebAddressForShell(Utf8ToWide(r.address)), Utf8ToWide(r.expected)) << r.form;
    }
    EXPECT_FALSE(OpenWebAddressWithShell(L"file:///c:/windows/system32/calc.exe"));

    // Through the shell: the test prefix's recorder writes each argument it got on a line of its own.
    const std::string id = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64());
    ASSERT_TRUE(OpenWebAddressWithShell(Utf8ToWide("http://127.0.0.1/page?q=\" --qv-road-" + id + " \"&id=" + id)));
    const std::string expected = "http://127.0.0.1/page?q=%22%20--qv-road-" + id + "%20%22&id=" + id;
    const std::string recorded = qvtest::WaitForShellOpen(expected);
    EXPECT_NE(recorded.find(expected + "\n"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("\n--qv-road-" + id), std::string::npos) << "an argument of its own: " << recorded;
}
