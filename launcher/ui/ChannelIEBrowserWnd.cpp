/*
 * Shows one web address in a browser control inside a pop-up that owns itself. Open stores the
 * address before it creates the window, because InitWindow navigates to it, and OnFinalMessage
 * ends the object's life.
 */
#include "ChannelIEBrowserWnd.h"

ChannelIEBrowserWnd::ChannelIEBrowserWnd() = default;
ChannelIEBrowserWnd::~ChannelIEBrowserWnd() = default;

ChannelIEBrowserWnd* ChannelIEBrowserWnd::Open(std::unique_ptr<ChannelIEBrowserWnd> wnd, HWND parent,
                                               const std::wstring& url) {
    if (!wnd) return nullptr;
    wnd->m_url = url;
    DWORD style = WS_POPUPWINDOW | WS_CAPTION | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE;
    DWORD exStyle = parent == nullptr ? WS_EX_TOPMOST : 0;
    // A window that was never made gets no final message: the object stays ours to delete.
    if (wnd->Create(parent, L"PayInfo Wnd", style, exStyle, 0, 0, 600, 458) == nullptr) return nullptr;
    // Given up only after creation succeeded: from here OnFinalMessage deletes the object, and a
    // unique_ptr still holding it would delete it twice.
    ChannelIEBrowserWnd* live = wnd.release();
    live->CenterWindow();
    live->ShowWindow(true, true);
    return live;
}

void ChannelIEBrowserWnd::InitWindow() {
    BaseWnd::InitWindow();
    DuiLib::CControlUI* control = FindControl(L"ActiveXIE");
    auto* browser =
        control != nullptr ? static_cast<DuiLib::CWebBrowserUI*>(control->GetInterface(L"WebBrowser")) : nullptr;
    // A skin without this control leaves the window open with no page.
    if (browser == nullptr) return;
    // Set before navigating, so that the first page's events reach m_events too.
    browser->SetWebBrowserEventHandler(&m_events);
    browser->Navigate2(m_url.c_str());
}

LRESULT ChannelIEBrowserWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    return 0;
}

void ChannelIEBrowserWnd::OnFinalMessage(HWND hWnd) {
    BaseWnd::OnFinalMessage(hWnd);
    // Must stay last, since no member may be touched afterwards.
    delete this;
}
