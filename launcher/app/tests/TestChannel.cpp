// The test build's channel: op_id "qvtest" with its launcher window, and op_id "566" with the
// shipped launcher window of that op_id. It follows
// res\data\test_channel.json beside the launcher and records every operation the core calls in
// test_channel_ops.txt beside it, one line each.
#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

#include <string>

#include "ChannelContext.h"
#include "ChannelFactory.h"
#include "CommonChannelState.h"
#include "LauncherApp.h"
#include "LauncherHarness.h"
#include "LauncherWndFamily.h"
#include "MsgBoxParams.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_defaults.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

namespace {

void Record(const std::string& line) {
    std::wstring path = GetExeDirectory() + L"test_channel_ops.txt";
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

Json::Value Config() {
    std::string text = ReadFileHead(GetExeDirectory() + L"res\\data\\test_channel.json", 65536);
    Json::Value root;
    if (!ParseJsonValue(text, &root) || !root.isObject()) root = Json::Value(Json::objectValue);
    return root;
}

// A window of the launcher's own that stands for the game's window a channel shows its notice over:
// a WM_CLOSE destroys it, and the windows it owns with it, as the game's end would.
HWND GameWindowStandIn() {
    static const wchar_t kClass[] = L"GameWindowStandIn";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    return CreateWindowExW(0, kClass, L"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

class TestChannelState : public GAMELAUNCHER::CommonChannelState {
  public:
    bool Init(GAMELAUNCHER::ChannelContext* ctx,
              std::shared_ptr<GAMELAUNCHER::ChannelParams> params) override {
        config_ = Config();
        Record("Init");
        if (config_["post_total_seconds"].isInt()) {
            // A small-post time of the test's own: the game-log upload's deadline counts from it.
            HttpDefaults::PostTimeLimits limits = HttpDefaults::GetPostTimeLimits();
            limits.totalSeconds = config_["post_total_seconds"].asInt();
            HttpDefaults::SetPostTimeLimits(limits);
        }
        return CommonChannelState::Init(ctx, params);
    }
    bool HandleArgs(int* err, GAMELAUNCHER::ChannelContext*) override {
        if (config_["set_159"].asBool()) {
            LauncherExitCode = 159;
            if (err) *err = 159;
            return false;
        }
        return true;
    }
    void Uninit() override { Record("Uninit"); }
    bool NeedGameUpdate() override { return config_["need_update"].asBool(); }
    void OnAction() override {
        Record("OnAction");
        LauncherApp& app = LauncherApp::GetInstance();
        Record("Language " + app.GetLanguage() + " " + app.GetWebLocale());
        if (config_["language"].isString()) {
            std::string key = config_["language"].asString();
            Record(std::string("SetLanguage ") + (app.SetLanguage(key) ? "1" : "0"));
            // Asked again, and for a language the list does not hold: both refused.
            Record(std::string("SetLanguage same ") + (app.SetLanguage(key) ? "1" : "0"));
            Record(std::string("SetLanguage unlisted ") + (app.SetLanguage("xx") ? "1" : "0"));
        }
        if (!config_["no_launch"].asBool()) LauncherApp::GetInstance().ReportStartAndLaunch();
    }
    void SetFailedState(bool failed) override {
        Record(std::string("SetFailedState ") + (failed ? "1" : "0"));
        CommonChannelState::SetFailedState(failed);
        if (config_["exit_on_failed"].asBool()) LauncherApp::GetInstance().ExitApp(true, true);
    }
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<GAMELAUNCHER::ChannelParams> params,
                   IGameEventSink* sink) override {
        Record("StartGame");
        return CommonChannelState::StartGame(bridge, params, sink);
    }
    std::string BuildGameParams() override {
        return BuildCommonGameParams(
            [](void* obj) { (*static_cast<Json::Value*>(obj))["user_id"] = "tester"; });
    }
    void OnRevGameClosed() override {
        Record("OnRevGameClosed");
        LauncherApp::GetInstance().ExitApp(true, true);
    }
    void OnRevKickedOut() override {
        Record("OnRevKickedOut");
        if (!config_["kick_notice"].asBool()) return;
        // A restart notice as the channels show it: its answer ends the run.
        MsgBoxParams box;
        box.title = L"Notice";
        box.content = L"Please restart the game.";
        box.applyText = L"OK";
        box.parent = config_["kick_notice_over_game"].asBool() ? GameWindowStandIn()
                                                                : LauncherApp::GetInstance().GetLauncherHwnd();
        box.runEndsAtAnswer = true;
        box.callback = [this](std::wstring, std::wstring, std::wstring&, int) {
            Record("KickNoticeAnswered");
            // Some channels close the game at the answer and leave the run's end to the game's.
            if (!config_["kick_answer_leaves_end_to_game"].asBool()) LauncherApp::GetInstance().ExitApp(true, true);
            return 0;
        };
        LauncherApp::GetInstance().ShowMessageBox(box);
    }
    void OnGameVerified() override {
        Record("OnGameVerified");
        CommonChannelState::OnGameVerified();
        if (config_["hold_after_verified"].asBool()) {
            // A partner library that never returns: the window thread takes nothing more.
            Record("Holding");
            Sleep(INFINITE);
        }
    }
    void OnChannelNotify() override { Record("OnChannelNotify"); }
    void OnNotifyExit() override { Record("OnNotifyExit"); }
    void OnGameLogUpload(bool skipped) override {
        Record(std::string("OnGameLogUpload ") + (skipped ? "1" : "0"));
    }
    void OpenUrl(std::string params, int mode) override {
        Record("OpenUrl " + params + " " + std::to_string(mode));
    }

  private:
    Json::Value config_;
};

class TestLauncherWnd : public CommonLauncherWnd {
  public:
    using CommonLauncherWnd::CommonLauncherWnd;
    void OnSecondInstanceArgs(const std::wstring& args) override {
        Record("InstanceArgs " + WideToUtf8(args));
    }
    void OnLanguageChanged() override { Record("LanguageChanged"); }
    LRESULT HandleLauncherMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        if (uMsg == LauncherWndMsg::Activate) Record("Activate");
        // Another program asks the window for an answer: the record shows what the thread had
        // served before it answered.
        if (uMsg == harness::kWindowProbeMessage) {
            Record("Probe");
            bHandled = TRUE;
            return 1;
        }
        return CommonLauncherWnd::HandleLauncherMessage(uMsg, wParam, lParam, bHandled);
    }
    void ShowLauncher(const bool& show) override {
        Record(std::string("ShowLauncher ") + (show ? "1" : "0"));
        CommonLauncherWnd::ShowLauncher(show);
    }

  protected:
    LPCTSTR GetWindowClassName() const override { return L"TestLauncherWnd"; }
};

struct Registrar {
    Registrar() {
        ChannelStateFactory::Register("TestChannelState", "qvtest", [] { return new TestChannelState(); });
        // The same state under a shipped op_id, whose launcher window is then the window family's.
        ChannelStateFactory::Register("TestChannelState", "566", [] { return new TestChannelState(); });
        LauncherWndFactory::Register("TestLauncherWnd", "qvtest",
                                     [](const LauncherWndHost& host) { return new TestLauncherWnd(host); });
    }
} g_registrar;

}  // namespace
