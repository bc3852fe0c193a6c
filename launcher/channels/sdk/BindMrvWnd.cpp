/*
 * Drives a window where the player signs up or logs in with an email address and password. A click
 * in Notify leads to Submit, which checks the fields and hands hashed passwords to the binder. The
 * binder's answer comes back through a shared task queue and a window message, so ApplyAnswer
 * touches the controls on the window's own thread. An error stays on the form, while success is
 * reported, switches the page and starts a countdown that closes the window.
 */
#include "BindMrvWnd.h"

#include <regex>

#include "ChannelShell.h"
#include "MrvAccountBinder.h"
#include "StandardChannelState.h"
#include "foundation/md5.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

std::wstring Text(const wchar_t* key) { return DuiLib::CResourceManager::GetInstance().GetText(key); }

// The search resumes after the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty, because an empty string is
// found at every position.
std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& by) {
    for (size_t pos = text.find(what); pos != std::wstring::npos; pos = text.find(what, pos + by.size()))
        text.replace(pos, what.size(), by);
    return text;
}

}  // namespace

BindMrvWnd::BindMrvWnd(MrvAccountBinder& binder, bool upgradeOnly, std::string officialWeb)
    : m_binder(binder), m_upgradeOnly(upgradeOnly), m_officialWeb(std::move(officialWeb)) {}

BindMrvWnd::~BindMrvWnd() = default;

bool BindMrvWnd::IsEmailAddress(const std::string& account) {
    static const std::regex email("(\\w+)(\\.|\\w)*@(\\w+)(\\.(\\w+))+", std::regex::ECMAScript);
    return std::regex_match(account, email);
}

void BindMrvWnd::InitWindow() {
    // The base sets the window up first, then the controls are looked up, and SwitchModel comes
    // last because it does nothing while one of its controls is null.
    BaseWnd::InitWindow();
    m_account = FindControl(L"edit_account");
    m_password = FindControl(L"edit_password");
    m_passwordAgain = FindControl(L"edit_passwordagain");
    m_error = FindControl(L"label_errormsg");
    m_changeModel = FindControl(L"btn_changemodel");
    m_login = FindControl(L"btn_userlogin");
    m_closeWindow = FindControl(L"btn_closewnd");
    if (m_upgradeOnly) {
        SwitchModel(0);
        // With the switch button hidden, an upgrade stays on the sign-up form.
        if (m_changeModel) m_changeModel->SetVisible(false);
    } else if (m_changeModel) {
        m_changeModel->SetText((Text(L"SIGN UP") + L">").c_str());
    }
}

// A missing control reads as empty text, so Submit rejects it like an unfilled field.
std::wstring BindMrvWnd::ControlText(const wchar_t* name) const {
    DuiLib::CControlUI* control = FindControl(name);
    return control ? control->GetText() : std::wstring();
}

void BindMrvWnd::ShowError(const std::wstring& text) {
    if (!m_error) return;
    m_error->SetText(text.c_str());
    m_error->SetToolTip(text.c_str());
}

// Model 1 is login, any other value is sign-up. Both clear the fields and the error. Moving the
// top by 20 while the height changes by 40 keeps the window's vertical centre: top 100 and height
// 400 become 120 and 360 for login, centre 300 both times.
void BindMrvWnd::SwitchModel(int model) {
    if (!m_account || !m_password || !m_passwordAgain || !m_login || !m_changeModel) return;
    m_account->SetText(L"");
    m_password->SetText(L"");
    m_passwordAgain->SetText(L"");
    ShowError(L"");
    RECT rc = {};
    ::GetWindowRect(m_hWnd, &rc);
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    if (model == 1) {
        m_login->SetText(Text(L"LOGIN").c_str());
        m_changeModel->SetText((Text(L"SIGN UP") + L">").c_str());
        m_passwordAgain->SetVisible(false);
        ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top + 20, width, height - 40, SWP_NOZORDER | SWP_NOACTIVATE);
        m_loginModel = true;
    } else {
        m_login->SetText(Text(L"SIGN UP").c_str());
        m_changeModel->SetText((Text(L"LOGIN") + L">").c_str());
        m_passwordAgain->SetVisible(true);
        ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top - 20, width, height + 40, SWP_NOZORDER | SWP_NOACTIVATE);
        m_loginModel = false;
    }
}

void BindMrvWnd::Submit() {
    ShowError(L"");
    const std::string account = WideToUtf8(ControlText(L"edit_account"));
    std::string password = WideToUtf8(ControlText(L"edit_password"));
    if (!IsEmailAddress(account)) {
        ShowError(Text(L"Please enter a valid email address."));
        return;
    }
    if (password.size() < 6) {
        ShowError(Text(L"Password must be at least 6 characters."));
        return;
    }
    std::string passwordAgain;
    // Login leaves the repeated password empty. For sign-up the two entries are compared as typed,
    // and only then hashed.
    if (!m_loginModel) {
        passwordAgain = WideToUtf8(ControlText(L"edit_passwordagain"));
        if (passwordAgain != password) {
            ShowError(Text(L"Two passwords do not match."));
            return;
        }
        passwordAgain = GetStringMd5(passwordAgain);
    }
    password = GetStringMd5(password);
    HWND self = m_hWnd;
    BindMrvWnd* window = this;
    // The request holds its own reference to the queue, so the queue outlives the window if the
    // answer comes late.
    std::shared_ptr<WindowTaskQueue> answers = m_answers;
    // The answer arrives on the request's thread: it only queues it for this window's thread, where
    // the window (alive while it takes its messages) applies it.
    AccountAnswerFn onAnswer = [self, window, answers](const int& code, const std::string& text) {
        answers->Post(self, kAnswerMessage, [window, code, text] {
            window->ApplyAnswer(Answer{code, text});
        });
    };
    if (m_upgradeOnly)
        m_binder.Upgrade(onAnswer, account, password);
    else
        m_binder.Bind(onAnswer, m_loginModel ? 1 : 0, account, password, passwordAgain);
}

// Takes the same route through the queue as Submit's handler, but reads this window's members at
// once, so the object must still exist when it is called.
void BindMrvWnd::OnBindAnswer(const int& code, const std::string& text) {
    if (!m_hWnd) return;
    m_answers->Post(m_hWnd, kAnswerMessage, [this, code, text] { ApplyAnswer(Answer{code, text}); });
}

void BindMrvWnd::ApplyAnswer(const Answer& answer) {
    if (answer.code != 0) {
        ShowError(Utf8ToWide(answer.text));
        return;
    }
    m_binder.ReportResult(kBindOk, answer.text);
    if (auto* pages = static_cast<DuiLib::CTabLayoutUI*>(FindControl(L"switch_showbindok"))) pages->SelectItem(1);
    m_countdown = 3;
    // A second success restarts the count at 3 but keeps the running timer.
    if (m_timer == 0) m_timer = ::SetTimer(m_hWnd, kCountdownTimer, 1000, nullptr);
}

void BindMrvWnd::CloseNow() {
    if (m_countdown < 0) return;
    // The negative count marks the window as closing, so a click and a timer tick that both arrive
    // close it once.
    m_countdown = -1;
    if (m_timer != 0) {
        ::KillTimer(m_hWnd, m_timer);
        m_timer = 0;
    }
    Close(0);
}

LRESULT BindMrvWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == kAnswerMessage) {
        // The message only says "look": its parameters are never read.
        m_answers->RunNext();
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == WM_TIMER && wParam == kCountdownTimer) {
        // From 3, the ticks show 2, then 1, and the third closes the window. The label is built
        // from the original text each time, so its translation must keep the digit 3 to show the
        // count.
        m_countdown -= 1;
        if (m_countdown > 0) {
            if (m_closeWindow)
                m_closeWindow->SetText(ReplaceAll(Text(L"Close (3s)"), L"3", std::to_wstring(m_countdown)).c_str());
        } else {
            CloseNow();
        }
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == WM_DESTROY) {
        // Closing by a path other than CloseNow can leave the timer running, so it is stopped here
        // too. The queue is cleared because its tasks hold plain pointers to this window.
        if (m_timer != 0) ::KillTimer(m_hWnd, m_timer);
        m_timer = 0;
        m_answers->Clear();
    }
    return BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void BindMrvWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender) {
        const std::wstring name = msg.pSender->GetName();
        if (name == L"btn_closewnd") {
            CloseNow();
        } else if (name == L"btn_closegame") {
            Close(0);
            m_binder.ReportResult(kBindCloseGame, "close game.");
        } else if (name == L"btn_loginfailed") {
            std::string address = m_officialWeb.empty() ? MrvAccountBinder::DefaultWebAddress() : m_officialWeb;
            // Only a web page: the address comes from the run configuration.
            const std::wstring page = WebAddressForShell(address);
            if (!page.empty()) m_binder.Shell().openUrl(page);
        } else if (name == L"btn_changemodel") {
            SwitchModel(m_loginModel ? 0 : 1);
        } else if (name == L"btn_userlogin") {
            Submit();
        }
    }
    BaseWnd::Notify(msg);
}

}  // namespace GAMELAUNCHER
