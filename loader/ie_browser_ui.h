#pragma once
// The loader's browser control: the kit's WebBrowser control with the page's script bridge
// window.external.g_callCppFunc(request), whose requests become messages to the loader window.
#include <windows.h>

#include <string>

#include <duilib/UIWebBrowser.h>

class CIeBrowserUI : public DuiLib::CWebBrowserUI {
  public:
    static const DISPID kCallCppFuncId = 1000;

    explicit CIeBrowserUI(HWND hwndLoader);
    ~CIeBrowserUI() override;

    STDMETHOD(GetIDsOfNames)
    (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHOD(Invoke)
    (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
     EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // Turns one request of the page into a message to the loader window; the reply is always "{}".
    static std::wstring CallCppFunc(HWND hwndLoader, const std::wstring& request);

    // The bridge answers only pages whose top-level address is https on this host.
    void SetTrustedHost(const std::wstring& host) { m_strTrustedHost = host; }
    // The top-level address of the page shown now.
    std::wstring CurrentPageUrl();

  private:
    HWND m_hWndLoader;
    std::wstring m_strTrustedHost;
    std::wstring m_strTopUrl;
};
