/*
 * Runs a pop-up menu that hands the name of a clicked item to its owner window. Open creates and
 * shows it, a click or the loss of activation closes it, and OnFinalMessage frees it. The name is
 * a local of the click handler, sent synchronously, and a thread-local pointer marks the one
 * address that ChosenItem accepts during that call.
 */
#include "JovixUserMenu.h"

namespace GAMELAUNCHER {

namespace {
// The item a menu of this thread is handing over, while its owner handles the message.
thread_local const std::wstring* t_handedOver = nullptr;
}  // namespace

JovixUserMenu::JovixUserMenu(HWND owner, std::wstring skin, std::wstring account)
    : m_owner(owner), m_skin(std::move(skin)), m_account(std::move(account)) {}

JovixUserMenu* JovixUserMenu::Open(HWND owner, const std::wstring& skinFile, POINT at, const std::wstring& account) {
    JovixUserMenu* menu = new JovixUserMenu(owner, skinFile, account);
    if (!menu->Create(owner, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, at.x, at.y, 0, 0)) {
        delete menu;  // a window that never finished its creation stays ours
        return nullptr;
    }
    ::SetWindowPos(menu->GetHWND(), HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    ::SetForegroundWindow(menu->GetHWND());
    return menu;
}

const std::wstring* JovixUserMenu::ChosenItem(WPARAM wParam) {
    // Only the pointer values are compared, so a foreign wParam is refused without being read.
    if (t_handedOver == nullptr || wParam != reinterpret_cast<WPARAM>(t_handedOver)) return nullptr;
    return t_handedOver;
}

void JovixUserMenu::InitWindow() {
    BaseWnd::InitWindow();
    if (!m_account.empty()) {
        if (DuiLib::CControlUI* label = FindControl(L"userinfo_email_lab")) {
            label->SetText(m_account.c_str());
            label->SetToolTip(m_account.c_str());
        }
    }
}

void JovixUserMenu::OnFinalMessage(HWND hWnd) {
    BaseWnd::OnFinalMessage(hWnd);
    delete this;
}

LRESULT JovixUserMenu::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Posted, not closed on the spot, so the activation message finishes before the window goes.
    if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void JovixUserMenu::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender) {
        // Name and owner are copied before Close, so nothing after it depends on the sender or the
        // menu's members.
        const std::wstring item = msg.pSender->GetName();
        HWND owner = m_owner;
        Close(0);
        if (::IsWindow(owner)) {
            t_handedOver = &item;
            ::SendMessageW(owner, kMenuCommand, reinterpret_cast<WPARAM>(&item), 0);
            t_handedOver = nullptr;
        }
        return;
    }
    BaseWnd::Notify(msg);
}

}  // namespace GAMELAUNCHER
