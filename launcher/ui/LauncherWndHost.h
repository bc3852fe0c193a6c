#pragma once
// What the launcher windows ask of the application object, handed to each window when it is made.
// The application fills one at start-up; tests fill theirs with recorders. An unset entry does
// nothing (queries answer "nothing known").
#include <windows.h>

#include <functional>
#include <string>

#include "MsgBoxParams.h"

class LauncherBaseWnd;

struct LauncherWndHost {
    std::function<void(bool quit, bool report)> ExitApp;
    std::function<void(bool quit, bool report)> ReportChannelAbortAndExit;
    std::function<void()> ReportStartAndLaunch;
    std::function<void()> ReportHardwareInfo;
    std::function<void()> PostStartGame;
    std::function<bool()> IsGameExeExists;
    std::function<HWND()> GetGameMainWindow;
    std::function<int()> GetLaunchStatus;
    // true ends the game process (through the handle held since its start), false asks its window.
    std::function<void(bool)> CloseGame;
    std::function<void()> BringGameToFront;
    std::function<void(bool show)> ShowGameWindows;
    std::function<HWND()> GetLauncherHwnd;
    std::function<void(HWND, UINT activateId, UINT paramId)> RegisterInstanceWindow;
    // The command line of an InstanceArgs message (wParam, lParam) when its block is one the instance
    // link posted; the link frees the block. False for any other message: nothing read or freed.
    std::function<bool(WPARAM, LPARAM, std::string* text)> TakeInstanceArgs;
    std::function<void(const MsgBoxParams&)> ShowMessageBox;
    std::function<void(const std::string& url)> OpenUrl;
    // The process's exit code (LauncherExitCode).
    std::function<void(int code)> SetLauncherExitCode;
    // A second instance's command line for the Jovix SDK helper.
    std::function<void(const std::wstring& commandLine)> HandleJovixCommandLine;
    // A WM_CLOSE reached the launcher window (the exit's own, or one from another program: the Task
    // Manager, an installer, a script). True lets the window close; false when the run's exit began
    // instead, which closes the window at its end. Unset: the window closes.
    std::function<bool()> CloseRequested;
    // The launcher window is being destroyed: whoever holds the object forgets it now.
    std::function<void(LauncherBaseWnd* wnd)> WindowDestroyed;
    // The session ends (WM_ENDSESSION: a logoff or a shutdown); the system ends the process once the
    // window answers.
    std::function<void()> SessionEnding;
    // How long a partner-link window waits for its partner's connection, and a window the player
    // never sees for its channel to become ready.
    UINT partnerConnectTimeoutMs = 60000;

    // The host whose entries are all unset (a window made without an application).
    static const LauncherWndHost& None();
};
