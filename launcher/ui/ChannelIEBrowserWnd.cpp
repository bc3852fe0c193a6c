#include "ChannelIEBrowserWnd.h"

ChannelIEBrowserWnd::ChannelIEBrowserWnd() = default;
ChannelIEBrowserWnd::~ChannelIEBrowserWnd() = default;

void ChannelIEBrowserWnd::Open(HWND parent, const std::wstring& url) {
    m_url = url;
    DWORD style = WS_POPUPWINDOW | WS_CAPTION | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE;
    DWORD exStyle = parent == nullptr ? WS_EX_TOPMOST : 0;
    if (Create(parent, L"PayInfo Wnd", style, exStyle, 0, 0, 600, 458) == nullptr) return;
    CenterWindow();
    ShowWindow(true, true);
}

void ChannelIEBrowserWnd::InitWindow() {
    BaseWnd::InitWindow();
    DuiLib::CControlUI* control = FindControl(L"ActiveXIE");
    auto* browser =
        control != nullptr ? static_cast<DuiLib::CWebBrowserUI*>(control->GetInterface(L"WebBrowser")) : nullptr;
    if (browser == nullptr) return;
    browser->SetWebBrowserEventHandler(&m_events);
    browser->Navigate2(m_url.c_str());
}

LRESULT ChannelIEBrowserWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    return 0;
}

void ChannelIEBrowserWnd::OnFinalMessage(HWND hWnd) {
    BaseWnd::OnFinalMessage(hWnd);
    delete this;
}
