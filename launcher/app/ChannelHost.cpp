/*
 * Answers a channel state's requests by passing them on to the LauncherApp singleton. The host
 * holds no state of its own: each call fetches the application object afresh, so whatever a
 * channel reads or changes lives there. Two things bypass that object: the exit code, kept in
 * LauncherExitCode, and posting to a window, which goes straight to Win32.
 */
#include "ChannelHost.h"

#include "LauncherApp.h"

namespace GAMELAUNCHER {
namespace {

// The application object's side of the seam.
class LauncherAppChannelHost : public ChannelHost {
  public:
    void ExitApp(bool quit, bool notifyChannel) override { App().ExitApp(quit, notifyChannel); }
    void ReportChannelAbortAndExit(bool quit, bool notifyChannel) override {
        App().ReportChannelAbortAndExit(quit, notifyChannel);
    }
    void RestartApp(const std::wstring& arguments) override { App().RestartApp(arguments); }
    // Only stores the value; ending the process takes a separate call such as ExitApp.
    void SetExitCode(int code) override { LauncherExitCode = code; }
    int ExitCode() override { return LauncherExitCode; }
    void ShowMessageBox(MsgBoxParams params) override { App().ShowMessageBox(std::move(params)); }
    // The returned 0 carries no answer: it is the same whichever button closed the box, so a
    // caller must take the choice from the callback in params.
    int ShowMessageBoxModal(MsgBoxParams params) override {
        App().ShowMessageBoxModal(std::move(params));
        return 0;
    }
    bool ReportStartAndLaunch() override { return App().ReportStartAndLaunch(); }
    void ReportHardwareInfo() override { App().ReportHardwareInfo(); }
    HWND GetLauncherHwnd() override { return App().GetLauncherHwnd(); }
    HWND CreateLauncherWindow() override { return App().CreateLauncherWindow(); }
    // The null test matters because PostMessageW with a null window posts to the calling thread's
    // own queue and can succeed. True means the message was queued, not that the window has
    // handled it.
    bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return window && IsWindow(window) && PostMessageW(window, message, wParam, lParam) != FALSE;
    }
    void RegisterInstanceWindow(HWND window, UINT activateMessage, UINT paramMessage) override {
        App().RegisterInstanceWindow(window, activateMessage, paramMessage);
    }
    bool TakeInstanceArgs(WPARAM wParam, LPARAM lParam, std::string* text) override {
        return App().TakeInstanceArgs(wParam, lParam, text);
    }
    HWND GetGameMainWindow() override { return App().GetGameMainWindow(); }
    uint32_t GetGameProcessId() override { return App().GetGameProcessId(); }
    void CloseGame(bool terminate) override { App().CloseGame(terminate); }
    bool BringGameToFront() override { return App().BringGameToFront(); }
    void ShowGameWindows(bool show) override { App().SetGameWindowsShown(show); }
    bool SendToGame(const std::string& json) override { return App().Context().SendToGame(json); }
    bool IsGameUpdateRunning() override { return App().Context().IsUpdateRunning(); }
    std::string GetWebLocale() override { return App().GetWebLocale(); }
    std::wstring GetRootDirectory(const std::string& tag) override {
        std::wstring root;
        return App().GetRootDirectory(root, tag);
    }
    bool IsSecondaryInstance() override { return App().IsSecondaryInstance(); }
    void GetLanguageList(std::map<std::string, std::wstring>& names, std::vector<std::string>& keys) override {
        App().GetLanguageList(names, keys);
    }
    std::string GetLanguage() override { return App().GetLanguage(); }
    bool SetLanguage(const std::string& key) override { return App().SetLanguage(key); }

  private:
    static LauncherApp& App() { return LauncherApp::GetInstance(); }
};
}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference but
// must not delete it.
ChannelHost& ChannelHost::Application() {
    static LauncherAppChannelHost host;
    return host;
}

}  // namespace GAMELAUNCHER
