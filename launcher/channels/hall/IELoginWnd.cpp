#include "IELoginWnd.h"

#include "HallLoginPages.h"
#include "LoginWndMsg.h"
#include "duilib/UIBrowserIdentity.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"
#include "foundation/url_for_log.h"
#include "foundation/window_helpers.h"

namespace GAMELAUNCHER {
namespace {

const wchar_t kBriscoPageTag[] = L"[xkgame hall DocumentComplete]";
const wchar_t kPellowPageTag[] = L"[ylgame hall DocumentComplete]";
const char kCodeKey[] = "code=";

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// The login code of a redirect whose value starts at from: it runs up to the next parameter or the
// fragment and arrives percent-encoded ("4%2F0AX..."). Decoded here once, it is form-encoded once
// by the exchange; passed on as it stands, the service would receive "4%252F0AX...".
std::string LoginCodeAt(const std::string& address, size_t from) {
    const size_t end = address.find_first_of("&#", from);
    return UrlDecode(address.substr(from, end == std::string::npos ? std::string::npos : end - from));
}

IELoginPolicy BriscoPolicy() {
    const std::string prefix = BriscoLoginPrefix();
    return IELoginPolicy{L"XKLoginWnd",
                         [prefix](const std::string& address, std::string& code) {
                             return XKLoginEventHandler::FindCode(address, prefix, code);
                         },
                         true, true, true};
}

IELoginPolicy PellowPolicy() {
    const std::string key = PellowRedirectKey();
    return IELoginPolicy{L"YLLoginWnd",
                         [key](const std::string& address, std::string& code) {
                             return YLLoginEventHandler::FindCode(address, key, code);
                         },
                         false, false, false};
}

}  // namespace

std::string MaskLoginCode(const std::string& address) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t at = address.find(kCodeKey, pos);
        if (at == std::string::npos) break;
        at += sizeof(kCodeKey) - 1;
        size_t end = address.find_first_of("&#", at);
        if (end == std::string::npos) end = address.size();
        out += address.substr(pos, at - pos);
        out += "***(" + std::to_string(end - at) + ")";
        pos = end;
    }
    return out + address.substr(pos);
}

// ---------------------------------------------------------------------------------------------------
// Frame.

IELoginWnd::IELoginWnd(IELoginPolicy policy) : m_policy(std::move(policy)) {}

IELoginWnd::~IELoginWnd() {
    if (m_icon) DestroyFileIcon(m_icon);
}

void IELoginWnd::Open(const std::wstring& address, const WebLoginResultFn& onResult) {
    m_onResult = onResult;
    if (m_browser == nullptr) {
        auto browser = std::make_unique<IELoginBrowserWnd>(m_policy, address, *this, m_tasks);
        // A window that was never made gets no final message: the object stays ours.
        if (browser->Create(GetHWND(), L"IEMainWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, kBrowserWidth,
                            kBrowserHeight) == nullptr)
            return;
        m_browser = browser.release();
    }
    LayoutBrowser(false);
}

bool IELoginWnd::CreateFrame() {
    return Create(nullptr, QV_GAME_DISPLAY_TITLE, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, kWidth,
                  kHeight) != nullptr;
}

void IELoginWnd::RunModal() {
    BringWindowToFront(GetHWND(), false);
    CenterWindow();
    ShowModal();
}

void IELoginWnd::LayoutBrowser(bool show) {
    if (m_browser == nullptr || !::IsWindow(m_browser->GetHWND())) return;
    RECT frame{0, 0, 0, 0};
    ::GetWindowRect(GetHWND(), &frame);
    // The buttons are painted again at their places, so the browser window never hides them.
    if (m_minBtn) m_minBtn->Invalidate();
    if (m_closeBtn) m_closeBtn->Invalidate();
    ::MoveWindow(m_browser->GetHWND(), frame.left + kBrowserLeft, frame.top + kBrowserTop, kBrowserWidth,
                 kBrowserHeight, TRUE);
    m_browser->ShowWindow(show, show);
}

void IELoginWnd::InitWindow() {
    m_icon = GetFileIcon(GetExePath());
    if (m_icon) {
        ::SendMessageW(GetHWND(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
        ::SendMessageW(GetHWND(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    }
    m_minBtn = FindControl(L"minBtn");
    m_closeBtn = FindControl(L"closeBtn");
    ::SetWindowTextW(GetHWND(), QV_GAME_DISPLAY_TITLE);
}

LRESULT IELoginWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    switch (uMsg) {
        case WM_MOVE:
        case LoginWndMsg::PageLoaded:
            LayoutBrowser(true);
            break;
        case LoginWndMsg::CodeReceived:
            // The message only says "look": another program can post it with any value.
            bHandled = TRUE;
            m_tasks->RunNext();
            return 0;
        case WM_CLOSE:
            if (m_policy.closeBrowserOnClose && m_browser != nullptr && ::IsWindow(m_browser->GetHWND()))
                m_browser->Close();
            break;
        case WM_NCLBUTTONDBLCLK:
            if (m_policy.swallowTitleDoubleClick) {
                bHandled = TRUE;
                return 0;
            }
            break;
        default:
            break;
    }
    return DuiLib::WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void IELoginWnd::OnCode(const std::string& code) {
    CORVEXDLL::tagPFUserInfo info;
    info.user_id = code;
    // The callback may run a modal box; the frame stays until its close arrives.
    if (m_onResult) m_onResult(0, "close", info);
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void IELoginWnd::OnCloseButton() {
    if (m_onResult) m_onResult(1, "close", CORVEXDLL::tagPFUserInfo());
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void IELoginWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender != nullptr) {
        if (msg.pSender->GetName() == L"minBtn") {
            PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
            return;
        }
        if (msg.pSender->GetName() == L"closeBtn") {
            OnCloseButton();
            return;
        }
    }
    DuiLib::WindowImplBase::Notify(msg);
}

void IELoginWnd::OnFinalMessage(HWND hWnd) {
    // The browser window, owned by the frame, is gone with it; a code still waiting goes too.
    m_browser = nullptr;
    m_tasks->Clear();
    if (!m_policy.deleteOnFinalMessage) return;
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

// ---------------------------------------------------------------------------------------------------
// Browser window.

IELoginBrowserWnd::IELoginBrowserWnd(IELoginPolicy policy, std::wstring address, IELoginWnd& frame,
                                     std::shared_ptr<WindowTaskQueue> frameTasks)
    : m_policy(std::move(policy)),
      m_address(std::move(address)),
      m_frame(frame),
      m_frameTasks(std::move(frameTasks)) {}

IELoginBrowserWnd::~IELoginBrowserWnd() = default;

void IELoginBrowserWnd::InitWindow() {
    DuiLib::CControlUI* control = FindControl(L"ActiveXIE");
    auto* browser =
        control != nullptr ? static_cast<DuiLib::CWebBrowserUI*>(control->GetInterface(L"WebBrowser")) : nullptr;
    if (browser == nullptr) return;  // no browser in the skin: the login can only be closed
    browser->SetDelayCreate(false);
    // The control keeps a plain pointer to its handler, which lives until the process ends.
    browser->SetWebBrowserEventHandler(
        new IELoginEventHandler(m_frame, m_frameTasks, browser, m_policy.findCode));
    browser->Navigate2(m_address.c_str());
}

void IELoginBrowserWnd::OnFinalMessage(HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    if (m_policy.deleteOnFinalMessage) delete this;
}

// ---------------------------------------------------------------------------------------------------
// Page watch.

void IELoginEventHandler::DocumentComplete(IDispatch* pDisp, VARIANT* url) {
    ::PostMessageW(m_frameWindow, LoginWndMsg::PageLoaded, 0, 0);
    if (url == nullptr) return;
    const VARIANT* value = (url->vt == (VT_BYREF | VT_VARIANT) && url->pvarVal != nullptr) ? url->pvarVal : url;
    if (value->vt != VT_BSTR || value->bstrVal == nullptr || ::SysStringLen(value->bstrVal) == 0) return;
    const std::string address = WideToAnsi(std::wstring(value->bstrVal, ::SysStringLen(value->bstrVal)));
    std::string code;
    // Every document is looked at (and logged); only the top-level one hands its code over.
    if (!m_findCode || !m_findCode(address, code)) return;
    if (!DuiLib::IsTopLevelDocument(m_browser, pDisp)) return;
    IELoginWnd* frame = m_frame;
    m_frameTasks->Post(m_frameWindow, LoginWndMsg::CodeReceived, [frame, code] { frame->OnCode(code); });
}

// ---------------------------------------------------------------------------------------------------
// Brisco.

std::string BriscoLoginPrefix() {
    return std::string("https://") + QV_BRISCO_LOGIN_HOST + "/client/game/app/" + QV_BRISCO_APP_ID + "/chan/210";
}

bool XKLoginEventHandler::FindCode(const std::string& address, const std::string& prefix, std::string& code) {
    if (prefix.empty() || !StartsWith(address, prefix)) return false;
    // The code is the query parameter named exactly "code": "xcode=5&code=7" gives 7, not 5.
    const size_t query = address.find('?', prefix.size());
    const size_t fragment = address.find('#', prefix.size());
    if (query != std::string::npos && (fragment == std::string::npos || query < fragment)) {
        const size_t end = fragment == std::string::npos ? address.size() : fragment;
        size_t pos = query + 1;
        while (pos <= end) {
            size_t next = address.find('&', pos);
            if (next == std::string::npos || next > end) next = end;
            if (address.compare(pos, sizeof(kCodeKey) - 1, kCodeKey) == 0 && pos + sizeof(kCodeKey) - 1 <= next) {
                code = LoginCodeAt(address, pos + sizeof(kCodeKey) - 1);
                WriteLog(L"%ls web login end:%ls", kBriscoPageTag, AnsiToWide(MaskLoginCode(address)).c_str());
                return true;
            }
            pos = next + 1;
        }
    }
    WriteLog(L"%ls web login url:%ls", kBriscoPageTag, AnsiToWide(MaskLoginCode(address)).c_str());
    return false;
}

XKLoginWnd::XKLoginWnd() : IELoginWnd(BriscoPolicy()) {}

void XKLoginWnd::Open(const std::string& address, const WebLoginResultFn& onResult) {
    IELoginWnd::Open(Utf8ToWide(address), onResult);
}

// ---------------------------------------------------------------------------------------------------
// Pellow.

std::string PellowRedirectKey() { return std::string("https://") + QV_PELLOW_SITE_HOST + "/oauth2/5686/?code="; }

bool YLLoginEventHandler::FindCode(const std::string& address, const std::string& key, std::string& code) {
    // Every page of the window is logged, the partner's and any other site's: none with its query,
    // where the code, a session or a token may stand.
    WriteLog(L"%ls from web login(%ls) ", kPellowPageTag, AnsiToWide(UrlWithoutQuery(address)).c_str());
    if (key.empty() || address.size() < key.size()) return false;
    if (!StartsWith(address, key)) return false;
    code = LoginCodeAt(address, key.size());
    return true;
}

YLLoginWnd::YLLoginWnd() : IELoginWnd(PellowPolicy()) {}

}  // namespace GAMELAUNCHER
