#pragma once
// The Steam account-binding window: the player logs in with a union account or signs up (an
// e-mail address and a password, sent as its MD5), the service's answer comes back on the
// request's thread and is posted to this window's thread before any control or timer is touched.
// A binding that worked shows the confirmation page and closes after a 3-second countdown.
#include <memory>
#include <string>

#include "BaseWnd.h"
#include "foundation/window_task_queue.h"

namespace GAMELAUNCHER {

class MrvAccountBinder;

class BindMrvWnd : public BaseWnd {
  public:
    // The binder's calls carry the window's requests and its results; pages open with the shell of
    // the binder's channel.
    BindMrvWnd(MrvAccountBinder& binder, bool upgradeOnly, std::string officialWeb);
    ~BindMrvWnd() override;

    // The answer of a bind or upgrade call, from any thread: handed to the window's thread through
    // its task queue and kAnswerMessage (dropped when the window is gone).
    void OnBindAnswer(const int& code, const std::string& text);
    // 1: the login model; anything else the sign-up model.
    void SwitchModel(int model);
    void Submit();
    void CloseNow();

    bool IsLoginModel() const { return m_loginModel; }
    int Countdown() const { return m_countdown; }
    bool IsTimerRunning() const { return m_timer != 0; }

    // The e-mail check of Submit: the whole text matches (\w+)(\.|\w)*@(\w+)(\.(\w+))+.
    static bool IsEmailAddress(const std::string& account);

    static constexpr UINT kAnswerMessage = WM_APP + 0x122;
    static constexpr UINT_PTR kCountdownTimer = 1;

  protected:
    LPCTSTR GetWindowClassName() const override { return L"AccountBindMRVClass"; }
    std::wstring GetSkinFile() override { return L"XML_ACCOUNTBINDMRV"; }
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

  private:
    struct Answer {
        int code;
        std::string text;
    };
    void ApplyAnswer(const Answer& answer);
    void ShowError(const std::wstring& text);
    std::wstring ControlText(const wchar_t* name) const;

    MrvAccountBinder& m_binder;
    // The answers waiting for the window's thread. Any program can post kAnswerMessage with any
    // value, so the message carries nothing. Shared with the requests, which may end after the window.
    std::shared_ptr<WindowTaskQueue> m_answers = std::make_shared<WindowTaskQueue>();
    bool m_loginModel = true;
    bool m_upgradeOnly = false;
    std::string m_officialWeb;
    int m_countdown = 0;
    UINT_PTR m_timer = 0;
    DuiLib::CControlUI* m_account = nullptr;
    DuiLib::CControlUI* m_password = nullptr;
    DuiLib::CControlUI* m_passwordAgain = nullptr;
    DuiLib::CControlUI* m_error = nullptr;
    DuiLib::CControlUI* m_changeModel = nullptr;
    DuiLib::CControlUI* m_login = nullptr;
    DuiLib::CControlUI* m_closeWindow = nullptr;
};

}  // namespace GAMELAUNCHER
