#pragma once
// What a channel state asks of the application: exit, notices, the launch, the running game and the
// launcher window. Channels reach the application only through this seam, which a channel state
// receives when it is made (ChannelSeams); the application object answers in the program, and
// tests hand in a recorder (RecordingChannelHost) that logs each call and answers modal notices
// from a script.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MsgBoxParams.h"

namespace GAMELAUNCHER {

class ChannelHost {
  public:
    virtual ~ChannelHost() = default;

    // The exit sequence: quit false only hides the launcher window; notifyChannel lets the channel
    // tell its partner first (OnNotifyExit).
    virtual void ExitApp(bool quit, bool notifyChannel) = 0;
    // The report of a channel left midway (80016), then ExitApp with the same values.
    virtual void ReportChannelAbortAndExit(bool quit, bool notifyChannel) = 0;
    // Restarts the launcher with the arguments once the exit sequence has run.
    virtual void RestartApp(const std::wstring& arguments) = 0;
    // The process exit code (LauncherExitCode): 159 marks a partner login that failed.
    virtual void SetExitCode(int code) = 0;
    virtual int ExitCode() = 0;

    // The one notice box: modeless (returns at once, the answer comes through the callback) and
    // modal (returns once the box has closed and its callback has run).
    virtual void ShowMessageBox(MsgBoxParams params) = 0;
    virtual int ShowMessageBoxModal(MsgBoxParams params) = 0;

    // "start program" (80002) and the update-or-start step.
    virtual bool ReportStartAndLaunch() = 0;
    // The hardware inventory report, on its own thread.
    virtual void ReportHardwareInfo() = 0;

    // The launcher window (null while none exists) and the channel's way to post to it.
    virtual HWND GetLauncherHwnd() = 0;
    virtual HWND CreateLauncherWindow() = 0;
    virtual bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void RegisterInstanceWindow(HWND window, UINT activateMessage, UINT paramMessage) = 0;
    // The command line of a parameter message whose block the instance link posted (it frees the
    // block); false, nothing read or freed, for any other message.
    virtual bool TakeInstanceArgs(WPARAM wParam, LPARAM lParam, std::string* text) = 0;

    // The running game.
    virtual HWND GetGameMainWindow() = 0;
    virtual uint32_t GetGameProcessId() = 0;
    // true ends the game's process; false asks its first window to close.
    virtual void CloseGame(bool terminate) = 0;
    virtual bool BringGameToFront() = 0;
    virtual void ShowGameWindows(bool show) = 0;
    // One message to the game, unchanged; false when no game runs.
    virtual bool SendToGame(const std::string& json) = 0;
    // An update (or patch) run is changing the game's files now.
    virtual bool IsGameUpdateRunning() = 0;

    // The "web_local" text of the current language (empty when none) and the data root with its
    // trailing backslash.
    virtual std::string GetWebLocale() = 0;
    virtual std::wstring GetRootDirectory(const std::string& tag) = 0;
    // True when another launcher of the same install already runs (this one only hands on its
    // arguments).
    virtual bool IsSecondaryInstance() = 0;

    // The languages (key to display name, and the keys in their order) and the current key.
    virtual void GetLanguageList(std::map<std::string, std::wstring>& names, std::vector<std::string>& keys) = 0;
    virtual std::string GetLanguage() = 0;
    // Switches to another known language (texts of every window, the saved setting); false for
    // the current or an unknown key.
    virtual bool SetLanguage(const std::string& key) = 0;

    // The application object's host.
    static ChannelHost& Application();
};

}  // namespace GAMELAUNCHER
