/*
 * Shows one pay page in a window of its own that lives apart from its caller. Open creates and
 * centres it, InitWindow loads the address into the skin's browser control, and OnFinalMessage
 * frees the object.
 */
#include "XKPayIEWnd.h"

#include <memory>

#include "foundation/string_util.h"

namespace GAMELAUNCHER {

XKPayIEWnd::XKPayIEWnd(HWND owner, std::string address) : m_owner(owner), m_address(std::move(address)) {}

XKPayIEWnd::~XKPayIEWnd() = default;

XKPayIEWnd* XKPayIEWnd::Open(HWND owner, const std::string& address) {
    auto wnd = std::make_unique<XKPayIEWnd>(owner, address);
    if (wnd->Create(owner, L"IEMainWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, kWidth, kHeight) == nullptr)
        return nullptr;
    // From here the window owns itself; until then a failed Create lets the unique_ptr delete it.
    XKPayIEWnd* live = wnd.release();
    live->CenterWindow();
    return live;
}

void XKPayIEWnd::InitWindow() {
    DuiLib::CControlUI* control = FindControl(L"ActiveXIE");
    auto* browser =
        control != nullptr ? static_cast<DuiLib::CWebBrowserUI*>(control->GetInterface(L"WebBrowser")) : nullptr;
    if (browser == nullptr) return;
    // Set before navigating, so the first page's events already reach the handler.
    browser->SetWebBrowserEventHandler(&m_events);
    browser->Navigate2(Utf8ToWide(m_address).c_str());
}

void XKPayIEWnd::OnFinalMessage(HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    // Must stay last: no member may be touched afterwards.
    delete this;
}

}  // namespace GAMELAUNCHER
