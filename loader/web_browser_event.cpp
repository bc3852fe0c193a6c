#include "web_browser_event.h"

#include <shellapi.h>

#include <duilib/UIBrowserIdentity.h>

#include "common_utils.h"
#include "foundation/string_util.h"
#include "launch_request.h"
#include "loader_messages.h"
#include "logger.h"

namespace {

// INET_E_RESOURCE_NOT_FOUND: the page's server could not be reached.
const LONG kResourceNotFound = static_cast<LONG>(0x800C0005);

CWebBrowserEvent::ShellOpen& ShellOpenFunction() {
    static CWebBrowserEvent::ShellOpen open;
    return open;
}

}  // namespace

CWebBrowserEvent::CWebBrowserEvent(HWND hwndLoader, DuiLib::CWebBrowserUI* browser)
    : m_hWnd(hwndLoader), m_pBrowser(browser) {}

void CWebBrowserEvent::SetShellOpen(ShellOpen open) { ShellOpenFunction() = std::move(open); }

void CWebBrowserEvent::NavigateError(IDispatch* pDisp, VARIANT*, VARIANT*, VARIANT* StatusCode,
                                     VARIANT_BOOL*) {
    // An advert or counter frame whose host does not resolve (common behind DNS filters) fails
    // while the platform's page itself loads: only the page's own document counts.
    if (!DuiLib::IsTopLevelDocument(m_pBrowser, pDisp)) return;
    if (StatusCode != nullptr && StatusCode->vt == VT_I4 && StatusCode->lVal == kResourceNotFound) {
        m_bError = true;
        ::PostMessageW(m_hWnd, LoaderWndMsg::NetworkError, 0, 0);
    }
}

void CWebBrowserEvent::DocumentComplete(IDispatch*, VARIANT*) {
    if (!m_bError) ::PostMessageW(m_hWnd, LoaderWndMsg::ShowPage, 0, 0);
}

void CWebBrowserEvent::NewWindow3(IDispatch**, VARIANT_BOOL* Cancel, DWORD, BSTR, BSTR bstrUrl) {
    if (Cancel != nullptr) *Cancel = VARIANT_TRUE;
    std::wstring url = bstrUrl != nullptr ? std::wstring(bstrUrl, ::SysStringLen(bstrUrl)) : std::wstring();
    // A page may ask for any address; only web pages go to the shell, never files or programs.
    if (!IsWebUrl(url)) {
        LOADER_LOG(kLogError, L"NewWindow3 refused a non-web address");
        return;
    }
    // The shell puts the address into the browser's command line, where a blank or a quotation
    // mark would end it and begin arguments of the page's choosing.
    url = MultiByteToWide(CP_UTF8, UrlForCommandLine(WideToMultiByte(CP_UTF8, url)));
    if (ShellOpenFunction()) {
        ShellOpenFunction()(url);
    } else {
        ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}
