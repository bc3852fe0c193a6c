// The launcher as a process: roles, instance policy, core-update hand-off, start-up failures and
// their exit codes, the language broadcast, and the road to a started game and back.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>
#include <shlobj.h>

#include "InitDataCipher.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "LauncherHarness.h"
#include "foundation/aes_helper.h"
#include "foundation/os_version.h"
#include "LauncherWndMsg.h"
#include "loopback_client.h"
#include "test_env.h"

using namespace harness;

namespace {

const char kInit[] =
    "{\"game_id\":\"g100\",\"game_name\":\"Demo\",\"op_id\":\"qvtest\",\"exe_name\":\"demo_game.exe\","
    "\"acc_system_id\":\"acc\",\"collect_url\":\"http://127.0.0.1:9/collect\",\"branch_id\":\"b1\"}";

// An install whose channel starts the game at once, without an update.
InstallOptions GameInstall() {
    InstallOptions opt;
    opt.initJson = kInit;
    opt.channelJson = "{\"need_update\":false}";
    opt.withGame = true;
    return opt;
}

std::wstring Scratch() { return Widen(qvtest::MakeScratchDir()); }

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string Ops(const std::wstring& dir) { return ReadText(dir + L"test_channel_ops.txt"); }

bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

struct FindCtx {
    DWORD pid;
    HWND found;
    const wchar_t* className;
};

BOOL CALLBACK FindLauncherProc(HWND h, LPARAM lp) {
    auto* c = reinterpret_cast<FindCtx*>(lp);
    DWORD p = 0;
    GetWindowThreadProcessId(h, &p);
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    if (p == c->pid && wcscmp(cls, c->className) == 0) {
        c->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND FindLauncherWindow(DWORD pid, const wchar_t* className = L"TestLauncherWnd") {
    FindCtx ctx{pid, nullptr, className};
    EnumWindows(FindLauncherProc, reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

// The launcher's window of that class once it is there (20 s at most), else nullptr.
HWND WaitForLauncherWindow(DWORD pid, const wchar_t* className = L"TestLauncherWnd") {
    const ULONGLONG start = GetTickCount64();
    HWND wnd = FindLauncherWindow(pid, className);
    for (; !wnd && GetTickCount64() - start < 20000; wnd = FindLauncherWindow(pid, className)) Sleep(100);
    return wnd;
}

// Starts a test launcher and waits (20 s at most) until its window is there.
HANDLE StartAndWaitForWindow(const std::wstring& exe, DWORD* pid) {
    HANDLE process = Start(exe, L"", pid);
    EXPECT_TRUE(WaitForLauncherWindow(*pid)) << "launcher " << *pid << " runs";
    return process;
}

// An installation of the test launcher whose channel opens the window and starts nothing.
std::wstring MakeIdleInstall(const std::wstring& dir) {
    InstallOptions opt;
    opt.initJson = kInit;
    opt.channelJson = "{\"no_launch\":true}";
    return MakeInstall(dir, opt);
}

// Closes a running test launcher through its window and returns its exit code.
DWORD CloseLauncher(HANDLE process, DWORD pid) {
    HWND wnd = FindLauncherWindow(pid);
    if (wnd) PostMessageW(wnd, WM_CLOSE, 0, 0);
    RunResult r = Wait(process, pid, 15000);
    CloseHandle(process);
    return r.exitCode;
}

}  // namespace

TEST(LauncherStartup, MissingInitDatFailsWith151AfterNoticeWithoutCrashMonitor) {
    std::wstring dir = Scratch();
    InstallOptions opt;  // no init.dat
    std::wstring exe = MakeInstall(dir, opt);
    CopyInto(BinDir() + L"doubles\\tallow_monitor.exe", dir + L"tallow_monitor.exe");
    RunResult r = harness::Run(exe, L"", 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(151u, r.exitCode);
    ASSERT_EQ(1u, r.dialogs.size());
    EXPECT_EQ(L"Warning|Program initialization failed, please try again\uff01", r.dialogs[0]);
    EXPECT_TRUE(Contains(ReadLauncherLog(dir), "[channel context] load data failed."));
    EXPECT_EQ("", ReadText(dir + L"tallow_monitor_log.txt")) << "no crash monitor may start";
}

// Each way init.dat cannot be read has its own log line before the start fails; one line for all
// of them once left the operator guessing.
TEST(LauncherStartup, InitDatFailuresNameTheirCause) {
    const std::string object = "{\"op_id\":\"qvtest\",\"collect_url\":\"http://127.0.0.1:9/collect\"}";
    // Under another build's key (text mode pads as init.dat is padded).
    AesHelper otherBuild(reinterpret_cast<const unsigned char*>("anotherBuildsKey"));
    std::string otherKey(object.size() + 16 - object.size() % 16, '\0');
    otherBuild.Encrypt(reinterpret_cast<const unsigned char*>(object.c_str()), 0,
                       reinterpret_cast<unsigned char*>(&otherKey[0]), true);
    const struct {
        const char* what;
        bool write;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"no file", false, "", "[channel context] init.dat is missing or empty."},
        {"an empty file", true, "", "[channel context] init.dat is missing or empty."},
        {"another key", true, otherKey, "[channel context] init.dat cannot be deciphered under this build's key"},
        {"a byte-order mark", true, initdata::Encipher("\xEF\xBB\xBF" + object),
         "[channel context] init.dat begins with a byte-order mark"},
        {"an array", true, initdata::Encipher("[\"op_id\",\"qvtest\"]"), "[channel context] init.dat holds no JSON object (a JSON value that is no object)."},
        {"over the bytes read", true, initdata::Encipher("{\"a\":\"" + std::string(5000, 'x') + "\"}"),
         "[channel context] init.dat is over the 4,096 bytes that are read"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring dir = Scratch() + L"cause" + std::to_wstring(n++) + L"\\";
        InstallOptions opt;  // no init.dat of its own
        std::wstring exe = MakeInstall(dir, opt);
        if (c.write) WriteText(dir + L"res\\data\\init.dat", c.bytes);
        RunResult r = harness::Run(exe, L"", 30000);
        EXPECT_EQ(151u, r.exitCode);
        std::string log = ReadLauncherLog(dir);
        EXPECT_TRUE(Contains(log, c.line)) << log;
        EXPECT_TRUE(Contains(log, "[channel context] load data failed.")) << log;
        EXPECT_LT(log.find(c.line), log.find("[channel context] load data failed.")) << log;
        EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;
    }
}

TEST(LauncherStartup, OpIdWithoutEntryFailsWith151) {
    const struct {
        const char* init;
        const char* logLine;  // a further line the log must hold
    } cases[] = {
        {"{\"op_id\":\"0566\"}", "[channel context] op_id \"0566\": no channel of this build serves it."},
        {"{\"op_id\":\"566 \"}", "[channel context] op_id \"566 \": no channel of this build serves it."},
        {"{\"op_id\":\"\"}", "[channel context] op_id \"\": no channel of this build serves it."},
        // A number is not read: the log names the key.
        {"{\"op_id\":3833}", "[channel context] init.dat key \"op_id\" is a number, not a text: not read."},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::wstring dir = Scratch() + L"case" + std::to_wstring(n++) + L"\\";
        InstallOptions opt;
        opt.initJson = c.init;
        std::wstring exe = MakeInstall(dir, opt);
        RunResult r = harness::Run(exe, L"", 30000);
        EXPECT_EQ(151u, r.exitCode) << c.init;
        EXPECT_EQ(1u, r.dialogs.size()) << c.init;
        std::string log = ReadLauncherLog(dir);
        EXPECT_TRUE(Contains(log, "[channel context] build failed.")) << c.init;
        EXPECT_TRUE(Contains(log, "[launcher app] channel init failed.")) << c.init;
        if (c.logLine) {
            EXPECT_TRUE(Contains(log, c.logLine)) << c.init << "\n" << log;
        }
    }
}

TEST(LauncherStartup, ChannelsWithoutAPartnerFolderKeepTheirDataUnderLocalAppData) {
    wchar_t local[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local)));
    const struct {
        const char* opId;
        const wchar_t* folder;
        DWORD exitCode;
        const char* lastLine;  // the run's last line before the END line
    } cases[] = {
        // a browser channel without its library
        {"2830", L"MicrosoftStore", static_cast<DWORD>(-2), "[glauncher] the browser library did not load: exit code -2."},
        // no ZT SDK library beside it
        {"3283", L"MicrosoftZT", 151, "[glauncher] the start-up failed: exit code 151."},
    };
    for (const auto& c : cases) {
        std::wstring dir = Scratch() + Widen(c.opId) + L"\\";
        InstallOptions opt;
        opt.initJson = std::string("{\"op_id\":\"") + c.opId + "\"}";
        RunResult r = harness::Run(MakeInstall(dir, opt), L"", 30000);
        EXPECT_EQ(c.exitCode, r.exitCode) << c.opId;
        EXPECT_EQ(std::string(), ReadLauncherLog(dir)) << c.opId << ": no run log beside the program";
        std::wstring root = std::wstring(local) + L"\\qvLauncher\\" + c.folder + L"\\";
        const std::string log = ReadLauncherLog(root);
        EXPECT_NE(std::string(), log) << c.opId << ": the run's log is in the channel's own folder";
        // These ways out once left the log without its END line.
        const size_t last = log.rfind(c.lastLine);
        const size_t end = log.rfind("--------------- END ------------");
        ASSERT_NE(last, std::string::npos) << c.opId << "\n" << log;
        ASSERT_NE(end, std::string::npos) << c.opId << "\n" << log;
        EXPECT_LT(last, end) << c.opId;
    }
}

// A launcher window whose skin cannot be read or built (a damaged, quarantined or locked skin list
// or channel layout) cannot be made: the start ends within seconds with the start-up notice, exit
// code 151, the kit's reason in the log and its END line, instead of a hidden process in a message
// loop that only that window could end.
TEST(LauncherStartup, ALauncherWindowThatCannotBeMadeEndsTheStartWith151) {
    const std::string layout = "xml\\launcher_ostra.xml";
    const std::string real = ReadText(BinDir() + L"res\\xml\\launcher_ostra.xml");
    ASSERT_FALSE(real.empty());
    enum class How { Missing, Bytes, Folder, Locked, OverLimit };
    const struct {
        const char* what;
        std::string file;  // under the skin folder res
        How how;
        std::string bytes;
        const char* reason;  // the log line's reason
    } cases[] = {
        {"layout missing", layout, How::Missing, "", "launcher_ostra.xml: no such file"},
        {"layout empty", layout, How::Bytes, "", "XML error in skin XML_OSTRA_LAUNCHER (xml/launcher_ostra.xml)"},
        {"layout cut short", layout, How::Bytes, real.substr(0, real.size() / 2), "XML error in skin XML_OSTRA_LAUNCHER"},
        {"layout a folder", layout, How::Folder, "", "launcher_ostra.xml: a folder, not a file"},
        {"layout locked", layout, How::Locked, "", "launcher_ostra.xml: locked by another program"},
        {"layout over the read limit", layout, How::OverLimit, "", "bytes, over the read limit of 67108864 bytes"},
        {"layout nested too deep", layout, How::Bytes,
         "<Window size=\"560,340\">" + Repeat("<Container>", 100000) + Repeat("</Container>", 100000) + "</Window>",
         "nested deeper than"},
        {"skin list missing", "res.xml", How::Missing, "", "the resource list has no entry XML_OSTRA_LAUNCHER"},
        {"skin list empty", "res.xml", How::Bytes, "", "the resource list has no entry XML_OSTRA_LAUNCHER"},
        {"skin list cut short", "res.xml", How::Bytes, "<?xml version=\"1.0\"?>\n<res>\n  <xml>\n    <file id=\"XML_OSTRA_LA",
         "the resource list has no entry XML_OSTRA_LAUNCHER"},
        {"skin list a folder", "res.xml", How::Folder, "", "the resource list has no entry XML_OSTRA_LAUNCHER"},
        {"skin list locked", "res.xml", How::Locked, "", "the resource list has no entry XML_OSTRA_LAUNCHER"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring dir = Scratch() + L"skin" + std::to_wstring(n++) + L"\\";
        InstallOptions opt;
        opt.initJson = std::string(kInit).replace(std::string(kInit).find("\"qvtest\""), 8, "\"566\"");
        opt.channelJson = "{\"no_launch\":true}";
        const std::wstring exe = MakeInstall(dir, opt);
        const std::wstring path = dir + L"res\\" + Widen(c.file);
        DeleteFileW(path.c_str());
        HANDLE held = INVALID_HANDLE_VALUE;
        switch (c.how) {
            case How::Missing: break;
            case How::Bytes: WriteText(path, c.bytes); break;
            case How::Folder: ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)); break;
            case How::Locked:
                WriteText(path, ReadText(BinDir() + L"res\\" + Widen(c.file)));
                held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                ASSERT_NE(INVALID_HANDLE_VALUE, held);
                break;
            case How::OverLimit: {
                // A file past the kit's read limit, without writing its bytes.
                held = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
                ASSERT_NE(INVALID_HANDLE_VALUE, held);
                LARGE_INTEGER size;
                size.QuadPart = 64LL * 1024 * 1024 + 1;
                ASSERT_TRUE(SetFilePointerEx(held, size, nullptr, FILE_BEGIN));
                ASSERT_TRUE(SetEndOfFile(held));
                CloseHandle(held);
                held = INVALID_HANDLE_VALUE;
                break;
            }
        }
        const ULONGLONG began = GetTickCount64();
        RunResult r = harness::Run(exe, L"", 60000);
        const ULONGLONG took = GetTickCount64() - began;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(151u, r.exitCode);
        EXPECT_LT(took, 30000u);
        EXPECT_EQ(std::vector<std::wstring>{L"Warning|Program initialization failed, please try again\uff01"},
                  r.dialogs);
        const std::string log = ReadLauncherLog(dir);
        const size_t why = log.find("[channel context] the launcher window of op_id 566 could not be made: ");
        ASSERT_NE(std::string::npos, why) << log;
        EXPECT_NE(std::string::npos, log.find(c.reason, why)) << log;
        if (c.file == "res.xml") {
            EXPECT_TRUE(Contains(log, "[launcher app] the skin list cannot be read: ")) << log;
        }
        const size_t failed = log.rfind("[glauncher] the start-up failed: exit code 151.");
        const size_t end = log.rfind("--------------- END ------------");
        ASSERT_NE(std::string::npos, failed) << log;
        ASSERT_NE(std::string::npos, end) << log;
        EXPECT_LT(failed, end);
        EXPECT_FALSE(Contains(Ops(dir), "OnAction")) << "no run without its window";
    }
}

TEST(LauncherStartup, ChannelThatGaveUpWith159EndsWith151WithoutNotice) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    opt.initJson = kInit;
    opt.channelJson = "{\"set_159\":true}";
    RunResult r = harness::Run(MakeInstall(dir, opt), L"", 30000);
    EXPECT_EQ(151u, r.exitCode);
    EXPECT_TRUE(r.dialogs.empty());
}

TEST(LauncherStartup, PendingCoreUpdateIsHandedToUpdaterAndEndsWithMinusOne) {
    std::wstring top = Scratch();
    std::wstring dir = top + L"app\\";
    InstallOptions opt;
    opt.initJson = kInit;
    std::wstring exe = MakeInstall(dir, opt);
    CopyInto(BinDir() + L"doubles\\yvDorma.exe", dir + L"yvDorma.exe");
    WriteText(top + L"dorma.dat", "{\"ver\":3}");
    RunResult r = harness::Run(exe, L"", 30000);
    EXPECT_EQ(static_cast<DWORD>(-1), r.exitCode);
    EXPECT_TRUE(WaitForFileText(dir + L"yvDorma_log.txt", "/frupgrade=3 ", 10000));
    EXPECT_TRUE(Contains(ReadText(dir + L"yvDorma_log.txt"), " /frupgrade=3 "));
    // No run's log, but a line of its own at each start: a dorma.dat the updater leaves behind ends
    // every start here.
    EXPECT_EQ(std::string(), ReadLauncherLog(dir));
    const std::string log = ReadLogOf(dir, L"dorma_");
    EXPECT_TRUE(Contains(log, "[glauncher] a core update waits (dorma.dat above the launcher's folder): yvDorma.exe "
                              "was started to install it and this start ends with exit code -1.")) << log;
    EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;
}

TEST(LauncherStartup, DormaMarkerWithoutPositiveVersionStartsNormally) {
    std::wstring top = Scratch();
    std::wstring dir = top + L"app\\";
    InstallOptions opt;  // no init.dat: the normal start ends with 151
    std::wstring exe = MakeInstall(dir, opt);
    CopyInto(BinDir() + L"doubles\\yvDorma.exe", dir + L"yvDorma.exe");
    WriteText(top + L"dorma.dat", "{\"ver\":\"3\"}");
    EXPECT_EQ(151u, harness::Run(exe, L"", 30000).exitCode);
}

TEST(LauncherStartup, BrowserChildRoleRunsTheLibraryAndReturnsZero) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    std::wstring exe = MakeInstall(dir, opt);
    CopyInto(BinDir() + L"doubles\\browserSource\\ruzeBrowserDll.dll",
             dir + L"browserSource\\ruzeBrowserDll.dll");
    RunResult r = harness::Run(exe, L"--type=renderer --a --b", 30000);
    EXPECT_EQ(0u, r.exitCode);
    std::string calls = ReadText(dir + L"browserSource\\ruze_calls.txt");
    EXPECT_TRUE(
        Contains(calls, "Initialize cache= lang= menu=0\nRunMessageLoop\nShutdown\nDestroyBrowserDll"))
        << calls;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((dir + L"log").c_str()))
        << "no log in the child role";

    // Three arguments are not the child role: a normal start (here without init.dat).
    RunResult normal = harness::Run(exe, L"--type=renderer --a", 30000);
    EXPECT_EQ(151u, normal.exitCode);
}

TEST(LauncherStartup, BrowserChannelWhoseLibraryFailsEndsWithMinusTwo) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    opt.initJson = "{\"op_id\":\"3501\"}";
    std::wstring exe = MakeInstall(dir, opt);
    // No library at all.
    RunResult missing = harness::Run(exe, L"", 30000);
    EXPECT_EQ(static_cast<DWORD>(-2), missing.exitCode);
    ASSERT_EQ(1u, missing.dialogs.size());
    EXPECT_EQ(L"Warning|Login module initialization failed, please check!", missing.dialogs[0]);

    // A library whose Initialize fails.
    CopyInto(BinDir() + L"doubles\\browserSource\\ruzeBrowserDll.dll",
             dir + L"browserSource\\ruzeBrowserDll.dll");
    WriteText(dir + L"hardConfig.ini", "[General]\r\nweb_menu_show=1\r\n");
    SetEnvironmentVariableW(L"QV_RUZE_SCENARIO", L"init=7");
    RunResult failing = harness::Run(exe, L"", 30000);
    SetEnvironmentVariableW(L"QV_RUZE_SCENARIO", nullptr);
    EXPECT_EQ(static_cast<DWORD>(-2), failing.exitCode);
    std::string calls = ReadText(dir + L"browserSource\\ruze_calls.txt");
    EXPECT_TRUE(Contains(calls, "cefcachegame")) << calls;
    EXPECT_TRUE(Contains(calls, "menu=1")) << calls;
}

// Libraries that hand out no interface: without the factory export, or with a factory that
// returns null. Neither is initialised; the start ends as with no library.
TEST(LauncherStartup, BrowserLibraryWithoutInterfaceEndsWithMinusTwo) {
    for (const wchar_t* variant : {L"ruze_noexport", L"ruze_nullfactory"}) {
        SCOPED_TRACE(std::string(variant, variant + wcslen(variant)));
        std::wstring dir = Scratch();
        InstallOptions opt;
        opt.initJson = "{\"op_id\":\"3501\"}";
        std::wstring exe = MakeInstall(dir, opt);
        CopyInto(BinDir() + L"doubles\\variants\\" + variant + L"\\browserSource\\ruzeBrowserDll.dll",
                 dir + L"browserSource\\ruzeBrowserDll.dll");
        RunResult r = harness::Run(exe, L"", 30000);
        EXPECT_EQ(static_cast<DWORD>(-2), r.exitCode);
        ASSERT_EQ(1u, r.dialogs.size());
        EXPECT_EQ(L"Warning|Login module initialization failed, please check!", r.dialogs[0]);
        EXPECT_FALSE(Contains(ReadText(dir + L"browserSource\\ruze_calls.txt"), "Initialize"));
    }
}

TEST(LauncherStartup, SecondInstanceEndsWith149AndHandsOverItsCommandLine) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    opt.initJson = kInit;
    opt.channelJson = "{\"no_launch\":true}";
    std::wstring exe = MakeInstall(dir, opt);
    DWORD pid = 0;
    HANDLE first = Start(exe, L"", &pid);
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000));
    RunResult second = harness::Run(exe, L"--token=abc caf\u00e9 \u4e2d\u6587", 30000);
    EXPECT_EQ(149u, second.exitCode);
    EXPECT_TRUE(second.dialogs.empty());
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "InstanceArgs", 10000));
    std::string ops = Ops(dir);
    EXPECT_TRUE(Contains(ops, "--token=abc caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87")) << ops;
    EXPECT_LT(ops.find("Activate"), ops.find("InstanceArgs")) << "activated before the hand-over: " << ops;
    // Both sides say what became of the click: the refused start in a log of its own, to whom it
    // handed its command line and that it was taken; the running launcher, once for each one.
    const std::string refusedLog = ReadLogOf(dir, L"refused_");
    EXPECT_TRUE(Contains(refusedLog, "[glauncher] a launcher of this game runs already: this start is refused."))
        << refusedLog;
    EXPECT_TRUE(Contains(refusedLog, "bytes) to the launcher in process " + std::to_string(pid) +
                                         ", whose listener took it within "))
        << refusedLog;
    const std::string log = ReadLauncherLog(dir);
    const std::string handed = "[instance link] a later start handed over its command line (";
    EXPECT_NE(std::string::npos, log.find(handed)) << log;
    EXPECT_EQ(log.find(handed), log.rfind(handed)) << "one line for one command line: " << log;
    EXPECT_TRUE(Contains(log, "bytes): passed to the launcher window")) << log;
    // Nobody set an exit code: the run ends with 999.
    EXPECT_EQ(999u, CloseLauncher(first, pid));
}

// Any program of the session can open and hold the hand-over block's lock. A refused start then
// ends within seconds (not a hidden process per click) and its own log says that it handed
// nothing over; the running launcher's listener gives up on the block within seconds too and still
// serves the next wake-up, and a start after the lock came free hands its command line over.
TEST(LauncherStartup, AHeldHandOverLockNeitherHangsARefusedStartNorTheListener) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    opt.initJson = kInit;
    opt.channelJson = "{\"no_launch\":true}";
    opt.eventJson = "{\"sguid\":\"held-lock-guid\"}";
    std::wstring exe = MakeInstall(dir, opt);
    DWORD pid = 0;
    HANDLE first = StartAndWaitForWindow(exe, &pid);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000));
    auto name = [](const wchar_t* part) {
        return std::wstring(L"sdk_&&") + part + L"&&held-lock-guid&&APP_PCGAMELAUNCHER";
    };
    HANDLE lock = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name(L"CORVEXParMutApp").c_str());
    ASSERT_NE(nullptr, lock);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lock, 5000));

    const ULONGLONG began = GetTickCount64();
    RunResult refused = harness::Run(exe, L"--lost-while-held", 60000);
    EXPECT_FALSE(refused.timedOut);
    EXPECT_EQ(149u, refused.exitCode);
    EXPECT_LT(GetTickCount64() - began, 20000u);
    const std::string log = ReadLogOf(dir, L"refused_");
    EXPECT_TRUE(Contains(log, "this start handed it nothing and ends with exit code 149: the parameter block's "
                              "lock was not free within 3000 ms")) << log;
    EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;

    // The listener, woken for a block while the lock is held, still comes to the activate event
    // (the refused start activated it once already).
    auto activations = [&dir] {
        const std::string ops = Ops(dir);
        size_t count = 0;
        for (size_t at = ops.find("Activate"); at != std::string::npos; at = ops.find("Activate", at + 1)) ++count;
        return count;
    };
    const size_t activatedBefore = activations();
    HANDLE params = OpenEventW(EVENT_ALL_ACCESS, FALSE, name(L"CORVEXParEvName").c_str());
    HANDLE activate = OpenEventW(EVENT_ALL_ACCESS, FALSE, name(L"CORVEXActEvName").c_str());
    ASSERT_NE(nullptr, params);
    ASSERT_NE(nullptr, activate);
    SetEvent(params);
    // Until the listener has taken the wake-up (the event is auto-reset) and waits for the lock.
    for (ULONGLONG since = GetTickCount64(); GetTickCount64() - since < 10000;) {
        Sleep(20);
        if (WaitForSingleObject(params, 0) != WAIT_OBJECT_0) break;
        SetEvent(params);  // not taken yet: put it back
    }
    SetEvent(activate);
    const ULONGLONG asked = GetTickCount64();
    while (activations() == activatedBefore && GetTickCount64() - asked < 20000) Sleep(50);
    EXPECT_EQ(activatedBefore + 1, activations()) << Ops(dir);
    CloseHandle(params);
    CloseHandle(activate);
    ReleaseMutex(lock);
    CloseHandle(lock);

    EXPECT_EQ(149u, harness::Run(exe, L"--after-the-lock-came-free", 60000).exitCode);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "--after-the-lock-came-free", 20000)) << Ops(dir);
    EXPECT_FALSE(Contains(Ops(dir), "--lost-while-held"));
    EXPECT_EQ(999u, CloseLauncher(first, pid));
}

// A start refused while the running launcher has no window yet hands nothing over: its log says so.
TEST(LauncherStartup, ARefusedStartThatHandsNothingOverSaysSoInItsLog) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    opt.initJson = kInit;
    opt.eventJson = "{\"sguid\":\"no-window-guid\"}";
    std::wstring exe = MakeInstall(dir, opt);
    // The instance mutex held as a launcher that is still starting holds it.
    HANDLE running = CreateMutexW(nullptr, FALSE, L"sdk_&&APP_PCGAMELAUNCHERcorvex_only_mut&&no-window-guid&&APP_PCGAMELAUNCHER");
    ASSERT_NE(nullptr, running);
    RunResult refused = harness::Run(exe, L"", 60000);
    CloseHandle(running);
    EXPECT_EQ(149u, refused.exitCode);
    const std::string log = ReadLogOf(dir, L"refused_");
    EXPECT_TRUE(Contains(log, "this start handed it nothing and ends with exit code 149: the running launcher takes "
                              "no command line yet")) << log;
    EXPECT_EQ(std::string(), ReadLauncherLog(dir)) << "no run log of its own";
}

namespace {
// An idle install (its channel opens the window and starts nothing) that lets two launchers run.
std::wstring MakeAppnumTwoInstall(const std::wstring& dir, const std::string& sguid) {
    InstallOptions opt;
    opt.initJson = kInit;
    opt.channelJson = "{\"no_launch\":true}";
    opt.eventJson = "{\"sguid\":\"" + sguid + "\",\"appnum\":2}";
    return MakeInstall(dir, opt);
}
}  // namespace

TEST(LauncherStartup, AppnumTwoLetsTwoRunAndRefusesTheThird) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    opt.initJson = kInit;
    opt.channelJson = "{\"no_launch\":true}";
    opt.eventJson = "{\"sguid\":\"appnum-test-guid\",\"appnum\":2}";
    std::wstring exe = MakeInstall(dir, opt);
    DWORD pid1 = 0, pid2 = 0;
    HANDLE one = Start(exe, L"", &pid1);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000));
    HANDLE two = StartAndWaitForWindow(exe, &pid2);  // the second runs beside the first
    // The refusal is logged when it is decided: while the limit's notice still waits for its OK.
    DWORD pid3 = 0;
    HANDLE refused = Start(exe, L"", &pid3);
    ASSERT_TRUE(refused);
    std::string refusedLog;
    for (ULONGLONG since = GetTickCount64(); GetTickCount64() - since < 30000; Sleep(100)) {
        refusedLog = ReadLogOf(dir, L"refused_");
        if (Contains(refusedLog, "this start is refused")) break;
    }
    EXPECT_TRUE(Contains(refusedLog, "[glauncher] 2 launchers of this game run already, the limit of "
                                     "res\\data\\event: this start is refused"))
        << refusedLog;
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(refused, 0)) << "the notice still waits";
    RunResult third = Wait(refused, pid3, 30000);
    CloseHandle(refused);
    EXPECT_EQ(149u, third.exitCode);
    ASSERT_EQ(1u, third.dialogs.size()) << "the limit notice";
    EXPECT_EQ(999u, CloseLauncher(two, pid2));
    EXPECT_EQ(999u, CloseLauncher(one, pid1));
}

// A launcher that never reaches its exit (ended by the guard, a crash, killed outright) gives its
// place back all the same: the system releases what the process held. A count that only the exit
// decremented kept the place, and the next start met the limit with one launcher running. Where
// another program holds a place open when its owner is killed (a launcher looking for a free place,
// a tool that lists the session's objects), the place outlives its owner as abandoned, and is free.
TEST(LauncherStartup, AppnumTwoGivesBackThePlaceOfALauncherKilledOutright) {
    for (const bool placesHeldOpen : {false, true}) {
        SCOPED_TRACE(placesHeldOpen ? "another program holds the places open" : "nobody else holds a place");
        const std::string sguid = placesHeldOpen ? "appnum-killed-held-guid" : "appnum-killed-guid";
        const std::wstring dir = Scratch() + Widen(sguid) + L"\\";
        std::wstring exe = MakeAppnumTwoInstall(dir, sguid);
        DWORD pid1 = 0, pid2 = 0, pid3 = 0;
        HANDLE one = StartAndWaitForWindow(exe, &pid1);
        HANDLE two = StartAndWaitForWindow(exe, &pid2);
        std::vector<HANDLE> heldOpen;
        for (int place = 1; placesHeldOpen && place <= 2; ++place) {
            const std::wstring name = FormatInstanceObjectName(L"CORVEXAppPlace" + std::to_wstring(place),
                                                               Widen(sguid), L"APP_PCGAMELAUNCHER");
            HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
            EXPECT_NE(nullptr, h) << "no place " << place;
            if (h) heldOpen.push_back(h);
        }
        ASSERT_TRUE(TerminateProcess(two, 9));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(two, 20000));
        CloseHandle(two);
        HANDLE three = Start(exe, L"", &pid3);
        ASSERT_TRUE(three);
        EXPECT_TRUE(WaitForLauncherWindow(pid3)) << "the killed launcher's place was not given back: "
                                                 << ReadLogOf(dir, L"refused_");
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(three, 0));
        // Two run again: the limit holds.
        RunResult fourth = harness::Run(exe, L"", 30000);
        EXPECT_EQ(149u, fourth.exitCode);
        EXPECT_EQ(1u, fourth.dialogs.size()) << "the limit notice";
        EXPECT_EQ(999u, CloseLauncher(three, pid3));
        EXPECT_EQ(999u, CloseLauncher(one, pid1));
        for (HANDLE h : heldOpen) CloseHandle(h);
    }
}

namespace {

// The local time secondsFromNow from now as a run log's name has it (yyyymmddhhmmss).
std::wstring LogTimeText(int secondsFromNow) {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    FILETIME ft = {};
    SystemTimeToFileTime(&now, &ft);
    ULARGE_INTEGER t = {};
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    t.QuadPart += static_cast<ULONGLONG>(secondsFromNow) * 10000000ull;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    SYSTEMTIME then = {};
    FileTimeToSystemTime(&ft, &then);
    wchar_t text[32] = {};
    swprintf(text, 32, L"%04u%02u%02u%02u%02u%02u", then.wYear, then.wMonth, then.wDay, then.wHour, then.wMinute,
             then.wSecond);
    return text;
}

// The text of every run log under dir whose size is above 0, as UTF-8.
std::vector<std::string> RunLogsWithText(const std::wstring& dir) {
    std::vector<std::string> logs;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"log\\main_*_log.txt").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return logs;
    do {
        std::string raw = ReadText(dir + L"log\\" + fd.cFileName);
        if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF) raw.erase(0, 2);
        if (!raw.empty()) logs.push_back(Narrow(std::wstring(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2)));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return logs;
}

}  // namespace

// Two launchers of one install (appnum 2) started within the same second once shared their log's
// name, and the second, finding the first's file open, ran without a log. Every run's log has a
// name of its own. Here the names of the next 150 seconds are held open, as running launchers hold
// theirs, so that both starts meet a taken name whenever they open their logs.
TEST(LauncherStartup, LaunchersStartedInOneSecondEachWriteALogOfTheirOwn) {
    std::wstring dir = Scratch();
    std::wstring exe = MakeAppnumTwoInstall(dir, "same-second-guid");
    CreateDirectoryW((dir + L"log").c_str(), nullptr);
    std::vector<HANDLE> held;
    for (int s = -1; s < 150; ++s) {
        HANDLE h = CreateFileW((dir + L"log\\main_" + LogTimeText(s) + L"_log.txt").c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) held.push_back(h);
    }
    DWORD pid1 = 0, pid2 = 0;
    HANDLE one = Start(exe, L"", &pid1);
    HANDLE two = Start(exe, L"", &pid2);
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(WaitForLauncherWindow(pid1));
    EXPECT_TRUE(WaitForLauncherWindow(pid2));
    EXPECT_EQ(999u, CloseLauncher(two, pid2));
    EXPECT_EQ(999u, CloseLauncher(one, pid1));
    for (HANDLE h : held) CloseHandle(h);
    const std::vector<std::string> logs = RunLogsWithText(dir);
    ASSERT_EQ(2u, logs.size()) << "each run wrote a log of its own";
    for (const std::string& log : logs) {
        EXPECT_TRUE(Contains(log, "--------------- BEGIN ------------")) << log;
        EXPECT_TRUE(Contains(log, "[glauncher] after msgloop 999.")) << log;
        EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;
    }
}

// Under the appnum policy each launcher holds a place, a named object of the session. When no place
// can be made (another program holds objects of another kind under their names), the start is
// refused and says so, not that a launcher runs already.
TEST(LauncherStartup, AStartWithoutAPlaceToTakeSaysSo) {
    const std::string sguid = "appnum-no-place-guid";
    std::wstring dir = Scratch();
    std::wstring exe = MakeAppnumTwoInstall(dir, sguid);
    std::vector<HANDLE> blockers;
    for (int place = 1; place <= 2; ++place) {
        const std::wstring name =
            FormatInstanceObjectName(L"CORVEXAppPlace" + std::to_wstring(place), Widen(sguid), L"APP_PCGAMELAUNCHER");
        HANDLE h = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        ASSERT_NE(nullptr, h);
        blockers.push_back(h);
    }
    RunResult refused = harness::Run(exe, L"", 60000);
    for (HANDLE h : blockers) CloseHandle(h);
    EXPECT_EQ(149u, refused.exitCode);
    EXPECT_TRUE(refused.dialogs.empty()) << "no limit notice: the limit was not reached";
    const std::string log = ReadLogOf(dir, L"refused_");
    EXPECT_TRUE(Contains(log, "[glauncher] no place among the 2 launchers res\\data\\event allows could be made (error 6"))
        << log;
    EXPECT_FALSE(Contains(log, "runs already")) << log;
    // Once the objects are gone, the next start runs.
    DWORD pid = 0;
    HANDLE next = StartAndWaitForWindow(exe, &pid);
    EXPECT_EQ(999u, CloseLauncher(next, pid));
}

// With several launchers allowed, one that ends leaves the others listening: a start refused later
// (here at the limit) still wakes a running launcher and hands it its command line.
TEST(LauncherStartup, WithSeveralAllowedTheOthersStillTakeARefusedStartAfterOneEnds) {
    std::wstring dir = Scratch();
    std::wstring exe = MakeAppnumTwoInstall(dir, "appnum-end-guid");
    DWORD pid1 = 0, pid2 = 0, pid3 = 0;
    HANDLE one = StartAndWaitForWindow(exe, &pid1);
    HANDLE two = StartAndWaitForWindow(exe, &pid2);
    EXPECT_EQ(999u, CloseLauncher(one, pid1));
    HANDLE three = StartAndWaitForWindow(exe, &pid3);  // takes the place the first one gave back
    RunResult refused = harness::Run(exe, L"--handed-over-after-an-end", 30000);
    EXPECT_EQ(149u, refused.exitCode);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "--handed-over-after-an-end", 10000))
        << "no running launcher took the hand-over: " << Ops(dir);
    EXPECT_EQ(999u, CloseLauncher(three, pid3));
    EXPECT_EQ(999u, CloseLauncher(two, pid2));
}

// Any program of the session can post the hand-over message with any value: the launcher reads and
// frees only the blocks its own instance link posted, keeps running and still takes a real one.
TEST(LauncherStartup, ForeignHandOverMessagesAreIgnored) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    opt.initJson = kInit;
    opt.channelJson = "{\"no_launch\":true}";
    std::wstring exe = MakeInstall(dir, opt);
    DWORD pid = 0;
    HANDLE first = Start(exe, L"", &pid);
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000));
    HWND wnd = WaitForLauncherWindow(pid);
    ASSERT_NE(nullptr, wnd);
    // A small number, and addresses that are likely mapped in the launcher but no block of its own.
    for (WPARAM wParam : {WPARAM(0x10), WPARAM(0x400000), WPARAM(0x10000000)})
        PostMessageW(wnd, 0x503, wParam, 2060);
    RunResult second = harness::Run(exe, L"--after-foreign", 30000);
    EXPECT_EQ(149u, second.exitCode);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "--after-foreign", 10000)) << Ops(dir);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first, 0)) << "the launcher survived the foreign messages";
    EXPECT_EQ(999u, CloseLauncher(first, pid));
}

// The run controller's notify window is message-only but can be found by its class: any program can
// post it RunOnUi (0xFC0) with any value. The launcher neither calls nor frees what the message
// carries, keeps running and still ends normally.
TEST(LauncherStartup, ForeignRunOnUiMessagesAreIgnored) {
    std::wstring dir = Scratch();
    DWORD pid = 0;
    HANDLE process = StartAndWaitForWindow(MakeIdleInstall(dir), &pid);
    ASSERT_TRUE(process);
    HWND notify = nullptr;
    while ((notify = FindWindowExW(HWND_MESSAGE, notify, L"launcher_notify_wnd", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(notify, &owner);
        if (owner == pid) break;
    }
    ASSERT_NE(nullptr, notify);
    for (LPARAM made : {LPARAM(0x10), LPARAM(0x400000), LPARAM(0x10000000)})
        ASSERT_TRUE(PostMessageW(notify, 0xFC0, 0, made));
    // The close, posted after them to a window of the same thread, comes after them: the run ends
    // as a run the player closed, not with an access violation.
    EXPECT_EQ(999u, CloseLauncher(process, pid));
}

namespace {
// Nesting one level past what the JSON library reads (it throws rather than fails there).
std::string Nested1001() { return std::string(1001, '[') + std::string(1001, ']'); }
}  // namespace

// Every file the start reads, nested too deep for the JSON library, takes the way of a file that
// does not parse, with the reason in the log: custom.dat and init.dat end the start with the notice
// and 151; dorma.dat hands nothing to the updater; res\data\event leaves one instance.
TEST(LauncherStartup, FilesNestedTooDeepTakeTheWayOfAFileThatDoesNotParse) {
    const struct {
        const char* what;
        std::function<void(const std::wstring& top, const std::wstring& dir, InstallOptions& opt)> setUp;
        const char* logLine;
    } cases[] = {
        {"custom.dat",
         [](const std::wstring&, const std::wstring&, InstallOptions& opt) {
             opt.initJson = kInit;
             opt.customJson = "{\"wnd_visible\":1,\"deep\":" + Nested1001() + "}";
         },
         "[common channel] custom.dat does not parse: refused by the reader"},
        {"init.dat",
         [](const std::wstring&, const std::wstring&, InstallOptions& opt) {
             opt.initJson = "{\"op_id\":\"qvtest\",\"game_id\":" + Nested1001() + "}";
         },
         "[channel context] init.dat holds no JSON object (refused by the reader"},
        {"dorma.dat",
         [](const std::wstring& top, const std::wstring& dir, InstallOptions&) {
             CopyInto(BinDir() + L"doubles\\yvDorma.exe", dir + L"yvDorma.exe");
             WriteText(top + L"dorma.dat", "{\"ver\":3,\"deep\":" + Nested1001() + "}");
         },
         "[launcher app] dorma.dat does not parse, no core update: refused by the reader"},
        {"event",
         [](const std::wstring&, const std::wstring&, InstallOptions& opt) {
             opt.eventJson = "{\"sguid\":\"nested-event\",\"appnum\":" + Nested1001() + "}";
         },
         // Read up to 511 bytes, the file is cut before its nesting can reach the library's limit.
         "[launcher app] res\\data\\event does not parse, one instance runs: Line 1, Column 512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring top = Scratch();
        const std::wstring dir = top + L"app\\";
        InstallOptions opt;  // without init.dat (unless the case gives one) the start ends with 151
        c.setUp(top, dir, opt);
        const std::wstring exe = MakeInstall(dir, opt);
        RunResult r = harness::Run(exe, L"", 30000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(151u, r.exitCode);
        EXPECT_EQ(std::vector<std::wstring>{L"Warning|Program initialization failed, please try again\uff01"},
                  r.dialogs);
        const std::string log = ReadLauncherLog(dir);
        EXPECT_TRUE(Contains(log, c.logLine)) << log;
        EXPECT_FALSE(Contains(ReadText(dir + L"yvDorma_log.txt"), "/frupgrade=3")) << "no hand-over";
    }
}

// A language file nested too deep is no language file: the launcher runs on with the texts it had.
TEST(LauncherStartup, LanguageFileNestedTooDeepKeepsTheLauncherRunning) {
    std::wstring dir = Scratch();
    std::wstring exe = MakeIdleInstall(dir);
    WriteText(dir + L"hardConfig.ini", "[General]\r\nlang_name=fr\r\n");
    WriteText(dir + L"res\\lang\\fr.json", "{\"OK\":\"D'accord\",\"deep\":" + Nested1001() + "}");
    DWORD pid = 0;
    HANDLE process = Start(exe, L"", &pid);
    ASSERT_TRUE(process);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "Language fr", 40000)) << Ops(dir);
    EXPECT_TRUE(Contains(ReadLauncherLog(dir),
                         "[language] the language file does not parse, the texts stay: "
                         "refused by the reader"))
        << ReadLauncherLog(dir);
    EXPECT_EQ(999u, CloseLauncher(process, pid));
}

// A language file past its bound (texts take kilobytes; one of 60 MiB held the start 52 s) is not
// read: the launcher starts with the texts it had, and the log says why.
TEST(LauncherStartup, LanguageFileLargerThanItsBoundIsNotRead) {
    std::wstring dir = Scratch();
    std::wstring exe = MakeIdleInstall(dir);
    WriteText(dir + L"hardConfig.ini", "[General]\r\nlang_name=fr\r\n");
    WriteText(dir + L"res\\lang\\fr.json", "{\"OK\":\"D'accord\",\"pad\":\"" + std::string(1024 * 1024, 'x') + "\"}");
    DWORD pid = 0;
    HANDLE process = Start(exe, L"", &pid);
    ASSERT_TRUE(process);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "Language fr", 40000)) << Ops(dir);
    EXPECT_TRUE(Contains(ReadLauncherLog(dir),
                         "[language] the language file of fr is larger than 1048576 bytes, the texts stay"))
        << ReadLauncherLog(dir);
    EXPECT_EQ(999u, CloseLauncher(process, pid));
}

// The log folder keeps the newest logs up to its size: a start removes the oldest logs of earlier
// runs past it, and nothing else of the folder.
TEST(LauncherStartup, LogFolderKeepsTheNewestLogsUpToItsSize) {
    std::wstring dir = Scratch();
    std::wstring exe = MakeIdleInstall(dir);
    const std::wstring logs = dir + L"log\\";
    CreateDirectoryW(logs.c_str(), nullptr);
    CreateDirectoryW((logs + L"dump").c_str(), nullptr);
    WriteText(logs + L"notes.txt", "the player's own file");
    const wchar_t* old[] = {L"main_20200101000000_log.txt", L"main_20200102000000_log.txt",
                            L"main_20200103000000_log.txt", L"main_20200104000000_log.txt"};
    for (const wchar_t* name : old) {
        // 100 MiB each that take no room: the size is set, nothing written.
        HANDLE f = CreateFileW((logs + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size;
        size.QuadPart = 100ll << 20;
        SetFilePointerEx(f, size, nullptr, FILE_BEGIN);
        SetEndOfFile(f);
        CloseHandle(f);
    }
    DWORD pid = 0;
    HANDLE process = Start(exe, L"", &pid);
    ASSERT_TRUE(process);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 40000)) << Ops(dir);
    EXPECT_EQ(999u, CloseLauncher(process, pid));
    auto exists = [&](const std::wstring& name) { return GetFileAttributesW((logs + name).c_str()) != INVALID_FILE_ATTRIBUTES; };
    // 256 MiB less this run's 72 MiB leaves room for the newest old log alone.
    EXPECT_FALSE(exists(old[0]));
    EXPECT_FALSE(exists(old[1]));
    EXPECT_FALSE(exists(old[2]));
    EXPECT_TRUE(exists(old[3]));
    EXPECT_TRUE(exists(L"notes.txt"));
    EXPECT_TRUE(exists(L"dump"));
    EXPECT_TRUE(Contains(ReadLauncherLog(dir), "[launcher app] log folder: removed 3 old logs")) << ReadLauncherLog(dir);
}

// The web-account channels' login page is a proper file address: a "#" or "%" in the install
// folder (a fragment and an escape in an address) still opens the page beside the launcher.
TEST(LauncherStartup, WebLoginPageOpensFromAFolderWithHashAndPercent) {
    for (const char* opId : {"3281", "3501", "3503"}) {
        SCOPED_TRACE(opId);
        const std::wstring dir = Scratch() + L"web #1 100%41 " + Widen(opId) + L"\\";
        InstallOptions opt;
        opt.initJson = std::string("{\"op_id\":\"") + opId + "\"}";
        std::wstring exe = MakeInstall(dir, opt);
        CopyInto(BinDir() + L"doubles\\browserSource\\ruzeBrowserDll.dll",
                 dir + L"browserSource\\ruzeBrowserDll.dll");
        WriteText(dir + L"res\\html\\login.html", "<html></html>");
        // The page quits once it is open: the run ends without a login.
        SetEnvironmentVariableW(L"QV_RUZE_SCENARIO", L"quit");
        RunResult r = harness::Run(exe, L"", 60000);
        SetEnvironmentVariableW(L"QV_RUZE_SCENARIO", nullptr);
        const std::string calls = ReadText(dir + L"browserSource\\ruze_calls.txt");
        EXPECT_TRUE(Contains(calls, "OpenPage file:///")) << calls;
        EXPECT_TRUE(Contains(calls, "/web%20%231%20100%2541%20" + std::string(opId) + "/res/html/login.html"))
            << calls;
        EXPECT_FALSE(Contains(calls, "page missing")) << calls;
        EXPECT_TRUE(r.dialogs.empty()) << "no start-up failure";
        EXPECT_NE(151u, r.exitCode);
    }
}

// An upload archive that a crash left in the game's log folder is removed when the launcher starts
// again, also in the folder of an upload whose process has gone; the archive of an upload that
// still runs in another process, and other files, stay.
TEST(LauncherStartup, AnUploadArchiveLeftBehindIsRemovedAtTheNextStart) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    std::string init = kInit;
    init.insert(init.size() - 1, ",\"game_dump_dir\":\"logs\"");
    opt.initJson = init;
    opt.channelJson = "{\"no_launch\":true}";
    std::wstring exe = MakeInstall(dir, opt);
    // A process that has ended; its handle, kept open, keeps its id from naming another one.
    CopyInto(BinDir() + L"doubles\\yvDorma.exe", dir + L"gone\\yvDorma.exe");
    DWORD gonePid = 0;
    HANDLE gone = Start(dir + L"gone\\yvDorma.exe", L"", &gonePid);
    ASSERT_TRUE(gone);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(gone, 20000));
    const std::wstring goneFolder = dir + L"logs\\Logs_20260101120000_" + std::to_wstring(gonePid);
    const std::wstring runningFolder = dir + L"logs\\Logs_20260101120000_" + std::to_wstring(GetCurrentProcessId());
    WriteText(dir + L"logs\\Logs_20260101120000.zip", "PK left behind");
    WriteText(goneFolder + L"\\Logs_20260101120000.zip", "PK left behind by a process that has gone");
    WriteText(runningFolder + L"\\Logs_20260101120000.zip", "PK of an upload that still runs");
    WriteText(dir + L"logs\\Logs_notes.zip", "not an upload archive");
    WriteText(dir + L"logs\\game.log", "log");
    DWORD pid = 0;
    HANDLE first = Start(exe, L"", &pid);
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((dir + L"logs\\Logs_20260101120000.zip").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(goneFolder.c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((runningFolder + L"\\Logs_20260101120000.zip").c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((dir + L"logs\\Logs_notes.zip").c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((dir + L"logs\\game.log").c_str()));
    EXPECT_EQ(999u, CloseLauncher(first, pid));
    CloseHandle(gone);
}

TEST(LauncherStartup, LanguageSwitchInOneProcessReachesAnotherProcessWindows) {
    std::wstring dirA = Scratch() + L"a\\";
    std::wstring dirB = Scratch().substr(0) + L"b\\";
    InstallOptions a;
    a.initJson = kInit;
    a.channelJson = "{\"no_launch\":true}";
    a.eventJson = "{\"sguid\":\"lang-a\"}";
    std::wstring exeA = MakeInstall(dirA, a);
    DWORD pidA = 0;
    HANDLE procA = Start(exeA, L"", &pidA);
    ASSERT_TRUE(WaitForFileText(dirA + L"test_channel_ops.txt", "OnAction", 20000));

    InstallOptions b = a;
    b.eventJson = "{\"sguid\":\"lang-b\"}";
    b.channelJson = "{\"no_launch\":true,\"language\":\"fr\"}";
    std::wstring exeB = MakeInstall(dirB, b);
    DWORD pidB = 0;
    HANDLE procB = Start(exeB, L"", &pidB);
    // The channel asks three times and records each answer; the last line ends its asking.
    ASSERT_TRUE(WaitForFileText(dirB + L"test_channel_ops.txt", "SetLanguage unlisted ", 20000)) << Ops(dirB);
    EXPECT_TRUE(Contains(Ops(dirB), "SetLanguage 1\nSetLanguage same 0\nSetLanguage unlisted 0")) << Ops(dirB);
    EXPECT_TRUE(WaitForFileText(dirA + L"test_channel_ops.txt", "LanguageChanged", 10000));
    EXPECT_TRUE(Contains(ReadText(dirB + L"hardConfig.ini"), "lang_name=fr"));
    // Any broadcast of the refused asks was posted before the last answer was recorded: a message
    // posted to the first window now comes after it, so once that one is seen, all were.
    HWND wndA = FindLauncherWindow(pidA);
    ASSERT_TRUE(wndA);
    ASSERT_FALSE(Contains(Ops(dirA), "Activate")) << Ops(dirA);
    PostMessageW(wndA, LauncherWndMsg::Activate, 0, 0);
    ASSERT_TRUE(WaitForFileText(dirA + L"test_channel_ops.txt", "Activate", 10000)) << Ops(dirA);
    std::string opsA = Ops(dirA);
    size_t first = opsA.find("LanguageChanged");
    EXPECT_EQ(std::string::npos, opsA.find("LanguageChanged", first + 1)) << "announced once: " << opsA;
    CloseLauncher(procB, pidB);
    CloseLauncher(procA, pidA);
}

TEST(LauncherStartup, LanguageComesFromTheSettingEvenOutsideTheList) {
    const struct {
        const char* setting;
        const char* expected;
    } cases[] = {
        {"fr", "Language fr fr-FR\n"}, {"de", "Language de \n"},  // not in the list: kept, with no web locale
    };
    for (const auto& c : cases) {
        std::wstring dir = Scratch() + Widen(c.setting) + L"\\";
        InstallOptions opt;
        opt.initJson = kInit;
        opt.channelJson = "{\"no_launch\":true}";
        opt.eventJson = std::string("{\"sguid\":\"lang-setting-") + c.setting + "\"}";
        std::wstring exe = MakeInstall(dir, opt);
        WriteText(dir + L"hardConfig.ini", std::string("[General]\r\nlang_name=") + c.setting + "\r\n");
        DWORD pid = 0;
        HANDLE process = Start(exe, L"", &pid);
        ASSERT_TRUE(process);
        // The channel records the language right after OnAction: wait for that line, not OnAction.
        EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "Language ", 40000));
        EXPECT_TRUE(Contains(Ops(dir), c.expected)) << c.setting << ": " << Ops(dir);
        CloseLauncher(process, pid);
    }
}

TEST(LauncherRoad, ReadyStartsTheGameDispatchesItsMessagesAndEndsWithZero) {
    std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    std::wstring exe = MakeInstall(dir, opt);
    RunResult r = harness::Run(exe, L"", 60000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    std::string ops = Ops(dir);
    EXPECT_TRUE(Contains(ops, "StartGame")) << ops;
    EXPECT_TRUE(Contains(ops, "OnChannelNotify")) << ops;
    EXPECT_TRUE(Contains(ops, "OnGameVerified\nShowLauncher 0")) << ops;
    EXPECT_TRUE(Contains(ops, "OnGameLogUpload 0\nOnRevGameClosed")) << ops;
    std::string log = ReadLauncherLog(dir);
    EXPECT_TRUE(Contains(log, "[vordic] game start success.")) << log;
    EXPECT_TRUE(Contains(log, "[glauncher] after msgloop 0.")) << log;
    // Once, near the start: channels share their log tags, this line says which one runs.
    EXPECT_EQ(log.find("[channel context] op_id qvtest: channel TestChannelState."),
              log.rfind("[channel context] op_id qvtest: channel TestChannelState."));
    EXPECT_LT(log.find("[channel context] op_id qvtest: channel TestChannelState."), log.find("[vordic]")) << log;

    std::string params = ReadText(dir + L"vordic_params.json");
    ASSERT_FALSE(params.empty());
    EXPECT_EQ('\n', params.back()) << "one line feed at the end";
    EXPECT_EQ(std::string::npos, params.find(' ')) << "compact";
    EXPECT_TRUE(Contains(params, "\"account_system_id\":\"acc\",\"anti_addict_url\":"))
        << "sorted keys: " << params;
    EXPECT_TRUE(Contains(params, "\"op_id\":\"qvtest\"")) << params;
    EXPECT_TRUE(Contains(params, "\"user_id\":\"tester\"")) << params;
    // The game got the same text on its input.
    EXPECT_TRUE(Contains(ReadText(dir + L"game\\demo_game_log.txt"),
                         "params=" + params.substr(0, params.size() - 1)));
}

// A game core that is missing, does not load, lacks an export, never returns from its start or
// starts no process ends the start with 152, and the log says which of them it was: it once ended
// at the update's last line, and a start that never returned froze the window for ever. (The window
// is hidden, so no notice waits: the run controller's test presses the notice of a shown window.)
TEST(LauncherRoad, AGameCoreThatCannotBeUsedNamesItsCauseAndEndsWith152) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(0u, GetSystemDirectoryW(system, MAX_PATH));
    const struct {
        const char* what;
        std::wstring replacement;  // empty: no vordic.dll; "-": bytes that are no library; "=": the double
        const wchar_t* besideCore;  // a mode file of the double, or null
        std::string line;
    } cases[] = {
        {"missing", L"", nullptr, "vordic.dll is missing."},
        {"no library", L"-", nullptr, "vordic.dll could not be loaded: error 193 (not a library of this program's kind"},
        {"another library", std::wstring(system) + L"\\version.dll", nullptr,
         "vordic.dll lacks the export start, stop, postEvent: not used."},
        {"a start that never returns", L"=", L"vordic_start_hangs.txt",
         "'s start did not return within 20000 ms (asked to start "},
        {"no process started (a blocked program)", L"=", L"vordic_start_no_process.txt",
         " returned no process for "},
        // The game core kept no handle of a game that died in its start: its id names no process.
        {"the id of a game that died in its start", L"=", L"vordic_start_dead_id.txt",
         ", which cannot be held or has already ended, and no process of "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring dir = Scratch();
        InstallOptions opt = GameInstall();
        opt.customJson = "{\"wnd_visible\":0}";
        std::wstring exe = MakeInstall(dir, opt);
        if (c.replacement != L"=") {
            ASSERT_TRUE(DeleteFileW((dir + L"vordic.dll").c_str()));
        }
        if (c.replacement == L"-") {
            WriteText(dir + L"vordic.dll", std::string("MZ this is no library\r\n") + std::string(4096, 'x'));
        } else if (!c.replacement.empty() && c.replacement != L"=") {
            ASSERT_TRUE(CopyInto(c.replacement, dir + L"vordic.dll"));
        }
        if (c.besideCore) WriteText(dir + c.besideCore, "1");
        RunResult r = harness::Run(exe, L"", 60000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(152u, r.exitCode);
        const std::string log = ReadLauncherLog(dir);
        const size_t cause = log.find(c.line);
        const size_t end = log.find("[channel context] the game could not be started: exit code 152.");
        ASSERT_NE(std::string::npos, cause) << log;
        ASSERT_NE(std::string::npos, end) << log;
        const size_t tag = log.rfind("[vordic] the game core", cause);
        ASSERT_NE(std::string::npos, tag) << log;
        EXPECT_EQ(std::string::npos, log.substr(tag, cause - tag).find('\n')) << "one line: " << log;
        EXPECT_LT(cause, end) << log;
        EXPECT_LT(end, log.find("[channel context] Action game failed.")) << log;
        EXPECT_TRUE(Contains(log, "[glauncher] after msgloop 152.")) << log;
    }
}

// A game core whose start returns an id that names no process of the game, while the game runs:
// the game is found by its program file and followed to its end, which ends the run (it once left
// the launcher hidden, with no watch and no bound, for ever).
TEST(LauncherRoad, AGameCoreThatReturnsAWrongIdHasItsGameFollowedByItsProgram) {
    std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    opt.gameScript = "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\nsleep 1000\nquit 0\n";
    std::wstring exe = MakeInstall(dir, opt);
    WriteText(dir + L"vordic_start_wrong_id.txt", "1");
    RunResult r = harness::Run(exe, L"", 60000);
    EXPECT_FALSE(r.timedOut) << "the launcher outlived a game it could not hold by its id: " << ReadLauncherLog(dir);
    EXPECT_EQ(0u, r.exitCode);
    const std::string gameLog = ReadText(dir + L"game\\demo_game_log.txt");
    const size_t at = gameLog.find("start pid=");
    ASSERT_NE(std::string::npos, at) << gameLog;
    const std::string game = std::to_string(strtoul(gameLog.c_str() + at + 10, nullptr, 10));
    const std::string log = ReadLauncherLog(dir);
    EXPECT_TRUE(Contains(log, "[vordic] the game's process 2147483632 cannot be held; watching the processes of its "
                              "program " + Narrow(dir) + "game\\demo_game.exe: " + game + ".")) << log;
    EXPECT_TRUE(Contains(log, "[vordic] game start success.")) << "its window was found: " << log;
    EXPECT_TRUE(Contains(log, "[channel context] the game ended without its close message (409)")) << log;
}

TEST(LauncherRoad, ShippedWindowStartsTheRoadOnceTheChannelIsReady) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    opt.initJson = std::string(kInit).replace(std::string(kInit).find("\"qvtest\""), 8, "\"566\"");
    opt.channelJson = "{\"need_update\":false,\"no_launch\":true}";
    opt.withGame = true;
    std::wstring exe = MakeInstall(dir, opt);
    DWORD pid = 0;
    HANDLE process = Start(exe, L"", &pid);
    ASSERT_TRUE(process);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000));
    // The channel's action comes before its window is made.
    HWND wnd = WaitForLauncherWindow(pid, L"GameHallOstraLauncherWnd");
    ASSERT_NE(nullptr, wnd) << "the op_id's own launcher window";
    Sleep(500);
    EXPECT_FALSE(Contains(Ops(dir), "StartGame")) << "nothing starts before the channel is ready";
    // The channel's partner answered: the window's wait timer hands the run to the core.
    PostMessageW(wnd, 0x506, 1, 0);  // connect result: connected
    PostMessageW(wnd, 0x508, 0, 0);  // start the wait timer
    RunResult r = Wait(process, pid, 60000);
    CloseHandle(process);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    std::string ops = Ops(dir);
    EXPECT_TRUE(Contains(ops, "StartGame")) << ops;
    EXPECT_TRUE(Contains(ops, "OnGameLogUpload 0\nOnRevGameClosed")) << ops;
    EXPECT_TRUE(Contains(ReadText(dir + L"vordic_params.json"), "\"op_id\":\"566\""))
        << "the game got the run";
}

// A game that crashes or is killed sends no close message: its end still ends the hidden launcher
// within seconds, as that message would have, and the next start is not refused.
TEST(LauncherRoad, AGameKilledAfterItsStartEndsTheLauncherAndTheNextStartRuns) {
    std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    // The game is verified (the launcher hides), then runs until it is killed.
    opt.gameScript = "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\nwait_file never_there 300000\n";
    std::wstring exe = MakeInstall(dir, opt);
    DWORD pid = 0;
    HANDLE launcher = Start(exe, L"", &pid);
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "ShowLauncher 0", 60000)) << Ops(dir);
    const std::string gameLog = ReadText(dir + L"game\\demo_game_log.txt");
    const size_t at = gameLog.find("start pid=");
    ASSERT_NE(std::string::npos, at) << gameLog;
    HANDLE game = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                              static_cast<DWORD>(strtoul(gameLog.c_str() + at + 10, nullptr, 10)));
    ASSERT_TRUE(game);
    ASSERT_TRUE(TerminateProcess(game, 0xC0000005));
    CloseHandle(game);

    RunResult r = Wait(launcher, pid, 30000);
    CloseHandle(launcher);
    EXPECT_FALSE(r.timedOut) << "the launcher outlived its game: " << Ops(dir);
    EXPECT_EQ(0u, r.exitCode) << "the end of the game's close message";
    EXPECT_TRUE(Contains(Ops(dir), "OnGameLogUpload 0\nOnRevGameClosed")) << Ops(dir);
    const std::string log = ReadLauncherLog(dir);
    EXPECT_TRUE(Contains(log, "[channel context] the game ended without its close message (409)")) << log;

    DeleteFileW((dir + L"test_channel_ops.txt").c_str());
    WriteText(dir + L"res\\data\\test_channel.json", "{\"no_launch\":true}");
    DWORD nextPid = 0;
    HANDLE next = Start(exe, L"", &nextPid);
    ASSERT_TRUE(next);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000)) << "the next start was refused";
    EXPECT_EQ(999u, CloseLauncher(next, nextPid));
}

// The window thread is held (a partner library that never returns) when the game ends: the run
// still ends, with the game's code, a line that says why and the log's end, and the next start is
// not refused.
TEST(LauncherRoad, AWindowThreadHeldAfterTheGameEndedStillEndsTheRun) {
    std::wstring dir = Scratch();
    InstallOptions opt;
    opt.initJson = kInit;
    opt.channelJson = "{\"need_update\":false,\"hold_after_verified\":true}";
    opt.withGame = true;
    opt.gameScript = "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\nsleep 1000\nquit 0\n";
    std::wstring exe = MakeInstall(dir, opt);
    DWORD pid = 0;
    HANDLE launcher = Start(exe, L"", &pid);
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "Holding", 60000)) << Ops(dir);
    RunResult r = Wait(launcher, pid, 90000);
    CloseHandle(launcher);
    EXPECT_FALSE(r.timedOut) << "a held window thread kept the launcher: " << Ops(dir);
    EXPECT_EQ(0u, r.exitCode);
    const std::string log = ReadLauncherLog(dir);
    EXPECT_TRUE(Contains(log, "[run end] the game ended")) << log;
    EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;

    DeleteFileW((dir + L"test_channel_ops.txt").c_str());
    WriteText(dir + L"res\\data\\test_channel.json", "{\"no_launch\":true}");
    DWORD nextPid = 0;
    HANDLE next = Start(exe, L"", &nextPid);
    ASSERT_TRUE(next);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000)) << "the next start was refused";
    EXPECT_EQ(999u, CloseLauncher(next, nextPid));
}

// A game whose first process is not its last: a bootstrapper that starts the real game and ends at
// once, and a game that restarts itself. The launcher stays past the first process's end, serves
// the real game's page request, and ends with the real game.
TEST(LauncherRoad, AGameWhoseFirstProcessIsNotItsLastKeepsTheLauncherUntilItsLastEnds) {
    // The real game: verified (the launcher hides); asks for a page and ends, without its close
    // message, each when the test says so.
    const std::string realGame =
        "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\nwait_file page 120000\n"
        "send {\"cmd\":263,\"params\":\"https://pay.example/order\",\"open_mode\":1}\nwait_file end 120000\nquit 0\n";
    const struct {
        const char* what;
        const char* firstScript;
    } cases[] = {
        {"a bootstrapper", "start_copy real_game.txt\nquit 0\n"},
        {"a game that restarts itself",
         "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\nstart_copy real_game.txt\nquit 0\n"},
    };
    auto pidAfter = [](const std::string& text, const std::string& key) {
        const size_t at = text.find(key);
        return at == std::string::npos ? std::string() : std::to_string(strtoul(text.c_str() + at + key.size(), nullptr, 10));
    };
    auto waitForLog = [](const std::wstring& dir, const std::string& text) {
        for (int i = 0; i < 300 && !Contains(ReadLauncherLog(dir), text); ++i) Sleep(100);
        return Contains(ReadLauncherLog(dir), text);
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring dir = Scratch() + L"first" + std::to_wstring(n++) + L"\\";
        InstallOptions opt = GameInstall();
        opt.gameScript = c.firstScript;
        std::wstring exe = MakeInstall(dir, opt);
        WriteText(dir + L"game\\real_game.txt", realGame);
        const std::wstring gameLogPath = dir + L"game\\demo_game_log.txt";
        DWORD pid = 0;
        HANDLE launcher = Start(exe, L"", &pid);
        ASSERT_TRUE(launcher);

        ASSERT_TRUE(WaitForFileText(gameLogPath, "start_copy pid=", 60000)) << ReadText(gameLogPath);
        const std::string gameLog = ReadText(gameLogPath);
        const std::string first = pidAfter(gameLog, "start pid="), real = pidAfter(gameLog, "start_copy pid=");
        ASSERT_TRUE(WaitForFileText(gameLogPath, "quit pid=" + first + "\n", 60000)) << ReadText(gameLogPath);
        // The launcher follows the game to the process its first one started...
        EXPECT_TRUE(waitForLog(dir, "[vordic] the game's process " + first + " ended (exit code 0); watching the processes it started: " + real + "."))
            << ReadLauncherLog(dir);
        // ... and does not end in the grace period after the first process (an absence: waited out).
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(launcher, 2 * 3000 + 1000))
            << "the launcher ended with the game's first process: " << ReadLauncherLog(dir);

        WriteText(dir + L"game\\page", "");
        EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OpenUrl https://pay.example/order 1", 30000))
            << "the real game's page request reached nobody: " << Ops(dir);
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(launcher, 0));

        WriteText(dir + L"game\\end", "");
        RunResult r = Wait(launcher, pid, 30000);
        CloseHandle(launcher);
        EXPECT_FALSE(r.timedOut) << "the launcher outlived the real game: " << Ops(dir);
        EXPECT_EQ(0u, r.exitCode);
        EXPECT_TRUE(Contains(ReadText(gameLogPath), "quit pid=" + real + "\n")) << "the real game ended first";
        EXPECT_TRUE(Contains(Ops(dir), "OnGameLogUpload 0\nOnRevGameClosed")) << Ops(dir);
        const std::string log = ReadLauncherLog(dir);
        EXPECT_TRUE(Contains(log, "[vordic] game start success.")) << "the real game's window was found: " << log;
        EXPECT_TRUE(Contains(log, "[channel context] the game ended without its close message (409)")) << log;
    }
}

// The game core hands the game's lines over on a thread of its own: a line the game wrote just
// before it crashed arrives after its last process has gone. It is the game's last word, not a
// sign that it lives on elsewhere: the hidden launcher ends as after the close message, and the
// next start is not refused. (The double hands the line over only once the game has ended.)
TEST(LauncherRoad, AGameThatSpeaksAsItDiesEndsTheLauncherAndTheNextStartRuns) {
    std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    opt.gameScript = "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\n"
                     "send {\"cmd\":288,\"type\":1,\"code\":7,\"msg\":\"dying\"}\nquit 3\n";
    std::wstring exe = MakeInstall(dir, opt);
    WriteText(dir + L"vordic_hold_until_end.txt", "\"cmd\":288");
    // Within seconds as the last word; a machine so loaded that the line came more than 2 s late
    // still ends, after 30 s without a sign of the game.
    RunResult r = harness::Run(exe, L"", 60000);
    EXPECT_FALSE(r.timedOut) << "the launcher outlived the game that spoke as it died: " << ReadLauncherLog(dir);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_TRUE(Contains(ReadText(dir + L"vordic_log.txt"), "handed over after the game's end: {\"cmd\":288"))
        << "the line came after the end";
    const std::string log = ReadLauncherLog(dir);
    EXPECT_TRUE(Contains(log, "[channel context] type:1,code:7,msg:dying")) << log;
    EXPECT_TRUE(Contains(log, "[channel context] the game ended without its close message (409)")) << log;
    EXPECT_TRUE(Contains(Ops(dir), "OnGameLogUpload 0\nOnRevGameClosed")) << Ops(dir);

    DeleteFileW((dir + L"test_channel_ops.txt").c_str());
    WriteText(dir + L"res\\data\\test_channel.json", "{\"no_launch\":true}");
    DWORD nextPid = 0;
    HANDLE next = Start(exe, L"", &nextPid);
    ASSERT_TRUE(next);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000)) << "the next start was refused";
    EXPECT_EQ(999u, CloseLauncher(next, nextPid));
}

// A game started through a short-lived in-between process: the first starts B and waits for it, B
// starts the real game C and ends, then the first ends. C's starter is gone before the first ends;
// the game's job still holds it, and the launcher stays until C ends.
TEST(LauncherRoad, AGameStartedThroughAShortLivedProcessKeepsTheLauncherUntilItEnds) {
    std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    opt.gameScript = "wait_job 20000\nrun_copy between.txt\nquit 0\n";
    std::wstring exe = MakeInstall(dir, opt);
    WriteText(dir + L"game\\between.txt", "start_copy real_game.txt\nquit 0\n");
    WriteText(dir + L"game\\real_game.txt",
              "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\nwait_file end 120000\nquit 0\n");
    const std::wstring gameLogPath = dir + L"game\\demo_game_log.txt";
    auto pidAfter = [](const std::string& text, const std::string& key) {
        const size_t at = text.find(key);
        return at == std::string::npos ? std::string() : std::to_string(strtoul(text.c_str() + at + key.size(), nullptr, 10));
    };
    DWORD pid = 0;
    HANDLE launcher = Start(exe, L"", &pid);
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(WaitForFileText(gameLogPath, "run_copy ended", 60000)) << ReadText(gameLogPath);
    const std::string gameLog = ReadText(gameLogPath);
    const std::string first = pidAfter(gameLog, "start pid=");
    // B's line: "start_copy pid=<C> real_game.txt".
    const size_t realAt = gameLog.find(" real_game.txt");
    const std::string real = realAt == std::string::npos
                                 ? std::string()
                                 : pidAfter(gameLog.substr(gameLog.rfind("start_copy pid=", realAt)), "start_copy pid=");
    EXPECT_TRUE(Contains(gameLog, "wait_job seen")) << gameLog;
    ASSERT_FALSE(real.empty()) << gameLog;
    ASSERT_TRUE(WaitForFileText(gameLogPath, "quit pid=" + first + "\n", 60000)) << ReadText(gameLogPath);
    // The launcher finds the real game in the job once the first process has ended...
    const std::string line = "[vordic] the game's process " + first + " ended (exit code 0); watching the processes of its job: " + real + ".";
    bool found = false;
    for (int i = 0; i < 300 && !(found = Contains(ReadLauncherLog(dir), line)); ++i) Sleep(100);
    EXPECT_TRUE(found) << ReadLauncherLog(dir);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(launcher, 0)) << "ended with the first process";

    // ... and ends with it.
    WriteText(dir + L"game\\end", "");
    RunResult r = Wait(launcher, pid, 30000);
    CloseHandle(launcher);
    EXPECT_FALSE(r.timedOut) << "the launcher outlived the real game: " << Ops(dir);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_TRUE(Contains(ReadText(gameLogPath), "quit pid=" + real + "\n")) << "the real game ended first";
    EXPECT_TRUE(Contains(ReadLauncherLog(dir), "[channel context] the game ended without its close message (409)"));
}

// What keeps the launcher once the game's first process has ended: the game, not what it leaves
// behind. A crash reporter, a browser it opened, a voice or overlay helper, with or without a
// window, runs from outside the game's folder and ends the run as the game's end would, with a line
// naming it; the real game a bootstrapper or a short-lived in-between process started from the
// game's folder still keeps the launcher until it ends. (Before, every process the game started
// kept the hidden launcher, and with it every later start, until it ended: for hours with a browser.)
struct LeftBehindRow {
    const char* name;
    const char* firstScript;
    const char* betweenScript;   // between.txt in the game's folder, or null
    const char* realGameScript;  // real_game.txt in the game's folder, or null: the first process starts the helper
    const wchar_t* helper;       // the helper's program, below the installation's folder
    const char* helperScript;
};

// Named by its row in the test's name, not by its bytes.
void PrintTo(const LeftBehindRow& row, std::ostream* os) { *os << row.name; }

class LauncherGameEnd : public ::testing::TestWithParam<LeftBehindRow> {};

const char kWindowedHelper[] = "window visible\nwait_file end 120000\nquit 0\n";
const char kWindowlessHelper[] = "wait_file end 120000\nquit 0\n";

TEST_P(LauncherGameEnd, WhatTheGameLeavesBehindKeepsNoRunAndTheRealGameDoes) {
    const LeftBehindRow& row = GetParam();
    const std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    opt.gameScript = row.firstScript;
    const std::wstring exe = MakeInstall(dir, opt);
    if (row.betweenScript) WriteText(dir + L"game\\between.txt", row.betweenScript);
    if (row.realGameScript) WriteText(dir + L"game\\real_game.txt", row.realGameScript);
    const std::wstring helper = dir + row.helper;
    const std::wstring helperFolder = helper.substr(0, helper.find_last_of(L'\\') + 1);
    const std::wstring helperName = helper.substr(helperFolder.size());
    ASSERT_TRUE(CopyInto(BinDir() + L"doubles\\demo_game.exe", helper));
    WriteText(helperFolder + helperName.substr(0, helperName.size() - 4) + L".txt", row.helperScript);
    const std::wstring gameLogPath = dir + L"game\\demo_game_log.txt";
    const std::wstring helperLogPath = helperFolder + L"demo_game_log.txt";
    auto pidAfter = [](const std::string& text, size_t from, const std::string& key) {
        const size_t at = text.find(key, from);
        return at == std::string::npos ? std::string()
                                       : std::to_string(strtoul(text.c_str() + at + key.size(), nullptr, 10));
    };

    DWORD pid = 0;
    HANDLE launcher = Start(exe, L"", &pid);
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(WaitForFileText(helperLogPath, "start pid=", 60000)) << ReadText(gameLogPath);
    const std::string helperPid = pidAfter(ReadText(helperLogPath), 0, "start pid=");
    std::string real;
    if (row.realGameScript) {
        // The copy that plays real_game.txt: "start_copy pid=<id> real_game.txt".
        const std::string gameLog = ReadText(gameLogPath);
        const size_t line = gameLog.find(" real_game.txt");
        ASSERT_NE(std::string::npos, line) << gameLog;
        real = pidAfter(gameLog, gameLog.rfind("start_copy pid=", line), "start_copy pid=");
        const std::string first = pidAfter(gameLog, 0, "start pid=");
        ASSERT_TRUE(WaitForFileText(gameLogPath, "quit pid=" + first + "\n", 60000)) << ReadText(gameLogPath);
        // The first process has gone and the helper runs: the real game still keeps the launcher...
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(launcher, 0)) << ReadLauncherLog(dir);
        WriteText(dir + L"game\\end", "");
    }

    // ... until it ends; the helper, still running, does not.
    RunResult r = Wait(launcher, pid, 30000);
    CloseHandle(launcher);
    const std::string helperLog = ReadText(helperLogPath);
    WriteText(helperFolder + L"end", "");
    EXPECT_FALSE(r.timedOut) << "the launcher waited for what the game left behind: " << ReadLauncherLog(dir);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_FALSE(Contains(helperLog, "quit pid=")) << "the helper ran past the launcher's end: " << helperLog;
    EXPECT_TRUE(Contains(Ops(dir), "OnGameLogUpload 0\nOnRevGameClosed")) << Ops(dir);
    const std::string log = ReadLauncherLog(dir);
    EXPECT_TRUE(Contains(log, "[channel context] the game ended without its close message (409)")) << log;
    EXPECT_TRUE(Contains(log, "[vordic] the game left processes that are not the game running; the run does not "
                              "wait for them: " + helperPid + " (")) << log;
    EXPECT_TRUE(Contains(log, Narrow(helperName) + ").")) << "the line names the helper's program: " << log;
    if (!real.empty()) {
        EXPECT_TRUE(Contains(log, "[vordic] the game's process " + real + " ended (exit code 0)")) << log;
    }

    DeleteFileW((dir + L"test_channel_ops.txt").c_str());
    WriteText(dir + L"res\\data\\test_channel.json", "{\"no_launch\":true}");
    DWORD nextPid = 0;
    HANDLE next = Start(exe, L"", &nextPid);
    ASSERT_TRUE(next);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000)) << "the next start was refused";
    EXPECT_EQ(999u, CloseLauncher(next, nextPid));
    EXPECT_TRUE(WaitForFileText(helperLogPath, "quit pid=", 20000)) << "the helper was let go";
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, LauncherGameEnd,
    ::testing::Values(
        // The game crashes (exit code 3) and leaves its crash reporter asking "Send report?".
        LeftBehindRow{"ACrashReporterWithAWindow",
                      "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\n"
                      "start_program ..\\reporter\\reporter.exe reporter.txt\nquit 3\n",
                      nullptr, nullptr, L"reporter\\reporter.exe", kWindowedHelper},
        LeftBehindRow{"AnOverlayHelperWithoutAWindow",
                      "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\n"
                      "start_program ..\\overlay\\overlay.exe overlay.txt\nquit 0\n",
                      nullptr, nullptr, L"overlay\\overlay.exe", kWindowlessHelper},
        // The browser's folder begins with the game folder's name: beside it, not in it.
        LeftBehindRow{"ABootstrappersRealGameThatOpenedABrowser", "start_copy real_game.txt\nquit 0\n", nullptr,
                      "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\n"
                      "start_program ..\\game2\\browser.exe browser.txt\nwait_file end 120000\nquit 0\n",
                      L"game2\\browser.exe", kWindowedHelper},
        LeftBehindRow{"AChainThroughAShortLivedProcessWhoseGameStartedAVoiceHelper",
                      "wait_job 20000\nrun_copy between.txt\nquit 0\n", "start_copy real_game.txt\nquit 0\n",
                      "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\n"
                      "start_program ..\\voice\\voice.exe voice.txt\nwait_file end 120000\nquit 0\n",
                      L"voice\\voice.exe", kWindowlessHelper}),
    [](const ::testing::TestParamInfo<LeftBehindRow>& info) { return std::string(info.param.name); });

// A failure the game reported (a kick, a failed verification) is the run's code also after the
// game's end, with or without its close message, whose own code is 0; the first failure counts,
// and each has its line. (Before, the end's 0 replaced it and no line named it.)
struct ReportedFailureRow {
    const char* name;
    const char* messages;  // the game's lines after its window, each followed by a pause
    bool closeMessage;     // the game ends with 409, else it just ends
    DWORD exitCode;
    std::vector<const char*> lines;
};

void PrintTo(const ReportedFailureRow& row, std::ostream* os) { *os << row.name; }

class LauncherReportedFailure : public ::testing::TestWithParam<ReportedFailureRow> {};

TEST_P(LauncherReportedFailure, EndsTheRunWithItsCodeAfterTheGamesEnd) {
    const ReportedFailureRow& row = GetParam();
    const std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    opt.gameScript = std::string("window visible\nsleep 300\n") + row.messages +
                     (row.closeMessage ? "send {\"cmd\":409}\nsleep 300\n" : "") + "quit 0\n";
    const std::wstring exe = MakeInstall(dir, opt);
    RunResult r = harness::Run(exe, L"", 60000);
    EXPECT_FALSE(r.timedOut) << ReadLauncherLog(dir);
    EXPECT_EQ(row.exitCode, r.exitCode);
    const std::string ops = Ops(dir);
    EXPECT_TRUE(Contains(ops, "OnRevKickedOut")) << "the channel's notice: " << ops;
    EXPECT_TRUE(Contains(ops, "OnGameLogUpload 0\nOnRevGameClosed")) << "the end of the game's close: " << ops;
    const std::string log = ReadLauncherLog(dir);
    for (const char* line : row.lines) EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
    EXPECT_TRUE(Contains(log, "[channel context] the game ended after it reported a failure: exit code " +
                                  std::to_string(row.exitCode) + "."))
        << log;
    EXPECT_TRUE(Contains(log, "[glauncher] after msgloop " + std::to_string(row.exitCode) + ".")) << log;
}

const char kKickedLine[] = "[channel context] the game reported that the player was kicked out (289).";
const char kVerifyFailedLine[] = "[channel context] the game reported that its verification failed (259, code 3).";

INSTANTIATE_TEST_SUITE_P(
    GameReports, LauncherReportedFailure,
    ::testing::Values(
        ReportedFailureRow{"KickedOutThenClosed", "send {\"cmd\":289}\nsleep 300\n", true, 156, {kKickedLine}},
        ReportedFailureRow{"KickedOutThenEnded", "send {\"cmd\":289}\nsleep 300\n", false, 156, {kKickedLine}},
        ReportedFailureRow{"VerificationFailedThenClosed", "send {\"cmd\":259,\"code\":3}\nsleep 300\n", true, 155,
                           {kVerifyFailedLine}},
        ReportedFailureRow{"VerificationFailedThenEnded", "send {\"cmd\":259,\"code\":3}\nsleep 300\n", false, 155,
                           {kVerifyFailedLine}},
        ReportedFailureRow{"VerificationFailedThenKickedOutThenEnded",
                           "send {\"cmd\":259,\"code\":3}\nsleep 300\nsend {\"cmd\":289}\nsleep 300\n", false, 155,
                           {kVerifyFailedLine, kKickedLine}}),
    [](const ::testing::TestParamInfo<ReportedFailureRow>& info) { return std::string(info.param.name); });

namespace {

// True once the launcher's log says the run's end waits for the answer to its restart notice (60 s
// at most).
bool WaitForEndHeldByNotice(const std::wstring& dir) {
    for (ULONGLONG since = GetTickCount64(); GetTickCount64() - since < 60000; Sleep(50))
        if (Contains(ReadLauncherLog(dir),
                     "[laun app] the run's end waits for the player's answer to the restart notice shown."))
            return true;
    return false;
}

// Starts a game install of the test channel with these options and game script in dir, and waits
// for the run's end to be held by the kick's restart notice. The launcher's handle (null when it
// did not start).
HANDLE StartRunHeldByKickNotice(const std::wstring& dir, const std::string& channelJson, const std::string& gameScript,
                                DWORD* pid) {
    InstallOptions opt = GameInstall();
    opt.channelJson = channelJson;
    opt.gameScript = gameScript;
    HANDLE launcher = Start(MakeInstall(dir, opt), L"", pid);
    if (launcher) {
        EXPECT_TRUE(WaitForEndHeldByNotice(dir)) << ReadLauncherLog(dir);
    }
    return launcher;
}

// The player answers the kick's restart notice (its close): the run ends with the kick's code, the
// channel has the answer, and the log its end. Closes the launcher's handle.
void ExpectTheAnswerEndsTheKickedRun(HANDLE launcher, DWORD pid, HWND notice, const std::wstring& dir) {
    PostMessageW(notice, WM_CLOSE, 0, 0);
    RunResult r = Wait(launcher, pid, 30000);
    CloseHandle(launcher);
    EXPECT_FALSE(r.timedOut) << ReadLauncherLog(dir);
    EXPECT_EQ(156u, r.exitCode);
    EXPECT_TRUE(Contains(Ops(dir), "KickNoticeAnswered")) << Ops(dir);
    EXPECT_TRUE(Contains(ReadLauncherLog(dir), "--------------- END ------------"));
}

}  // namespace

// A kick's restart notice shown before the game ends stays through the game's end, with or without
// its close message: the player reads it, and the run ends at the answer with the kick's code. (The
// end once closed it with the launcher window at once.)
TEST(LauncherRoad, AKicksRestartNoticeOutlivesTheGamesEndUntilThePlayerAnswers) {
    const struct {
        const char* what;
        const char* end;
    } cases[] = {
        {"the game closes (409)", "send {\"cmd\":409}\nsleep 300\nquit 0\n"},
        {"the game just ends", "quit 0\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring dir = Scratch() + L"kick" + std::to_wstring(n++) + L"\\";
        DWORD pid = 0;
        HANDLE launcher = StartRunHeldByKickNotice(
            dir, "{\"need_update\":false,\"kick_notice\":true}",
            std::string("window visible\nsleep 300\nsend {\"cmd\":289}\nsleep 500\n") + c.end, &pid);
        ASSERT_TRUE(launcher);
        HWND notice = FindLauncherWindow(pid, L"MsgBoxWnd");
        ASSERT_NE(nullptr, notice) << "the notice is gone: " << ReadLauncherLog(dir);
        EXPECT_TRUE(IsWindowVisible(notice));
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(launcher, 0)) << "the launcher waits for the answer";
        EXPECT_FALSE(Contains(Ops(dir), "KickNoticeAnswered"));

        ExpectTheAnswerEndsTheKickedRun(launcher, pid, notice, dir);
    }
}

// A kick's restart notice over the game's window goes with that window when the game ends, after the
// run's end began to wait for its answer: the run then ends as the answer would, with the kick's code
// and a line, also when that answer leaves the end to the game's. (Nothing ended it: the hidden
// launcher stayed for ever and held the next start.)
TEST(LauncherRoad, AKicksRestartNoticeGoneWithTheGamesWindowEndsTheRunAsItsAnswerWould) {
    const struct {
        const char* kick;
        DWORD code;
        const char* answer;  // what the channel's answer does besides
    } cases[] = {
        {"{\"cmd\":289}", 156, ""},
        {"{\"cmd\":259,\"code\":7}", 155, ""},
        {"{\"cmd\":289}", 156, ",\"kick_answer_leaves_end_to_game\":true"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kick) + c.answer);
        const std::wstring dir = Scratch() + L"kickgone" + std::to_wstring(n++) + L"\\";
        DWORD pid = 0;
        HANDLE launcher = StartRunHeldByKickNotice(
            dir,
            std::string("{\"need_update\":false,\"kick_notice\":true,\"kick_notice_over_game\":true") + c.answer + "}",
            std::string("window visible\nsleep 300\nsend ") + c.kick + "\nsleep 500\nquit 0\n", &pid);
        ASSERT_TRUE(launcher);
        HWND notice = FindLauncherWindow(pid, L"MsgBoxWnd");
        HWND game = FindLauncherWindow(pid, L"GameWindowStandIn");
        ASSERT_NE(nullptr, notice) << ReadLauncherLog(dir);
        ASSERT_NE(nullptr, game) << ReadLauncherLog(dir);
        EXPECT_EQ(game, GetWindow(notice, GW_OWNER));

        PostMessageW(game, WM_CLOSE, 0, 0);
        RunResult r = Wait(launcher, pid, 30000);
        CloseHandle(launcher);
        EXPECT_FALSE(r.timedOut) << "the launcher stayed after its notice went: " << ReadLauncherLog(dir);
        EXPECT_EQ(c.code, r.exitCode);
        const std::string log = ReadLauncherLog(dir);
        EXPECT_TRUE(Contains(log, "[laun app] the restart notice went without an answer (its window ended): the run "
                                  "ends as its answer would."))
            << log;
        EXPECT_TRUE(Contains(Ops(dir), "KickNoticeAnswered")) << Ops(dir);
        EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;
    }
}

namespace {
// True once the window is visible and not minimised (10 s at most).
bool WaitUntilInSight(HWND wnd) {
    for (ULONGLONG since = GetTickCount64(); GetTickCount64() - since < 10000; Sleep(50))
        if (IsWindowVisible(wnd) && !IsIconic(wnd)) return true;
    return false;
}

// Minimises a window as the player does with its title bar's button: the window's family is
// active (the window, or a window it owns: a click on a window whose owned notice was last active
// activates the notice), and the system then hides the windows it owns with it.
void MinimiseAsThePlayerDoes(HWND wnd) {
    auto familyActive = [wnd] {
        HWND front = GetForegroundWindow();
        return front == wnd || (front && GetWindow(front, GW_OWNER) == wnd);
    };
    for (ULONGLONG since = GetTickCount64(); !familyActive() && GetTickCount64() - since < 10000; Sleep(50))
        SetForegroundWindow(wnd);
    EXPECT_TRUE(familyActive()) << "in front: " << GetForegroundWindow();
    DWORD_PTR result = 0;
    EXPECT_NE(0, SendMessageTimeoutW(wnd, WM_SYSCOMMAND, SC_MINIMIZE, 0, SMTO_NORMAL, 10000, &result));
    EXPECT_TRUE(IsIconic(wnd));
}
}  // namespace

// A kick's restart notice over the game's window is hidden with that window when the player
// minimises it. Once the run's end waits for its answer, the notice stays where the player sees it,
// whether the game was minimised before its end or while the end waits, and the run ends at the
// answer with the kick's code. (The end once waited for a notice nobody could see: the hidden
// launcher stayed while the game's minimised window lasted, and every later start was refused.)
TEST(LauncherRoad, ARestartNoticeTheRunsEndWaitsForStaysInSightWhenTheGameIsMinimised) {
    const char kOverGame[] = "{\"need_update\":false,\"kick_notice\":true,\"kick_notice_over_game\":true}";
    for (const bool beforeTheEnd : {true, false}) {
        SCOPED_TRACE(beforeTheEnd ? "minimised before the game's end" : "minimised while the end waits");
        const std::wstring dir = Scratch() + (beforeTheEnd ? L"before\\" : L"while\\");
        DWORD pid = 0;
        HANDLE launcher = nullptr;
        HWND notice = nullptr;
        HWND game = nullptr;
        auto findWindows = [&] {
            for (ULONGLONG since = GetTickCount64(); !notice && GetTickCount64() - since < 60000; Sleep(50))
                notice = FindLauncherWindow(pid, L"MsgBoxWnd");
            game = FindLauncherWindow(pid, L"GameWindowStandIn");
        };
        if (beforeTheEnd) {
            // The game is minimised with the notice over it, and then ends (its 409).
            InstallOptions opt = GameInstall();
            opt.channelJson = kOverGame;
            opt.gameScript = "window visible\nsleep 300\nsend {\"cmd\":289}\nwait_file minimised 60000\n"
                             "send {\"cmd\":409}\nsleep 300\nquit 0\n";
            launcher = Start(MakeInstall(dir, opt), L"", &pid);
            ASSERT_TRUE(launcher);
            findWindows();
            ASSERT_NE(nullptr, notice) << ReadLauncherLog(dir);
            ASSERT_NE(nullptr, game) << ReadLauncherLog(dir);
            MinimiseAsThePlayerDoes(game);
            EXPECT_FALSE(IsWindowVisible(notice)) << "the notice goes with the minimised game";
            WriteText(dir + L"game\\minimised", "1");
            EXPECT_TRUE(WaitForEndHeldByNotice(dir)) << ReadLauncherLog(dir);
        } else {
            launcher = StartRunHeldByKickNotice(
                dir, kOverGame, "window visible\nsleep 300\nsend {\"cmd\":289}\nsleep 500\nsend {\"cmd\":409}\n"
                                "sleep 300\nquit 0\n", &pid);
            ASSERT_TRUE(launcher);
            findWindows();
            ASSERT_NE(nullptr, notice) << ReadLauncherLog(dir);
            ASSERT_NE(nullptr, game) << ReadLauncherLog(dir);
            MinimiseAsThePlayerDoes(game);
        }
        EXPECT_TRUE(WaitUntilInSight(notice)) << "the end waits for a notice the player cannot see: "
                                              << ReadLauncherLog(dir);
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(launcher, 0)) << "the launcher waits for the answer";

        ExpectTheAnswerEndsTheKickedRun(launcher, pid, notice, dir);
    }
}

// The game's logs go up on a worker once the channel has heard of the close: an upload the service
// never answers keeps the launcher only until the upload's one deadline, without a second attempt.
TEST(LauncherRoad, AStalledLogUploadEndsByItsDeadlineAfterTheChannelClosed) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    ASSERT_TRUE(lb.Route({{"path", "dump"}, {"json", {{"code", 0}, {"data", {{"upload_url", lb.Url("upload")}}}}}}));
    ASSERT_TRUE(lb.Route({{"path", "upload"}, {"stall_before_headers", true}, {"stall_ms", 120000}}));
    ASSERT_TRUE(lb.Route({{"path", "micro"}, {"json", {{"code", 0}}}}));
    std::wstring dir = Scratch();
    InstallOptions opt;
    std::string init = kInit;
    init.insert(init.size() - 1, ",\"game_dump_dir\":\"logs\",\"dump_url\":\"" + lb.Url("dump") +
                                     "\",\"micro_up_url\":\"" + lb.Url("micro") + "\"");
    opt.initJson = init;
    // The deadline: 4 s for a small post and a second for every 64 KiB of the archive.
    opt.channelJson = "{\"need_update\":false,\"post_total_seconds\":4}";
    opt.withGame = true;
    std::wstring exe = MakeInstall(dir, opt);
    WriteText(dir + L"logs\\game.log", "the game's log");

    RunResult r = harness::Run(exe, L"", 90000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_TRUE(Contains(Ops(dir), "OnGameLogUpload 0\nOnRevGameClosed")) << Ops(dir);
    EXPECT_EQ(1u, lb.RequestsOf("upload").size()) << "no second attempt after a time-out";
    const std::string log = ReadLauncherLog(dir);
    const size_t closed = log.find("[laun app] after uninit");
    const size_t ended = log.find("[channel context] game log upload ended");
    ASSERT_NE(std::string::npos, closed) << log;
    ASSERT_NE(std::string::npos, ended) << log;
    EXPECT_LT(closed, ended) << "the channel ended the run before the upload ended: " << log;
    EXPECT_EQ(0u, lb.RequestsOf("micro").size());
}

namespace {
// Every main_ log under dir (two runs of one install each write their own).
std::vector<std::string> LauncherLogs(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"log\\main_*_log.txt").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do names.push_back(fd.cFileName);
        while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> logs;
    for (const std::wstring& name : names) {
        std::string raw = ReadText(dir + L"log\\" + name);
        if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF) raw.erase(0, 2);
        logs.push_back(Narrow(std::wstring(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2)));
    }
    return logs;
}

// The log under dir that holds text (empty when none does).
std::string LauncherLogWith(const std::wstring& dir, const std::string& text) {
    for (const std::string& log : LauncherLogs(dir))
        if (Contains(log, text)) return log;
    return std::string();
}

// The next start of the install in dir runs (its channel opens the window and starts nothing),
// and ends when closed.
void ExpectTheNextStartRuns(const std::wstring& dir, const std::wstring& exe) {
    DeleteFileW((dir + L"test_channel_ops.txt").c_str());
    WriteText(dir + L"res\\data\\test_channel.json", "{\"no_launch\":true}");
    DWORD nextPid = 0;
    HANDLE next = Start(exe, L"", &nextPid);
    ASSERT_TRUE(next);
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000)) << "the next start was refused";
    EXPECT_EQ(999u, CloseLauncher(next, nextPid));
}
}  // namespace

// Every way the run can be ended from outside goes through the run's one exit, while the game
// sends a message every 40 ms: the game core's stop, the channel told and ended, a line saying how
// the run ended, the log's end, and the next start runs. A close from another program once
// destroyed the window under the run (queued game messages reached the deleted window, and 3 runs
// of 7 hung for good), and a quit message or a logoff skipped the exit altogether.
TEST(LauncherRoad, EveryEndFromOutsideGoesThroughTheRunsExit) {
    std::string burst = "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\n";
    for (int i = 0; i < 500; ++i) burst += "send {\"cmd\":258}\nsleep 20\nsend {\"cmd\":255}\nsleep 20\n";
    burst += "quit 0\n";
    const struct {
        const char* what;
        std::function<void(HWND)> end;
        std::string line;
    } cases[] = {
        {"WM_CLOSE from another program", [](HWND w) { PostMessageW(w, WM_CLOSE, 0, 0); },
         "[laun app] the run ends: a close from another program (WM_CLOSE to the launcher window) (exit code 999)."},
        {"WM_QUIT", [](HWND w) { PostMessageW(w, WM_QUIT, 0, 0); },
         "[laun app] the run ends: the message loop ended before the exit (a quit message, WM_QUIT) (exit code 999)."},
        {"logoff",
         [](HWND w) {
             DWORD_PTR answer = 0;
             EXPECT_NE(0, SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer));
             EXPECT_EQ(TRUE, static_cast<BOOL>(answer)) << "the launcher lets the session end";
             // The launcher ends inside this message, as the system would end it after the answer.
             SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer);
         },
         "[laun app] the run ends: the session ends (WM_ENDSESSION: a logoff or a shutdown) (exit code 999)."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring dir = Scratch() + L"end" + std::to_wstring(n++) + L"\\";
        InstallOptions opt = GameInstall();
        opt.gameScript = burst;
        std::wstring exe = MakeInstall(dir, opt);
        DWORD pid = 0;
        HANDLE launcher = Start(exe, L"", &pid);
        ASSERT_TRUE(launcher);
        // The game runs and its messages reach the window (255 hides it, each time).
        ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "ShowLauncher 0\nShowLauncher 0", 60000))
            << Ops(dir);
        HWND wnd = FindLauncherWindow(pid);
        ASSERT_NE(nullptr, wnd);
        c.end(wnd);
        RunResult r = Wait(launcher, pid, 30000);
        CloseHandle(launcher);
        EXPECT_FALSE(r.timedOut) << "the launcher outlived its end: " << ReadLauncherLog(dir);
        EXPECT_EQ(999u, r.exitCode) << "nobody set a code";
        const std::string ops = Ops(dir);
        EXPECT_TRUE(Contains(ops, "OnNotifyExit\nUninit\n")) << "the channel was told and ended: " << ops;
        EXPECT_TRUE(Contains(ReadText(dir + L"vordic_log.txt"), "\nstop\n")) << "the game core's stop";
        const std::string log = ReadLauncherLog(dir);
        EXPECT_TRUE(Contains(log, c.line)) << log;
        EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;
        ExpectTheNextStartRuns(dir, exe);
    }
}

// A game core whose stop never returns while its own thread still hands the game's messages over:
// the exit waits for the stop within its limit and the process then ends with its code before the
// objects that thread calls into are destroyed, with a line naming what still ran.
TEST(LauncherRoad, AGameCoreStopThatNeverReturnsEndsTheProcessWithoutDestroyingWhatItCalls) {
    std::string burst = "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\n";
    for (int i = 0; i < 1500; ++i) burst += "send {\"cmd\":258}\nsleep 20\n";
    burst += "quit 0\n";
    std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    opt.gameScript = burst;
    std::wstring exe = MakeInstall(dir, opt);
    WriteText(dir + L"vordic_stop_hangs.txt", "1");
    DWORD pid = 0;
    HANDLE launcher = Start(exe, L"", &pid);
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(WaitForFileText(dir + L"vordic_log.txt", "message={\"cmd\":258}", 60000)) << Ops(dir);
    HWND wnd = FindLauncherWindow(pid);
    ASSERT_NE(nullptr, wnd);
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    RunResult r = Wait(launcher, pid, 30000);
    CloseHandle(launcher);
    EXPECT_FALSE(r.timedOut) << ReadLauncherLog(dir);
    EXPECT_EQ(999u, r.exitCode) << "the run's own code, no crash";
    const std::string log = ReadLauncherLog(dir);
    EXPECT_TRUE(Contains(log, "[vordic] the game core's stop did not return within 5000 ms")) << log;
    EXPECT_TRUE(Contains(log, "[glauncher] still running at the end: a call into the game core. The process ends "
                              "now with exit code 999"))
        << log;
    EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;
    const std::string core = ReadText(dir + L"vordic_log.txt");
    EXPECT_TRUE(Contains(core.substr(core.find("\nstop\n")), "message=")) << "the core spoke after its stop";
}

// A collection endpoint that accepts and never answers, or one that answers a byte at a time, holds
// neither the exit nor a later start: the exit gives the instance lock back before its report (80003),
// which waits at most a few seconds off the window thread, and the process then ends by itself with
// its log's end. The report once went first, on the window thread, and every start was refused for
// 30 s; a trickle, which the transfer's own limits let run for a minute, was cut by the guard.
TEST(LauncherRoad, ASlowCollectionEndpointHoldsNeitherTheExitNorALaterStart) {
    const struct {
        const char* what;
        nlohmann::json route;
    } cases[] = {
        {"never answers", {{"stall_before_headers", true}, {"stall_ms", 120000}}},
        // Two bytes a second: 150 s for the whole answer, a byte always within the last second.
        {"trickles", {{"body", std::string(300, ' ') + "{\"code\":0}"}, {"rate", 2}}},
    };
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "collect" + std::to_string(n);
        nlohmann::json route = c.route;
        route["path"] = path;
        ASSERT_TRUE(lb.Route(route));
        const std::wstring dir = Scratch() + Widen(path) + L"\\";
        ++n;
        InstallOptions opt = GameInstall();
        std::string init = kInit;
        init.replace(init.find("http://127.0.0.1:9/collect"), std::strlen("http://127.0.0.1:9/collect"),
                     lb.Url(path));
        opt.initJson = init;
        std::wstring exe = MakeInstall(dir, opt);
        DWORD pid = 0;
        HANDLE first = Start(exe, L"", &pid);
        ASSERT_TRUE(first);
        // The game has ended (its 409) and the run's exit began.
        const char kEnds[] = "[laun app] the run ends: the game ended";
        bool ending = false;
        for (ULONGLONG since = GetTickCount64(); !ending && GetTickCount64() - since < 60000; Sleep(50))
            ending = Contains(ReadLauncherLog(dir), kEnds);
        ASSERT_TRUE(ending) << ReadLauncherLog(dir);

        ExpectTheNextStartRuns(dir, exe);
        // Well within the transfer's own limits (a minute) and the guard's (a minute from the exit).
        RunResult r = Wait(first, pid, 30000);
        CloseHandle(first);
        EXPECT_FALSE(r.timedOut) << "the exit waited for the report";
        EXPECT_EQ(0u, r.exitCode) << "the game's end";
        bool reportSent = false;
        for (const auto& request : lb.RequestsOf(path))
            reportSent = reportSent || Contains(request.value("body", ""), "80003");
        EXPECT_TRUE(reportSent) << "the exit report was sent: " << lb.RequestsOf(path).dump();
        const std::string log = LauncherLogWith(dir, kEnds);
        EXPECT_TRUE(Contains(log, "[laun app] the exit report (80003) has not ended within 3000 ms")) << log;
        EXPECT_FALSE(Contains(log, "[run end]")) << "the guard cut the exit: " << log;
        EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;
    }
}

namespace {
// The process id after key in text (from a position on), as text; empty when key is not there.
std::string PidAfter(const std::string& text, const std::string& key, size_t from = 0) {
    const size_t at = text.find(key, from);
    return at == std::string::npos ? std::string()
                                   : std::to_string(strtoul(text.c_str() + at + key.size(), nullptr, 10));
}

// Starts the launcher of a game install and waits until the game it started has been verified (the
// launcher hid its window): the launcher's handle (null when it did not start) and id.
HANDLE StartVerifiedGame(const std::wstring& exe, const std::wstring& dir, DWORD* pid) {
    HANDLE launcher = Start(exe, L"", pid);
    EXPECT_TRUE(launcher);
    if (launcher && !WaitForFileText(dir + L"test_channel_ops.txt", "ShowLauncher 0", 60000)) {
        ADD_FAILURE() << "the game was not verified: " << Ops(dir);
        TerminateProcess(launcher, 0xDEAD);
        CloseHandle(launcher);
        return nullptr;
    }
    return launcher;
}

// The next start of the install in dir, made while the launcher that ran it may still be ending
// (its channel opens the window and starts nothing): it runs within seconds, and that launcher ends
// with the game's code. Closes both.
void ExpectANextStartMeanwhileRuns(const std::wstring& dir, const std::wstring& exe, HANDLE first, DWORD firstPid) {
    DeleteFileW((dir + L"test_channel_ops.txt").c_str());
    WriteText(dir + L"res\\data\\test_channel.json", "{\"no_launch\":true}");
    DWORD nextPid = 0;
    HANDLE next = Start(exe, L"", &nextPid);
    ASSERT_TRUE(next);
    const bool ran = WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 30000);
    DWORD nextCode = 0;
    GetExitCodeProcess(next, &nextCode);
    EXPECT_TRUE(ran) << "the start made meanwhile did not run (exit code " << nextCode
                     << "): " << LauncherLogWith(dir, "[laun app] the run ends");
    RunResult r = Wait(first, firstPid, 30000);
    CloseHandle(first);
    EXPECT_FALSE(r.timedOut) << "the launcher that ran outlived its game";
    EXPECT_EQ(0u, r.exitCode) << "the game's end";
    if (ran) {
        EXPECT_EQ(999u, CloseLauncher(next, nextPid));
    } else {
        TerminateProcess(next, 0xDEAD);
        CloseHandle(next);
    }
}
}  // namespace

// The game crashes (no close message) and the player starts it again at once, inside the grace the
// launcher gives a late close message: the start waits for that launcher's end, which its wait
// brings at once, and runs as the first. (Every start in the first 2 s after the game's death
// ended with 149 and started nothing.)
TEST(LauncherRoad, AStartMadeAsTheGameDiesRunsAfterTheLauncherThatRanIt) {
    const std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    opt.gameScript = "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\nwait_file die 120000\nquit 3\n";
    const std::wstring exe = MakeInstall(dir, opt);
    DWORD pid = 0;
    HANDLE launcher = StartVerifiedGame(exe, dir, &pid);
    ASSERT_TRUE(launcher);
    const std::string gamePid = PidAfter(ReadText(dir + L"game\\demo_game_log.txt"), "start pid=");
    HANDLE game = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(strtoul(gamePid.c_str(), nullptr, 10)));
    ASSERT_TRUE(game);
    WriteText(dir + L"game\\die", "");
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(game, 30000));
    CloseHandle(game);

    ExpectANextStartMeanwhileRuns(dir, exe, launcher, pid);
    const std::string log = LauncherLogWith(dir, "[channel context] the game ended without its close message (409)");
    EXPECT_FALSE(log.empty()) << "the game's end ended the run that ran it";
    // Where it met the launcher depends on the machine's speed: in the grace it ends the run at once.
    const std::string waitedLog = LauncherLogWith(dir, "[glauncher] the launcher that ran was ending");
    const size_t waited = waitedLog.find("this start waited");
    std::printf("[ figures ] the start met the launcher %s; %s\n",
                Contains(log, "a later start waits for this launcher's end") ? "in the grace (it ended it)"
                                                                              : "after its exit began",
                waited == std::string::npos ? "its own log is not apart (a start in the same second)"
                                            : waitedLog.substr(waited, waitedLog.find(" ms", waited) + 3 - waited).c_str());
}

// The game crashes and leaves a helper shipped in its own folder running (a crash reporter asking
// "Send report?", a background helper): the helper keeps no start out. A start made meanwhile ends
// the old run, which names what was left, and runs. (The helper kept the hidden launcher and its
// lock for its whole life: every Play meanwhile ended with 149 and started nothing.)
TEST(LauncherRoad, AHelperLeftInTheGamesFolderKeepsNoStartOut) {
    const struct {
        const char* what;
        const char* helperScript;
    } cases[] = {
        {"a crash reporter with a window", "window visible\nwait_file end 120000\nquit 0\n"},
        {"a helper without a window", "wait_file end 120000\nquit 0\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring dir = Scratch() + L"helper" + std::to_wstring(n++) + L"\\";
        InstallOptions opt = GameInstall();
        opt.gameScript = "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\nwait_file die 120000\n"
                         "start_program reporter\\reporter.exe reporter.txt\nquit 3\n";
        const std::wstring exe = MakeInstall(dir, opt);
        ASSERT_TRUE(CopyInto(BinDir() + L"doubles\\demo_game.exe", dir + L"game\\reporter\\reporter.exe"));
        WriteText(dir + L"game\\reporter\\reporter.txt", c.helperScript);
        const std::wstring helperLog = dir + L"game\\reporter\\demo_game_log.txt";
        DWORD pid = 0;
        HANDLE launcher = StartVerifiedGame(exe, dir, &pid);
        ASSERT_TRUE(launcher);
        WriteText(dir + L"game\\die", "");
        ASSERT_TRUE(WaitForFileText(helperLog, "start pid=", 60000));
        const std::string helperPid = PidAfter(ReadText(helperLog), "start pid=");
        const std::string gamePid = PidAfter(ReadText(dir + L"game\\demo_game_log.txt"), "start pid=");
        ASSERT_TRUE(WaitForFileText(dir + L"game\\demo_game_log.txt", "quit pid=" + gamePid + "\n", 60000));

        ExpectANextStartMeanwhileRuns(dir, exe, launcher, pid);
        const std::string log = LauncherLogWith(dir, "[vordic] the game left processes");
        EXPECT_TRUE(Contains(log, "and a later start waits for this launcher's end: the run ends now.")) << log;
        EXPECT_TRUE(Contains(log, "[vordic] the game left processes that are not the game running; the run does not "
                                  "wait for them: " + helperPid + " ("))
            << log;
        EXPECT_TRUE(Contains(log, "reporter.exe).")) << "the line names the helper's program: " << log;
        EXPECT_FALSE(Contains(ReadText(helperLog), "quit pid=")) << "the helper was let be";
        WriteText(dir + L"game\\reporter\\end", "");
        EXPECT_TRUE(WaitForFileText(helperLog, "quit pid=", 20000));
    }
}

// A bootstrapper in the game's folder starts the real game, another program of that folder, and
// ends: the real game speaks for the game (its verification, a page request), with or without a
// window, and keeps the run until it ends.
TEST(LauncherRoad, ABootstrappersRealGameInTheGamesFolderThatSpeaksKeepsTheRun) {
    const struct {
        const char* what;
        const char* window;
    } cases[] = {{"with a window", "window visible\n"}, {"without a window", ""}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring dir = Scratch() + L"boot" + std::to_wstring(n++) + L"\\";
        InstallOptions opt = GameInstall();
        opt.gameScript = "start_game_program bin\\real.exe real.txt\nquit 0\n";
        const std::wstring exe = MakeInstall(dir, opt);
        ASSERT_TRUE(CopyInto(BinDir() + L"doubles\\demo_game.exe", dir + L"game\\bin\\real.exe"));
        WriteText(dir + L"game\\bin\\real.txt",
                  std::string(c.window) + "sleep 300\nsend {\"cmd\":259,\"code\":0}\nwait_file page 120000\n"
                  "send {\"cmd\":263,\"params\":\"https://pay.example/order\",\"open_mode\":1}\nwait_file end 120000\n"
                  "quit 0\n");
        const std::wstring realLog = dir + L"game\\bin\\demo_game_log.txt";
        DWORD pid = 0;
        HANDLE launcher = Start(exe, L"", &pid);
        ASSERT_TRUE(launcher);
        ASSERT_TRUE(WaitForFileText(realLog, "start pid=", 60000));
        const std::string real = PidAfter(ReadText(realLog), "start pid=");
        const std::string first = PidAfter(ReadText(dir + L"game\\demo_game_log.txt"), "start pid=");
        ASSERT_TRUE(WaitForFileText(dir + L"game\\demo_game_log.txt", "quit pid=" + first + "\n", 60000));
        ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnGameVerified", 60000)) << Ops(dir);
        // The real game counts as the game (it spoke, or showed the game's window) ...
        bool kept = false;
        for (ULONGLONG since = GetTickCount64(); !kept && GetTickCount64() - since < 30000; Sleep(50)) {
            const std::string log = ReadLauncherLog(dir);
            const size_t line = log.find("[vordic] the process " + real + " (");
            kept = line != std::string::npos && log.find("it is the game.", line) < log.find('\n', line);
        }
        EXPECT_TRUE(kept) << ReadLauncherLog(dir);
        WriteText(dir + L"game\\bin\\page", "");
        EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OpenUrl https://pay.example/order 1", 30000))
            << "the real game's page request reached nobody: " << ReadLauncherLog(dir);
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(launcher, 0)) << ReadLauncherLog(dir);

        WriteText(dir + L"game\\bin\\end", "");
        RunResult r = Wait(launcher, pid, 30000);
        CloseHandle(launcher);
        EXPECT_FALSE(r.timedOut) << "the launcher outlived the real game";
        EXPECT_EQ(0u, r.exitCode);
        EXPECT_TRUE(Contains(ReadText(realLog), "quit pid=" + real + "\n")) << "the real game ended first";
        EXPECT_TRUE(Contains(ReadLauncherLog(dir), "[vordic] the game's process " + real + " ended (exit code 0)"))
            << ReadLauncherLog(dir);
    }
}

// The game quits and leaves an updater outside its folder, which starts the game's program again
// 1.5 s later, within the grace: the launcher follows the updater through the grace, watches the
// game that runs again and ends with it, naming the updater it leaves once. (The launcher ended
// while the game ran again, its messages unserved, and the next start would run a second copy.)
TEST(LauncherRoad, AGameRestartedByAHelperOutsideItsFolderKeepsTheLauncher) {
    const std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    opt.gameScript = "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\n"
                     "start_program ..\\updater\\updater.exe updater.txt\nquit 0\n";
    const std::wstring exe = MakeInstall(dir, opt);
    ASSERT_TRUE(CopyInto(BinDir() + L"doubles\\demo_game.exe", dir + L"updater\\updater.exe"));
    WriteText(dir + L"updater\\updater.txt",
              "sleep 1500\nstart_program ..\\game\\demo_game.exe restarted.txt\nwait_file end 120000\nquit 0\n");
    WriteText(dir + L"game\\restarted.txt", "window visible\nwait_file end 120000\nquit 0\n");
    const std::wstring gameLogPath = dir + L"game\\demo_game_log.txt";
    const std::wstring updaterLog = dir + L"updater\\demo_game_log.txt";
    DWORD pid = 0;
    HANDLE launcher = StartVerifiedGame(exe, dir, &pid);
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(WaitForFileText(updaterLog, "start_program pid=", 60000)) << ReadText(updaterLog);
    const std::string updaterPid = PidAfter(ReadText(updaterLog), "start pid=");
    const std::string restarted = PidAfter(ReadText(updaterLog), "start_program pid=");
    const std::string again = "[vordic] the game runs again after its end; watching: " + restarted + ".";
    bool watched = false;
    for (ULONGLONG since = GetTickCount64(); !watched && GetTickCount64() - since < 30000; Sleep(50))
        watched = Contains(ReadLauncherLog(dir), again);
    EXPECT_TRUE(watched) << ReadLauncherLog(dir);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(launcher, 0))
        << "the launcher ended while the game ran again: " << ReadLauncherLog(dir);

    WriteText(dir + L"game\\end", "");
    RunResult r = Wait(launcher, pid, 30000);
    CloseHandle(launcher);
    EXPECT_FALSE(r.timedOut) << "the launcher outlived the game";
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_TRUE(Contains(ReadText(gameLogPath), "quit pid=" + restarted + "\n")) << "the game ended first";
    const std::string log = ReadLauncherLog(dir);
    const std::string left = "[vordic] the game left processes that are not the game running; the run does not wait "
                             "for them: ";
    const size_t at = log.find(left);
    ASSERT_NE(std::string::npos, at) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(line.find(updaterPid + " ("), line.rfind(updaterPid + " (")) << "named once: " << line;
    EXPECT_TRUE(Contains(line, updaterPid + " (")) << line;
    ExpectTheNextStartRuns(dir, exe);
    WriteText(dir + L"updater\\end", "");
    EXPECT_TRUE(WaitForFileText(updaterLog, "quit pid=", 20000));
}

// The player closes the launcher while the collection endpoint accepts and never answers: the
// window and its notices leave the screen as the exit begins, long before the exit report's wait is
// over (that wait now runs after the window went). The window once stayed on screen, not
// answering, until the report's 3 s had passed.
TEST(LauncherRoad, AWindowClosedBehindASilentEndpointLeavesTheScreenAsTheExitBegins) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    ASSERT_TRUE(lb.Route({{"path", "silent"}, {"stall_before_headers", true}, {"stall_ms", 120000}}));
    const std::wstring dir = Scratch();
    InstallOptions opt;
    std::string init = kInit;
    init.replace(init.find("http://127.0.0.1:9/collect"), std::strlen("http://127.0.0.1:9/collect"), lb.Url("silent"));
    opt.initJson = init;
    opt.channelJson = "{\"no_launch\":true}";
    const std::wstring exe = MakeInstall(dir, opt);
    DWORD pid = 0;
    HANDLE launcher = Start(exe, L"", &pid);
    ASSERT_TRUE(launcher);
    const HWND wnd = WaitForLauncherWindow(pid);
    ASSERT_NE(nullptr, wnd);
    ASSERT_TRUE(WaitUntilInSight(wnd));
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OnAction", 20000)) << Ops(dir);

    const char kReportWaitOver[] = "[laun app] the exit report (80003) has not ended within 3000 ms";
    const ULONGLONG closed = GetTickCount64();
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    // The window is looked at first, the log after: a log read after the window was seen gone that
    // does not yet say the report's wait is over shows the window went before that wait ended.
    bool shown = true;
    bool waitOverWhenGone = false;
    ULONGLONG goneAfter = 0;
    while (shown && GetTickCount64() - closed < 30000) {
        shown = IsWindow(wnd) && IsWindowVisible(wnd);
        if (!shown) {
            goneAfter = GetTickCount64() - closed;
            waitOverWhenGone = Contains(ReadLauncherLog(dir), kReportWaitOver);
        } else {
            Sleep(10);
        }
    }
    std::printf("[ figures ] the launcher window left the screen %llu ms after the close\n",
                static_cast<unsigned long long>(goneAfter));
    EXPECT_FALSE(shown) << "the window stayed on screen";
    EXPECT_FALSE(waitOverWhenGone) << "the window stayed on screen until the exit report's wait was over";

    RunResult r = Wait(launcher, pid, 30000);
    CloseHandle(launcher);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(999u, r.exitCode);
    const std::string log = ReadLauncherLog(dir);
    EXPECT_TRUE(Contains(log, kReportWaitOver)) << "the endpoint held the report: " << log;
    EXPECT_FALSE(Contains(log, "[run end]")) << "the guard cut the exit: " << log;
    EXPECT_TRUE(Contains(log, "--------------- END ------------")) << log;
    ExpectTheNextStartRuns(dir, exe);
}

namespace {
// Another program's questions to the launcher's window: one at a time, each waiting for its answer,
// until the window is gone or the probe ends; the slowest answer and their number.
struct WindowProbe {
    explicit WindowProbe(HWND wnd)
        : thread([this, wnd] {
              while (!stop.load()) {
                  DWORD_PTR result = 0;
                  const ULONGLONG asked = GetTickCount64();
                  if (!SendMessageTimeoutW(wnd, kWindowProbeMessage, 0, 0, SMTO_NORMAL, 120000, &result)) break;
                  const DWORD took = static_cast<DWORD>(GetTickCount64() - asked);
                  if (took > worstMs.load()) worstMs = took;
                  ++answers;
                  Sleep(2);
              }
          }) {}
    ~WindowProbe() {
        stop = true;
        thread.join();
    }
    std::atomic<bool> stop{false};
    std::atomic<DWORD> worstMs{0};
    std::atomic<int> answers{0};
    std::thread thread;
};

// The most memory the process has had in use so far (its peak working set), in bytes.
SIZE_T PeakWorkingSet(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(process, &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
}

}  // namespace

// The game sends 2,000 push notices in one burst, a page request after every tenth, while another
// program asks the launcher's window for an answer again and again. The window answers between
// bounded turns: one turn once took the whole burst and held the window 7 s (28 s on a loaded
// machine). The test counts what was served between two answers rather than timing them: the
// page requests come in order, once each, and none of the window's waits spans half of them.
TEST(LauncherRoad, ABurstOfNoticesLeavesTheWindowAnsweringAndServesTheRestInOrder) {
    const int kNotices = 2000;
    const int kNoticesPerPage = 10;
    const int kPages = kNotices / kNoticesPerPage;
    std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    // The game lives on after its burst until the test has seen it served.
    opt.gameScript = "window visible\nwait_file burst_go 60000\nsend_lines burst.txt\nwait_file burst_done 120000\n"
                     "send {\"cmd\":409}\nquit 0\n";
    std::wstring exe = MakeInstall(dir, opt);
    std::string burst;
    for (int i = 1; i <= kNotices; ++i) {
        burst += "{\"cmd\":293,\"params\":\"{\\\"wndTitle\\\":\\\"notice " + std::to_string(i) +
                 "\\\",\\\"wndText\\\":\\\"a notice of the burst\\\",\\\"delay_sec\\\":\\\"30\\\"}\"}\n";
        if (i % kNoticesPerPage == 0)
            burst += "{\"cmd\":263,\"params\":\"page-" + std::to_string(i / kNoticesPerPage) + "\"}\n";
    }
    WriteText(dir + L"game\\burst.txt", burst);

    DWORD pid = 0;
    HANDLE launcher = Start(exe, L"", &pid);
    ASSERT_TRUE(launcher);
    HWND wnd = WaitForLauncherWindow(pid);
    ASSERT_TRUE(wnd);
    WindowProbe probe(wnd);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "Probe", 20000)) << Ops(dir);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "StartGame", 60000)) << Ops(dir);
    WriteText(dir + L"game\\burst_go", "go");
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OpenUrl page-" + std::to_string(kPages) + " 0", 120000))
        << "the burst was not served";
    WriteText(dir + L"game\\burst_done", "done");

    RunResult r = Wait(launcher, pid, 150000);
    CloseHandle(launcher);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    std::printf("[ figures ] the window's worst answer during the burst: %lu ms (%d answers)\n",
                static_cast<unsigned long>(probe.worstMs.load()), probe.answers.load());

    // The record: page requests and answers, in the order the window's thread served them.
    std::istringstream ops(Ops(dir));
    std::string line;
    int nextPage = 1;
    int pagesSinceAnswer = 0;
    int mostPagesWithoutAnswer = 0;
    while (std::getline(ops, line)) {
        if (line == "Probe") {
            pagesSinceAnswer = 0;
        } else if (line.rfind("OpenUrl page-", 0) == 0) {
            EXPECT_EQ("OpenUrl page-" + std::to_string(nextPage) + " 0", line) << "once each, in order";
            ++nextPage;
            mostPagesWithoutAnswer = std::max(mostPagesWithoutAnswer, ++pagesSinceAnswer);
        }
    }
    EXPECT_EQ(kPages + 1, nextPage) << "every page request served";
    EXPECT_LE(mostPagesWithoutAnswer, kPages / 2) << "the window served this much of the burst without answering";
    EXPECT_TRUE(Contains(Ops(dir), "OnGameLogUpload 0\nOnRevGameClosed")) << "the game's close came after the burst";
}

// The game sends one command of 4 MiB and one notice of 10 MB, then a page request, while another
// program asks the launcher's window for answers. Each large message is refused before anything of
// it is read (one of them held the window 5-9 s and took the launcher to 450 MiB): neither runs,
// the page request after them does, and the log counts the refusals. The window's worst answer and
// the growth of the launcher's working set are printed (bench/large_input_bench.sh).
TEST(LauncherRoad, MessagesLargerThanAGameMessageAreRefusedUnread) {
    std::wstring dir = Scratch();
    InstallOptions opt = GameInstall();
    opt.gameScript = "window visible\nwait_file large_go 60000\nsend_lines large.txt\nwait_file large_done 120000\n"
                     "send {\"cmd\":409}\nquit 0\n";
    std::wstring exe = MakeInstall(dir, opt);
    const std::string command = "{\"cmd\":263,\"params\":\"large-" + std::string(4 << 20, 'c') + "\"}";
    const std::string notice =
        "{\"cmd\":293,\"params\":\"{\\\"wndTitle\\\":\\\"" + std::string(10000000, 't') + "\\\"}\"}";
    WriteText(dir + L"game\\large.txt", command + "\n" + notice + "\n{\"cmd\":263,\"params\":\"after-large\"}\n");

    DWORD pid = 0;
    HANDLE launcher = Start(exe, L"", &pid);
    ASSERT_TRUE(launcher);
    HWND wnd = WaitForLauncherWindow(pid);
    ASSERT_TRUE(wnd);
    WindowProbe probe(wnd);
    ASSERT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "StartGame", 60000)) << Ops(dir);
    const SIZE_T before = PeakWorkingSet(launcher);
    WriteText(dir + L"game\\large_go", "go");
    EXPECT_TRUE(WaitForFileText(dir + L"test_channel_ops.txt", "OpenUrl after-large 0", 120000))
        << "the message after the large ones was not served";
    const SIZE_T after = PeakWorkingSet(launcher);
    WriteText(dir + L"game\\large_done", "done");
    RunResult r = Wait(launcher, pid, 150000);
    CloseHandle(launcher);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    std::printf("[ figures ] the window's worst answer: %lu ms (%d answers); the launcher's peak working set grew "
                "%llu KiB\n",
                static_cast<unsigned long>(probe.worstMs.load()), probe.answers.load(),
                static_cast<unsigned long long>(after > before ? (after - before) / 1024 : 0));

    EXPECT_FALSE(Contains(Ops(dir), "large-")) << "the large command ran";
    // Both refusals are in the log, at once or counted into a later line.
    const std::string log = ReadLauncherLog(dir);
    ExpectTheNextStartRuns(dir, exe);
    const std::string line = "the game sent a message of more than 16384 bytes (a game message holds a few KiB): "
                             "refused unread.";
    int refused = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        int count = 1;
        std::sscanf(log.c_str() + at + line.size(), " (%d messages)", &count);
        refused += count;
    }
    EXPECT_EQ(2, refused) << log;
}
