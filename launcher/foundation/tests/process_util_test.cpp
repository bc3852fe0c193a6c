// Real processes under Wine: the test sleeper started, found, waited for and ended, by name and by id.
#include "foundation/process_util.h"

#include <gtest/gtest.h>

#include "dialog_answerer.h"
#include "foundation/window_helpers.h"
#include "scratch.h"
#include "sleeper.h"

TEST(ProcessUtil, NameMatchIgnoresAsciiCaseOnly) {
    EXPECT_TRUE(ProcessNameMatches(L"corvexWebEngine.exe", L"CORVEXWEBENGINE.EXE"));
    EXPECT_FALSE(ProcessNameMatches(L"corvexWebEngine.exe", L"corvexWebEngine"));
    EXPECT_FALSE(ProcessNameMatches(L"corvexWebEngine.exe", L"corvexWebEngine.exe2"));
    EXPECT_FALSE(ProcessNameMatches(L"\u00e9.exe", L"\u00c9.EXE")) << "only ASCII letters fold";
    EXPECT_FALSE(KillProcessById(0));
    EXPECT_EQ(FindProcessIdByName(L""), 0u);
}

TEST(ProcessUtil, RunningUntilTheProcessEnds) {
    const std::wstring exe = WideScratchDir() + L"qvRunning.exe";
    ASSERT_TRUE(CopySleeperTo(exe));
    HANDLE process = StartProcess(exe, L"--sleep=60000");
    ASSERT_TRUE(process);
    const DWORD pid = GetProcessId(process);
    EXPECT_TRUE(ProcessIsRunning(pid));
    EXPECT_TRUE(ProcessIsRunning(GetCurrentProcessId()));
    ASSERT_TRUE(TerminateProcess(process, 0));
    ASSERT_TRUE(Ended(process, 10000));
    // Still open here, so the id cannot name another process yet: it names one that has ended.
    EXPECT_FALSE(ProcessIsRunning(pid));
    CloseHandle(process);
    EXPECT_FALSE(ProcessIsRunning(0));
}

// A program file runs while a process of it runs, whatever the case and separators of the path
// asked about; a copy of the same name in another folder is another program.
TEST(ProcessUtil, AProgramFileRunsWhileAProcessOfItRuns) {
    const std::wstring dir = WideScratchDir();
    const std::wstring exe = dir + L"qvProgram.exe";
    ASSERT_TRUE(CopySleeperTo(exe));
    ASSERT_TRUE(CreateDirectoryW((dir + L"other").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(ProcessOfImageRuns(exe));
    HANDLE process = StartProcess(exe, L"--sleep=60000");
    ASSERT_TRUE(process);
    EXPECT_TRUE(ProcessOfImageRuns(exe));
    std::wstring other = exe;
    for (wchar_t& c : other) c = c == L'\\' ? L'/' : static_cast<wchar_t>(towupper(c));
    EXPECT_TRUE(ProcessOfImageRuns(other));
    EXPECT_FALSE(ProcessOfImageRuns(dir + L"other\\qvProgram.exe"));
    EXPECT_FALSE(ProcessOfImageRuns(L""));
    ASSERT_TRUE(TerminateProcess(process, 0));
    ASSERT_TRUE(Ended(process, 10000));
    CloseHandle(process);
    EXPECT_FALSE(ProcessOfImageRuns(exe));
}

// A running process names its program file, as the system reads it, in the folder it was started
// from: the one folder holds it, the folder beside it does not.
TEST(ProcessUtil, AProgramFileLiesInItsFolderAndNoOther) {
    const std::wstring dir = WideScratchDir();
    ASSERT_TRUE(CreateDirectoryW((dir + L"game").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring exe = dir + L"game\\qvProgram.exe";
    ASSERT_TRUE(CopySleeperTo(exe));
    HANDLE process = StartProcess(exe, L"--sleep=60000");
    ASSERT_TRUE(process);
    const std::wstring read = ProgramFileOf(process);
    EXPECT_TRUE(ProgramIsInFolder(read, dir + L"game\\")) << read.c_str();
    EXPECT_FALSE(ProgramIsInFolder(read, dir + L"gam")) << read.c_str();
    ASSERT_TRUE(TerminateProcess(process, 0));
    ASSERT_TRUE(Ended(process, 10000));
    CloseHandle(process);
    EXPECT_EQ(L"", ProgramFileOf(nullptr));

    const struct {
        const wchar_t* program;
        const wchar_t* folder;
        bool in;
    } cases[] = {
        {L"C:\\Games\\X\\x.exe", L"C:\\Games\\X\\", true},
        {L"C:\\Games\\X\\bin\\x64\\x.exe", L"C:\\Games\\X", true},  // below it; no closing separator
        {L"c:/games/x/CrashReporter.exe", L"C:\\Games\\X\\", true},          // case and separators
        {L"C:\\Games\\X2\\x.exe", L"C:\\Games\\X\\", false},             // a folder of the same first letters
        {L"C:\\Games\\X2\\x.exe", L"C:\\Games\\X", false},
        {L"C:\\Games\\X\\..\\Browser\\b.exe", L"C:\\Games\\X\\", false},  // out through ".."
        {L"C:\\Program Files\\Browser\\b.exe", L"C:\\Games\\X\\", false},
        {L"C:\\Games\\X\\", L"C:\\Games\\X\\", false},                    // the folder itself is no program in it
        {L"", L"C:\\Games\\X\\", false},
        {L"C:\\Games\\X\\x.exe", L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.in, ProgramIsInFolder(c.program, c.folder)) << c.program << " in " << c.folder;
}

// The list names each running process with the process that started it; one that has ended is
// not in it.
TEST(ProcessUtil, TheListNamesEachProcessWithItsStarter) {
    const std::wstring exe = WideScratchDir() + L"qvListed.exe";
    ASSERT_TRUE(CopySleeperTo(exe));
    DWORD pid = 0;
    HANDLE process = StartProcess(exe, L"--sleep=60000", &pid);
    ASSERT_TRUE(process);
    auto parentOf = [](DWORD id) {
        for (const ProcessEntry& e : ListProcesses())
            if (e.id == id) return e.parentId;
        return static_cast<DWORD>(-1);
    };
    EXPECT_EQ(parentOf(pid), GetCurrentProcessId());
    EXPECT_NE(parentOf(GetCurrentProcessId()), static_cast<DWORD>(-1)) << "the test itself is listed";
    ASSERT_TRUE(TerminateProcess(process, 0));
    ASSERT_TRUE(Ended(process, 10000));
    EXPECT_EQ(parentOf(pid), static_cast<DWORD>(-1)) << "an ended process is not listed";
    CloseHandle(process);
}

TEST(ProcessUtil, KillByNameEndsOnlyTheFirstOfTwo) {
    const std::wstring dir = WideScratchDir();
    // A name of its own, so parallel tests cannot meet this process.
    const std::wstring exe = dir + L"qvKillFirst.exe";
    ASSERT_TRUE(CopySleeperTo(exe));
    HANDLE a = StartProcess(exe, L"--sleep=60000");
    HANDLE b = StartProcess(exe, L"--sleep=60000");
    ASSERT_TRUE(a && b);
    Sleep(300);
    EXPECT_EQ(FindProcessIdByName(exe.c_str()), 0u) << "a full path is not an executable name";
    ASSERT_NE(FindProcessIdByName(L"QVKILLFIRST.EXE"), 0u);

    EXPECT_TRUE(KillProcessByName(L"QVKILLFIRST.EXE"));
    const HANDLE both[] = {a, b};
    const DWORD first = WaitForMultipleObjects(2, both, FALSE, 5000);
    ASSERT_TRUE(first == WAIT_OBJECT_0 || first == WAIT_OBJECT_0 + 1);
    HANDLE survivor = first == WAIT_OBJECT_0 ? b : a;
    EXPECT_FALSE(Ended(survivor, 500)) << "the second process of the name keeps running";

    EXPECT_TRUE(KillProcessByName(L"qvkillfirst.exe"));
    EXPECT_TRUE(Ended(survivor, 5000));
    EXPECT_FALSE(KillProcessByName(L"qvKillFirst.exe"));
    CloseHandle(a);
    CloseHandle(b);
}

TEST(ProcessUtil, StartAndWaitGivesTheExitCode) {
    const std::wstring exe = WideScratchDir() + L"qvWaited.exe";
    ASSERT_TRUE(CopySleeperTo(exe));
    DWORD code = 12345;
    ASSERT_TRUE(ShellExecuteAndWait(exe.c_str(), L"--sleep=50 --exit=7", nullptr, 1, 0, nullptr, &code));
    EXPECT_EQ(code, 7u);

    code = 12345;
    ASSERT_TRUE(ShellExecuteAndWait(exe.c_str(), L"--sleep=50 --exit=9", nullptr, 0, 0, nullptr, &code));
    EXPECT_EQ(code, 12345u) << "without the wait flag the code is not written";

}

TEST(ProcessUtil, HiddenStartWindowFoundThenEndedByName) {
    const std::wstring exe = WideScratchDir() + L"qvHiddenStart.exe";
    ASSERT_TRUE(CopySleeperTo(exe));
    HANDLE process = ShellExecuteProcess(exe.c_str(), L"--sleep=60000 --window=qv-hidden-start", nullptr, 0, nullptr);
    ASSERT_NE(process, nullptr);
    const DWORD pid = GetProcessId(process);

    std::vector<HWND> found;
    for (int i = 0; i < 50 && found.empty(); ++i) {
        found = FindProcessWindows(pid, nullptr, L"", L"");
        if (found.empty()) Sleep(100);
    }
    ASSERT_EQ(found.size(), 1u);
    wchar_t title[64] = {};
    GetWindowTextW(found[0], title, 64);
    EXPECT_STREQ(title, L"qv-hidden-start");
    EXPECT_EQ(IsTopLevelVisibleWindow(found[0]), 1);
    EXPECT_EQ(IsWindowStyleVisible(found[0]), 1);

    EXPECT_TRUE(KillProcessByName(L"qvHiddenStart.exe"));
    EXPECT_TRUE(Ended(process, 5000));
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process);
}

TEST(ProcessUtil, KillByIdEndsThatProcess) {
    DWORD pid = 0;
    HANDLE process = StartProcess(SleeperPath(), L"--sleep=60000", &pid);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(KillProcessById(pid));
    EXPECT_TRUE(Ended(process, 5000));
    CloseHandle(process);
}

TEST(ProcessUtil, StartOfAMissingProgramFails) {
    // The shell may show its own error box for a missing file; the answerer closes it.
    qvtest::DialogAnswerer answerer(0, L"OK");
    DWORD code = 5;
    EXPECT_FALSE(ShellExecuteAndWait(L"d:\\no\\such\\program.exe", nullptr, nullptr, 1, 0, nullptr, &code));
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(ShellExecuteProcess(L"d:\\no\\such\\program.exe", nullptr, nullptr, 0, nullptr), nullptr);
}

// The start the channels use while the launcher exits: the arguments as given, in the folder given
// (the sleeper writes its record there), not waited for; a failed start shows no box that would
// hold the exit.
TEST(ProcessUtil, StartWithoutErrorBoxRunsInItsFolderAndFailsQuietly) {
    const std::wstring dir = WideScratchDir();
    const std::wstring exe = dir + L"qvQuietStart.exe";
    ASSERT_TRUE(CopySleeperTo(exe));
    const std::wstring folder = dir + L"quiet start\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring record = folder + L"started.txt";
    DeleteFileW(record.c_str());
    ASSERT_TRUE(StartProgramWithoutErrorBox(exe, L"--sleep=100 --record=started.txt", folder));
    for (int i = 0; i < 100 && GetFileAttributesW(record.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    EXPECT_NE(GetFileAttributesW(record.c_str()), INVALID_FILE_ATTRIBUTES) << "started in the folder given";

    qvtest::DialogAnswerer answerer(0, L"OK");
    SetLastError(0);
    EXPECT_FALSE(StartProgramWithoutErrorBox(L"d:\\no\\such\\program.exe", L"", folder));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(answerer.WaitForDialogs(1, 1000)) << "no error box";
}
