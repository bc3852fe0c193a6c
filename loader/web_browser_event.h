#pragma once
// The browser's events as the loader window needs them: a loaded page shows the window, a page
// that was not found closes it, and pages that want a new window go to the user's browser.
#include <windows.h>

#include <functional>
#include <string>

#include <duilib/UIWebBrowser.h>

class CWebBrowserEvent : public DuiLib::CWebBrowserEventHandler {
  public:
    using ShellOpen = std::function<void(const std::wstring& url)>;

    // |browser| is the control whose events arrive here (null: no control, nothing is top-level).
    CWebBrowserEvent(HWND hwndLoader, DuiLib::CWebBrowserUI* browser);

    void NavigateError(IDispatch* pDisp, VARIANT* url, VARIANT* TargetFrameName, VARIANT* StatusCode,
                       VARIANT_BOOL* Cancel) override;
    void DocumentComplete(IDispatch* pDisp, VARIANT* url) override;
    void NewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags, BSTR bstrUrlContext,
                    BSTR bstrUrl) override;

    bool HasError() const { return m_bError; }

    // How an address is opened in the user's browser; tests replace it (an empty function restores
    // ShellExecuteW "open").
    static void SetShellOpen(ShellOpen open);

  private:
    HWND m_hWnd;
    DuiLib::CWebBrowserUI* m_pBrowser;
    bool m_bError = false;
};
