// A deliberate crash leaves a dump under the launcher's name, written in-process or by the crash
// monitor we started, with the custom information beside it.
#include <gtest/gtest.h>

#include <string>

#include "CrashMonitor.h"
#include "LauncherHarness.h"
#include "test_env.h"

using namespace harness;

namespace {

std::wstring FindDump(const std::wstring& folder, DWORD pid, std::wstring* info) {
    WIN32_FIND_DATAW fd;
    std::wstring pattern = folder + L"sdkv1.2.6.1001_*_" + std::to_wstring(pid) + L".dmp";
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return std::wstring();
    FindClose(h);
    if (info) *info = folder + fd.cFileName + L".info";
    return folder + fd.cFileName;
}

DWORD RunCrasher(const std::wstring& dir, bool waitForMonitor = false) {
    // Beside the dump folder and the monitor, as the launcher is.
    std::wstring exe = dir + L"crasher.exe";
    CopyInto(BinDir() + L"app_crash_child.exe", exe);
    DWORD pid = 0;
    HANDLE h = Start(exe, waitForMonitor ? L"--after-monitor" : L"", &pid);
    if (!h) return 0;
    WaitForSingleObject(h, 240000);
    CloseHandle(h);
    return pid;
}

}  // namespace

TEST(CrashMonitor, CrashWithoutMonitorLeavesAnInProcessDump) {
    std::wstring dir = Widen(qvtest::MakeScratchDir());
    DWORD pid = RunCrasher(dir);
    ASSERT_NE(0u, pid);
    std::wstring info;
    std::wstring dump = FindDump(dir + L"log\\dump\\", pid, &info);
    ASSERT_FALSE(dump.empty()) << "log\\dump\\sdkv1.2.6.1001_<time>_<pid>.dmp";
    std::string mdmp = ReadText(dump);
    ASSERT_GE(mdmp.size(), 4u);
    EXPECT_EQ("MDMP", mdmp.substr(0, 4));
    std::string custom = ReadText(info);
    EXPECT_NE(std::string::npos, custom.find("prod=CrashCorvex\r\n")) << custom;
    EXPECT_NE(std::string::npos, custom.find("otherData=b1||")) << custom;
    EXPECT_NE(std::string::npos, custom.find("dumpUrl=http://127.0.0.1:1/dump")) << custom;
}

static void ExpectDumpedByTheMonitor(bool lateMonitorPipe) {
    std::wstring dir = Widen(qvtest::MakeScratchDir());
    CopyInto(BinDir() + L"doubles\\tallow_monitor.exe", dir + L"tallow_monitor.exe");
    if (lateMonitorPipe) WriteText(dir + L"tallow_monitor.latepipe", "");
    // A loaded machine can take minutes to start the crashing child; the monitor waits for it.
    SetEnvironmentVariableW(L"QV_MONITOR_LIFETIME_MS", L"300000");
    DWORD pid = RunCrasher(dir, !lateMonitorPipe);
    ASSERT_NE(0u, pid);
    std::wstring info;
    std::wstring dump = FindDump(dir + L"log\\dump\\", pid, &info);
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ("MDMP", ReadText(dump).substr(0, 4));
    EXPECT_NE(std::string::npos, ReadText(info).find("collectUrl=http://127.0.0.1:1/collect"));
    std::string monitorLog = ReadText(dir + L"tallow_monitor_log.txt");
    std::string expectedArgs =
        "\\\\.\\pipe\\BreakpadCrashServices\\CorvexServer \"" + Narrow(dir) + "log\\dump\"";
    EXPECT_NE(std::string::npos, monitorLog.find(expectedArgs)) << monitorLog;
    EXPECT_NE(std::string::npos, monitorLog.find("dump=")) << "the monitor wrote the dump: " << monitorLog;
    // One start call started one monitor.
    size_t first = monitorLog.find("cmdline=");
    EXPECT_EQ(std::string::npos, monitorLog.find("cmdline=", first + 1)) << monitorLog;
}

TEST(CrashMonitor, CrashWithMonitorIsDumpedByTheMonitorWeStarted) { ExpectDumpedByTheMonitor(false); }

// The crash comes before the monitor has opened its pipe: the crashing process waits for it.
TEST(CrashMonitor, CrashBeforeTheMonitorsPipeIsOpenWaitsForIt) { ExpectDumpedByTheMonitor(true); }
