#pragma once
// The loader's browser control: the kit's WebBrowser control with the page's script bridge
// window.external.g_callCppFunc(request), whose requests become messages to the loader window.
#include <windows.h>
#include <dispex.h>

#include <string>

#include <duilib/UIWebBrowser.h>

class OpenGameRequests;

// The browser calls an external object that has IDispatchEx with the calling document's site, so
// the bridge can answer the top-level page and nothing inside it.
class CIeBrowserUI : public DuiLib::CWebBrowserUI, public IDispatchEx {
  public:
    static const DISPID kCallCppFuncId = 1000;

    // |openGame| is the window's queue of open_game requests; it outlives the control.
    CIeBrowserUI(HWND hwndLoader, OpenGameRequests* openGame);
    ~CIeBrowserUI() override;

    // IUnknown and IDispatch, shared by both bases.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)
    (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHOD(Invoke)
    (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
     EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IDispatchEx: the script method by name, and calls that name their caller.
    STDMETHOD(GetDispID)(BSTR bstrName, DWORD grfdex, DISPID* pid) override;
    STDMETHOD(InvokeEx)
    (DISPID id, LCID lcid, WORD wFlags, DISPPARAMS* pdp, VARIANT* pvarRes, EXCEPINFO* pei,
     IServiceProvider* pspCaller) override;
    STDMETHOD(DeleteMemberByName)(BSTR bstrName, DWORD grfdex) override;
    STDMETHOD(DeleteMemberByDispID)(DISPID id) override;
    STDMETHOD(GetMemberProperties)(DISPID id, DWORD grfdexFetch, DWORD* pgrfdex) override;
    STDMETHOD(GetMemberName)(DISPID id, BSTR* pbstrName) override;
    STDMETHOD(GetNextDispID)(DWORD grfdex, DISPID id, DISPID* pid) override;
    STDMETHOD(GetNameSpaceParent)(IUnknown** ppunk) override;

    // Turns one request of the page into a message to the loader window; the reply is always "{}".
    // An open_game request is queued in |openGame| and its message carries no pointer.
    static std::wstring CallCppFunc(HWND hwndLoader, OpenGameRequests* openGame, const std::wstring& request);

    // The bridge answers only pages whose top-level address is https on this host.
    void SetTrustedHost(const std::wstring& host) { m_strTrustedHost = host; }
    // The top-level address of the page shown now.
    std::wstring CurrentPageUrl();

  private:
    // The script method's call; |caller| is the calling document's site when the browser names it.
    HRESULT CallFromPage(DISPPARAMS* params, VARIANT* result, IServiceProvider* caller);

    HWND m_hWndLoader;
    OpenGameRequests* m_pOpenGame;
    std::wstring m_strTrustedHost;
    std::wstring m_strTopUrl;
};
