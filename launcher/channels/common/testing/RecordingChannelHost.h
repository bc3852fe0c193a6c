#pragma once
// The test side of the channel host: logs every call a channel makes of the application, answers
// the queries with the values a test sets, keeps each notice box so the test can answer it later,
// and answers modal boxes at once from a script. A test hands it to what it makes
// (ChannelSeams().WithHost).
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChannelHost.h"

namespace GAMELAUNCHER {

class RecordingChannelHost : public ChannelHost {
  public:
    // The answers to the queries.
    HWND launcherHwnd = nullptr;
    HWND gameMainWindow = nullptr;
    uint32_t gameProcessId = 0;
    bool gameUpdateRunning = false;
    std::string webLocale;
    std::wstring rootDirectory = L"C:\\game\\";
    bool sendToGameResult = true;
    bool startAndLaunchResult = true;
    bool secondaryInstance = false;
    // The language table and the current key; SetLanguage switches to a listed key other than the
    // current one ("SetLanguage <key>" is recorded either way).
    std::map<std::string, std::wstring> languageNames;
    std::vector<std::string> languageKeys;
    std::string language;
    // The exit code as the channel left it (the process starts with 999).
    int exitCode = 999;
    // Answers of modal boxes, first to last: "" presses the apply button, "cancle" cancels or
    // closes. An empty script presses apply.
    std::deque<std::wstring> modalAnswers;

    // The calls in order, one line each: "ExitApp 1 1", "ShowMessageBox <title>|<content>|<apply>|
    // <cancel>", "Post 0x508 0 0", "ReportStartAndLaunch", "SetExitCode 159", ...
    std::vector<std::string> Calls() const;
    bool Called(const std::string& line) const;
    void ClearCalls();
    // The boxes shown so far (modeless and modal).
    std::vector<MsgBoxParams> Boxes() const;
    // Answers the last modeless box as the player would; false when there is none or it has no
    // callback.
    bool AnswerLastBox(const std::wstring& answer);
    // A hand-over block as the instance link posts it: the wParam of a parameter message whose
    // text TakeInstanceArgs gives once.
    WPARAM HandOutInstanceArgs(const std::string& text);

    void ExitApp(bool quit, bool notifyChannel) override;
    void ReportChannelAbortAndExit(bool quit, bool notifyChannel) override;
    void RestartApp(const std::wstring& arguments) override;
    void SetExitCode(int code) override;
    int ExitCode() override;
    void ShowMessageBox(MsgBoxParams params) override;
    int ShowMessageBoxModal(MsgBoxParams params) override;
    bool ReportStartAndLaunch() override;
    void ReportHardwareInfo() override;
    HWND GetLauncherHwnd() override;
    HWND CreateLauncherWindow() override;
    bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void RegisterInstanceWindow(HWND window, UINT activateMessage, UINT paramMessage) override;
    bool TakeInstanceArgs(WPARAM wParam, LPARAM lParam, std::string* text) override;
    HWND GetGameMainWindow() override;
    uint32_t GetGameProcessId() override;
    bool IsGameUpdateRunning() override { return gameUpdateRunning; }
    void CloseGame(bool terminate) override;
    bool BringGameToFront() override;
    void ShowGameWindows(bool show) override;
    bool SendToGame(const std::string& json) override;
    std::string GetWebLocale() override;
    std::wstring GetRootDirectory(const std::string& tag) override;
    bool IsSecondaryInstance() override;
    void GetLanguageList(std::map<std::string, std::wstring>& names, std::vector<std::string>& keys) override;
    std::string GetLanguage() override;
    bool SetLanguage(const std::string& key) override;

  private:
    void Record(const std::string& line);

    mutable std::recursive_mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<MsgBoxParams> m_boxes;
    std::vector<MsgBoxParams> m_openBoxes;
    std::vector<std::unique_ptr<std::string>> m_handedOut;
};

}  // namespace GAMELAUNCHER
