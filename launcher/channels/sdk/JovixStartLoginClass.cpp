/*
 * Runs the login window and turns what happens in it into one number for RunModal's caller: 0 when
 * the player opens the game, 1 when the window is closed from its button, its menu or the system
 * menu, or could not be created. SDK results, menu choices and messages from other instances come
 * in through HandleCustomMessage, button clicks through Notify. The window keeps no login state of
 * its own: RefreshButtons reads it from JovixSdkHelper and has to run after each change of it.
 */
#include "JovixStartLoginClass.h"

#include <memory>

#include "ChannelHost.h"
#include "ChannelShell.h"
#include "JovixSdkHelper.h"
#include "JovixUserMenu.h"
#include "LauncherWndMsg.h"
#include "StandardChannelState.h"
#include "foundation/exe_location.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"
#include "foundation/window_helpers.h"

namespace GAMELAUNCHER {
namespace {
// JovixChannelState::HandleArgs takes any value other than 0 as a start without a login.
constexpr UINT kCloseResult = 1;
constexpr UINT kLoginResult = 0;
}  // namespace

// The order is tied to the button names: entry i belongs to the button "opt_btn" followed by i +
// 1.
const char* const JovixStartLoginClass::kLinks[6] = {QV_JOVIX_LINK_SITE,      QV_JOVIX_LINK_WIKI,
                                                     QV_JOVIX_LINK_COMMUNITY, QV_JOVIX_LINK_GROUP,
                                                     QV_JOVIX_LINK_CHAT,      QV_JOVIX_LINK_MESSENGER};

JovixStartLoginClass::JovixStartLoginClass(ChannelSeams seams) : m_seams(seams) {}

// The window must come from new, because OnFinalMessage deletes it. After ShowModal the pointer is
// dead; only the returned number may be used.
int JovixStartLoginClass::RunModal(const ChannelSeams& seams) {
    JovixStartLoginClass* window = new JovixStartLoginClass(seams);
    HWND hwnd = window->Create(nullptr, L"Orrinvale - Jovix",
                               WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0);
    if (!hwnd) {
        delete window;  // never finished its creation: still ours
        return static_cast<int>(kCloseResult);
    }
    BringWindowToFront(hwnd, false);
    window->CenterWindow();
    return static_cast<int>(window->ShowModal());  // the window deletes itself on its way out
}

void JovixStartLoginClass::InitWindow() {
    m_fileIcon = GetFileIcon(GetExePath());
    // m_fileIcon remembers that the icon was loaded here, so OnFinalMessage destroys this one and
    // no other.
    if (m_fileIcon) m_hIcon = m_fileIcon;
    BaseWnd::InitWindow();
    m_seams.Host().RegisterInstanceWindow(m_hWnd, LauncherWndMsg::Activate, LauncherWndMsg::InstanceArgs);
    // Needs the created window, because the SDK reports its results to this handle as messages.
    JovixSdkHelper::GetInstance().Init(m_hWnd, 0);
}

void JovixStartLoginClass::OnFinalMessage(HWND hWnd) {
    BaseWnd::OnFinalMessage(hWnd);
    if (m_fileIcon) DestroyFileIcon(m_fileIcon);
    // Has to stay the last statement: no member may be touched after it.
    delete this;
}

void JovixStartLoginClass::RefreshButtons() {
    const bool loggedIn = JovixSdkHelper::GetInstance().IsLoggedIn();
    if (DuiLib::CControlUI* dot = FindControl(L"userinfobtn_dot")) dot->SetVisible(loggedIn);
    DuiLib::CControlUI* login = FindControl(L"jovixloginbtn");
    DuiLib::CControlUI* open = FindControl(L"opengamebtn");
    // The two buttons are swapped as a pair, so exactly one of them is shown; if either is absent
    // from the layout, neither is changed.
    if (login && open) {
        login->SetVisible(!loggedIn);
        open->SetVisible(loggedIn);
    }
}

void JovixStartLoginClass::ShowTip(const std::string& text) {
    m_seams.Shell().messageBox(m_hWnd, Utf8ToWide(text), L"Tip", MB_OK);
}

void JovixStartLoginClass::OnSdkResult(UINT message, WPARAM kind, LPARAM textParam) {
    // Only a text the SDK helper handed out is read (and freed): another program can post these
    // messages with any value.
    JovixSdkHelper& sdk = JovixSdkHelper::GetInstance();
    // Taken before the kind is looked at, so a text that comes with a success is freed as well.
    const std::string text = sdk.TakeResultText(textParam);
    const char* fallback = "Init failed.";
    if (message == JovixSdkHelper::kInitResult) {
        if (kind == 1) return RefreshButtons();
        // Kind 2 of the init result leads straight into the login, without a click by the player.
        if (kind == 2) return sdk.Login(m_hWnd);
    } else if (message == JovixSdkHelper::kLoginResult) {
        if (kind == 1) return sdk.AfterLogin(m_hWnd);
        fallback = "login failed.";
    } else {
        if (kind == 1) return RefreshButtons();
        fallback = "Login game failed.";
    }
    // The SDK's own text wins over the fallback: a login result of kind 3 with a null text shows
    // "login failed.".
    ShowTip(text.empty() ? fallback : text);
}

void JovixStartLoginClass::OpenUserMenu() {
    JovixSdkHelper& sdk = JovixSdkHelper::GetInstance();
    RECT rc = {};
    ::GetWindowRect(m_hWnd, &rc);
    // Screen coordinates measured from the window's top right corner: with right 1000 and top 200
    // the menu opens at 790, 225.
    const POINT at = {rc.right - 210, rc.top + 25};
    if (sdk.IsLoggedIn())
        JovixUserMenu::Open(m_hWnd, L"xml/jovixuserinfo_menu.xml", at, Utf8ToWide(sdk.Account()));
    else
        JovixUserMenu::Open(m_hWnd, L"xml/jovixuserinfo_menu_no.xml", at, std::wstring());
}

LRESULT JovixStartLoginClass::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    switch (uMsg) {
        case JovixSdkHelper::kInitResult:
        case JovixSdkHelper::kLoginResult:
        case JovixSdkHelper::kGameLoginResult:
            OnSdkResult(uMsg, wParam, lParam);
            bHandled = TRUE;
            return 0;
        case JovixUserMenu::kMenuCommand: {
            const std::wstring* item = JovixUserMenu::ChosenItem(wParam);
            // ChosenItem can give null, so the pointer is checked first; the message counts as
            // handled either way.
            if (item && *item == L"menu_userinfo_logout") {
                JovixSdkHelper::GetInstance().Logout();
                RefreshButtons();
            } else if (item && *item == L"menu_userinfo_exit") {
                Close(kCloseResult);
            }
            bHandled = TRUE;
            return 0;
        }
        case LauncherWndMsg::Activate:
            BringWindowToFront(m_hWnd, false);
            bHandled = TRUE;
            return 0;
        case LauncherWndMsg::InstanceArgs: {
            std::string args;
            // Arguments reach the SDK helper only when the host accepts the message's two values.
            if (m_seams.Host().TakeInstanceArgs(wParam, lParam, &args))
                JovixSdkHelper::GetInstance().HandleCommandLine(Utf8ToWide(args));
            bHandled = TRUE;
            return 0;
        }
        default:
            break;
    }
    return BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT JovixStartLoginClass::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Windows uses the low four bits of wParam itself, so they are masked off: 0xF063 becomes
    // 0xF060, which is SC_CLOSE.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        Close(kCloseResult);
        bHandled = TRUE;
        return 0;
    }
    return BaseWnd::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

void JovixStartLoginClass::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender) {
        const std::wstring name = msg.pSender->GetName();
        if (name == L"closebtn") return Close(kCloseResult);
        if (name == L"minbtn") {
            ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            return;
        }
        if (name == L"jovixloginbtn") return JovixSdkHelper::GetInstance().Login(m_hWnd);
        // RefreshButtons shows this button only while logged in; the result 0 lets HandleArgs go
        // on to read the user id and token.
        if (name == L"opengamebtn") return Close(kLoginResult);
        if (name == L"userinfobtn") return OpenUserMenu();
        for (int i = 0; i < 6; ++i) {
            if (name == L"opt_btn" + std::to_wstring(i + 1)) {
                // "opt_btn1" opens kLinks[0] and "opt_btn6" kLinks[5]; an address that comes back
                // empty opens nothing.
                const std::wstring link = WebAddressForShell(std::string(kLinks[i]));
                if (!link.empty()) m_seams.Shell().openUrl(link);
                return;
            }
        }
    }
    // Reached by notifications other than clicks and by clicks on controls not named above.
    BaseWnd::Notify(msg);
}

}  // namespace GAMELAUNCHER
