// The launcher's start-up, main loop and exit.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <memory>

#include "BrowserDllHost.h"
#include "InstanceLink.h"
#include "LauncherApp.h"
#include "GameLogUpload.h"
#include "RunEndGuard.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "update_settings.h"
#include "CCustomToolTipWnd.h"
#include "duilib/UIlib.h"

namespace {

// The longest wait at the end for a stopped update to give its result.
constexpr unsigned kStoppedWorkWaitMs = 3000;

bool IsBrowserChildProcess() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return false;
    bool child = argc > 3 && wcsncmp(argv[1], L"--type=", 7) == 0;
    LocalFree(argv);
    return child;
}

bool WebMenuFlag() {
    std::wstring root;
    LauncherApp::GetInstance().GetRootDirectory(root, "");
    std::wstring ini = root + L"hardConfig.ini";
    if (!FileExists(ini)) return false;
    return GAMELAUNCHER::ReadIniText(ini, L"General", L"web_menu_show", 260) == L"1";
}

// What the UI kit caught at its edges goes into the launcher's log.
void LogKitLine(const wchar_t* line) { WriteLog(L"%ls", line); }

// Opens what the run asked to open after exit: only the Epic Games launcher's own address.
void OpenAfterExit(const std::string& target) {
    if (target.empty()) return;
    const std::string scheme = "com.epicgames.launcher://";
    if (target.compare(0, scheme.size(), scheme) != 0) return;
    std::wstring wide = Utf8ToWide(target);
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// A refused start says so in a log of its own, written when the refusal is decided (before the
// limit's notice waits for its OK): why it is refused, to whom it handed its command line and what
// became of it. "I clicked and nothing happened" leaves a trace. Its name is not the running
// launcher's "main_": a start in the same second would meet that open file.
void RefuseStart(InstanceLink& link, int refusal) {
    LauncherApp::GetInstance().OpenRunLog(L"refused_");
    if (refusal == -2) {
        WriteLogKept(L"[glauncher] no place among the %d launchers res\\data\\event allows could be made (error %lu: "
                     L"another program holds an object of that name): this start is refused.",
                     link.Limit(), static_cast<unsigned long>(link.PlaceError()));
    } else if (link.LimitReached()) {
        WriteLogKept(L"[glauncher] %d launchers of this game run already, the limit of res\\data\\event: this start "
                     L"is refused (the limit's notice shows).",
                     link.Limit());
        InstanceLink::ShowLimitNotice();
    } else {
        WriteLogKept(L"%ls", L"[glauncher] a launcher of this game runs already: this start is refused.");
    }
    link.ActivateRunningInstance();
    WriteLogKept(L"[glauncher] %ls.", link.HandOverReport().c_str());
    LauncherApp::GetInstance().EndLogFolderCleanup();
    OpenLog(true, false, nullptr);
}

// The channel's launcher window could not be made (its skin is damaged, locked or missing; the
// kit's reason is in the log): only that window's end would end the message loop, so none runs.
// The run is ended as an exit ends it (the instance lock goes), the player hears why, and the
// process ends with the code of a failed start.
int EndWithoutLauncherWindow(LauncherApp& app, GAMELAUNCHER::RunEndGuard& guard) {
    WriteLogKept(L"%ls", L"[glauncher] no launcher window: the start ends.");
    LauncherExitCode = 151;
    app.ExitApp(true, true);
    // The box below waits for the player, who sees it: no held thread.
    guard.Stop();
    // Without a window the exit posted the loop's quit message: taken away, or it would close the
    // notice at once.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    MessageBoxW(nullptr, L"Program initialization failed, please try again\uff01", L"Warning", MB_OK);
    const bool networkEnded = app.FinishNetworkWork();
    DuiLib::CPaintManagerUI::Term();
    WriteLogKept(L"[glauncher] the start-up failed: exit code %d.", 151);
    app.EndLogFolderCleanup();
    OpenLog(true, false, nullptr);
    CoUninitialize();
    // The exit report past its wait still uses what the process's own end destroys.
    if (!networkEnded) TerminateProcess(GetCurrentProcess(), 151);
    return 151;
}

}  // namespace

int LauncherMain(HINSTANCE instance, ChannelServices services) {
    // Libraries load by full path; none is ever looked for in the current folder (DLL planting).
    SetDllDirectoryW(L"");
    if (IsBrowserChildProcess()) {
        BrowserDllHost& host = BrowserDllHost::GetInstance();
        host.Load(instance, std::wstring(), std::wstring(), false);
        host.RunMessageLoop();
        host.Shutdown();
        host.Unload();
        return 0;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 150;

    InstanceLink link(L"APP_PCGAMELAUNCHER");
    const int policy = link.CheckInstance();
    if (policy < 0) {
        RefuseStart(link, policy);
        CoUninitialize();
        return 149;
    }
    LauncherApp& app = LauncherApp::GetInstance();
    if (app.CheckPendingCoreUpdate()) {
        // An update its updater does not finish leaves dorma.dat behind and ends every start here:
        // a log of its own says so each time (the run's log is not opened).
        app.OpenRunLog(L"dorma_");
        WriteLogKept(L"[glauncher] a core update waits (dorma.dat above the launcher's folder): yvDorma.exe was "
                     L"started to install it and this start ends with exit code %d. While dorma.dat stays, every "
                     L"start ends this way.",
                     -1);
        app.EndLogFolderCleanup();
        OpenLog(true, false, nullptr);
        return -1;
    }
    app.Init(&link, std::move(services));
    if (link.WaitedForEndingMs())
        WriteLog(L"[glauncher] the launcher that ran was ending: this start waited %lu ms for it and runs as the "
                 L"first.",
                 static_cast<unsigned long>(link.WaitedForEndingMs()));
    // From here every way out ends the log with its END line (a second close does nothing).
    struct LogCloser {
        ~LogCloser() {
            LauncherApp::GetInstance().EndLogFolderCleanup();
            OpenLog(true, false, nullptr);
        }
    } closeLog;
    // Ends the process at once with a line and the log's end (the guard, the session's end).
    auto endProcess = [](const std::wstring& line, int exitCode) {
        WriteLogKept(L"%ls", line.c_str());
        OpenLog(true, false, nullptr);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    };
    app.SetProcessEnd(endProcess);
    // A window thread held by a library or the game core must not keep the run (and the instance
    // lock) once the game has ended, the exit began or the launcher window is gone.
    GAMELAUNCHER::RunEndGuard guard(app.Context().Phase(), endProcess);

    std::wstring cacheFolder;
    bool browserChannel = app.NeedsBrowserCache(cacheFolder);
    if (browserChannel) {
        bool webMenu = WebMenuFlag();
        bool ok =
            !cacheFolder.empty() && BrowserDllHost::GetInstance().Load(
                                        instance, cacheFolder, Utf8ToWide(app.GetLanguage()), webMenu);
        if (!ok) {
            MessageBoxW(nullptr, L"Login module initialization failed, please check!", L"Warning", MB_OK);
            WriteLogKept(L"[glauncher] the browser library did not load: exit code %d.", -2);
            CoUninitialize();
            return -2;
        }
    }

    DuiLib::SetKitLogSink(&LogKitLine);
    DuiLib::CPaintManagerUI::SetInstance(instance);
    DuiLib::CCustomToolTipWnd::Register();
    app.LoadUiResources();

    if (!app.InitChannel(&link)) {
        DuiLib::CPaintManagerUI::Term();
        BrowserDllHost::GetInstance().Shutdown();
        BrowserDllHost::GetInstance().Unload();
        WriteLogKept(L"[glauncher] the start-up failed: exit code %d.", 151);
        CoUninitialize();
        return 151;
    }

    // A loop that ends without the exit (a quit message another program posted, a page of the
    // browser library) still ends the run through it.
    const wchar_t* loopEndedAlone = L"the message loop ended before the exit (a quit message, WM_QUIT)";
    if (browserChannel) {
        BrowserDllHost::GetInstance().RunMessageLoop();
        // The channel's request threads hold the page's replies, code of the library: they end
        // while it is loaded, also when the page ended the loop without the launcher's exit.
        app.EndAfterLoop(loopEndedAlone);
        app.Context().UninitChannel();
        BrowserDllHost::GetInstance().Shutdown();
        BrowserDllHost::GetInstance().Unload();
    } else {
        HWND window = app.CreateLauncherWindow();
        if (!window || !IsWindow(window)) return EndWithoutLauncherWindow(app, guard);
        DuiLib::CPaintManagerUI::MessageLoop();
        app.EndAfterLoop(loopEndedAlone);
    }
    // The guard bounds the rest: the wait for the upload of the game's logs (its own deadline) and
    // for the exit report, then the tear-down.
    GAMELAUNCHER::RunPhase& phase = app.Context().Phase();
    phase.NoteTearDown(GAMELAUNCHER::RunPhase::kTearDownMs + LauncherApp::kExitReportWaitMs +
                       (app.Context().GameLogUploadRunning() ? GAMELAUNCHER::GameLogUploads::kLongestWaitMs : 0));

    WriteLogKept(L"[glauncher] after msgloop %d.", LauncherExitCode);
    // The channel heard of the game's end at once; the upload of its logs may still run.
    const bool networkEnded = app.FinishNetworkWork();
    // A thread still running in a game core past its limit, in a stopped update or in a download
    // would meet the objects the process's own end destroys: the process then ends without them.
    const std::wstring workLeft = app.Context().WorkLeftRunning(kStoppedWorkWaitMs);
    if (!workLeft.empty())
        WriteLogKept(L"[glauncher] still running at the end: %ls. The process ends now with exit code %d, without "
                     L"destroying what they use.",
                     workLeft.c_str(), LauncherExitCode);
    phase.NoteTearDown(GAMELAUNCHER::RunPhase::kTearDownMs);
    Sleep(150);
    DuiLib::CPaintManagerUI::Term();
    app.EndLogFolderCleanup();
    OpenLog(true, false, nullptr);
    CoUninitialize();
    OpenAfterExit(app.OpenAfterExit());
    // An upload past its deadline (or the exit report past its wait) still uses what the process's
    // own end destroys (the reporter, the log, libcurl): end here, without that teardown.
    if (!networkEnded || !workLeft.empty()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(LauncherExitCode));
    guard.Stop();
    return LauncherExitCode;
}
