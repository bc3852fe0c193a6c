// The process-level fixtures themselves: message boxes recorded and answered (in this process and
// in another one), and shell opens of web and Epic addresses recorded by the prefix's handlers.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "dialog_answerer.h"
#include "test_env.h"

namespace {

// The final backslash is kept, so a file name can be appended directly: "c:\t\x.exe" gives
// "c:\t\".
std::wstring BinDir() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.rfind(L'\\') + 1);
}

// Widens byte by byte, which is right for ASCII text only.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The caller owns the returned process handle and must quote arguments that contain spaces. On
// failure the result is null and *pid is left alone.
HANDLE Start(const std::wstring& exe, const std::wstring& args, DWORD* pid) {
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    *pid = pi.dwProcessId;
    return pi.hProcess;
}

// A file that cannot be opened reads as empty, which lets a caller poll for one that does not
// exist yet.
std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// MessageBoxW blocks its thread until a button is pressed, so join returns only after the box was
// answered. OK is the default button of this box, so IDCANCEL shows that the button was chosen by
// its label.
TEST(DialogAnswerer, RecordsAndPressesTheChosenButtonInThisProcess) {
    qvtest::DialogAnswerer answerer(0, L"Cancel");
    int answer = 0;
    std::thread shower([&] { answer = MessageBoxW(nullptr, L"Program initialization failed", L"Notice", MB_OKCANCEL); });
    shower.join();
    EXPECT_EQ(answer, IDCANCEL);
    // Stops the test here if nothing was recorded, since seen[0] below needs an entry.
    ASSERT_TRUE(answerer.WaitForDialogs(1, 1000));
    const auto seen = answerer.Seen();
    EXPECT_EQ(seen[0].title, L"Notice");
    EXPECT_NE(seen[0].text.find(L"Program initialization failed"), std::wstring::npos);
    EXPECT_EQ(seen[0].pressed, L"Cancel");
    EXPECT_GE(seen[0].buttons.size(), 2u);
}

// The sleeper starts first because the watcher needs its process id. Both waits have a limit, so
// an unanswered box fails the test instead of hanging it.
TEST(DialogAnswerer, AnswersAnotherProcessAndWritesTheRecordFile) {
    const std::wstring record = Widen(qvtest::MakeScratchDir()) + L"dialogs.txt";
    DWORD pid = 0, watcherPid = 0;
    HANDLE sleeper = Start(BinDir() + L"qv_sleeper.exe", L"\"--msgbox=Please restart the game.\"", &pid);
    ASSERT_NE(sleeper, nullptr);
    HANDLE watcher = Start(BinDir() + L"qv_dialog_answerer.exe",
                           L"--pid=" + std::to_wstring(pid) + L" --button=OK \"--record=" + record + L"\"", &watcherPid);
    ASSERT_NE(watcher, nullptr);
    ASSERT_EQ(WaitForSingleObject(sleeper, 20000), WAIT_OBJECT_0) << "the modal box was answered";
    DWORD code = 0;
    GetExitCodeProcess(sleeper, &code);
    EXPECT_EQ(code, static_cast<DWORD>(IDOK));
    // The record is read only after the watcher has ended, when it can write no more to the file.
    EXPECT_EQ(WaitForSingleObject(watcher, 10000), WAIT_OBJECT_0) << "the watcher ends with its process";
    const auto records = qvtest::ReadDialogRecords(record);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, L"qv_sleeper");
    EXPECT_EQ(records[0].text, L"Please restart the game.");
    EXPECT_EQ(records[0].pressed, L"OK");
    CloseHandle(sleeper);
    CloseHandle(watcher);
}

TEST(ShellOpenRecorder, WebAndEpicAddressesAreRecordedNotOpened) {
    // The record file is not emptied here, so the process id and tick count keep lines of earlier
    // runs from matching.
    const std::string unique = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64());
    const std::string urls[] = {
        "http://127.0.0.1/recorded?id=" + unique,
        "https://example.test/pay?id=" + unique,
        "com.epicgames.launcher://apps/ns%3Aid1%3Aid2?action=launch&silent=true&id=" + unique,
    };
    for (const std::string& url : urls) {
        const INT_PTR rc = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecute reports success with a value above 32; lower values are error codes.
        EXPECT_GT(rc, 32) << url;
    }
    std::string recorded;
    // A successful open does not mean that the handler has written its line yet, so the file is
    // polled for up to 100 * 100 ms = 10 s.
    for (int i = 0; i < 100; ++i) {
        recorded = ReadAll("d:\\shell_opens.txt");
        bool all = true;
        for (const std::string& url : urls) all = all && recorded.find(url) != std::string::npos;
        if (all) break;
        Sleep(100);
    }
    // The line break after the address shows that it was recorded to its end, with nothing added.
    for (const std::string& url : urls) EXPECT_NE(recorded.find(url + "\n"), std::string::npos) << url;
}
