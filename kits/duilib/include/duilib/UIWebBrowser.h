#pragma once
// CWebBrowserUI: a control that hosts the Internet Explorer WebBrowser control as an ActiveX
// control. It is the browser's host: the client site asks it for IDocHostUIHandler (with
// GetExternal), and it receives DWebBrowserEvents2 through its IDispatch, which it hands to a
// CWebBrowserEventHandler that windows override.
//
// The browser object itself comes from a factory. The default one makes the real control;
// tests install one that makes a fake (see duilib/testing/FakeBrowserBackend.h), because Wine
// here has no HTML engine for the real one.
#include <windows.h>
#include <ole2.h>
#include <exdisp.h>
#include <docobj.h>
#include <mshtmhst.h>
#include <servprov.h>

#include <functional>
#include <memory>
#include <string>

#include "duilib/UIControl.h"

namespace DuiLib {

class CWebBrowserUI;

// The browser's events and host callbacks. Every operation defaults to the neutral answer, so a
// window overrides only what it reacts to.
class CWebBrowserEventHandler {
 public:
  virtual ~CWebBrowserEventHandler() = default;
  virtual void BeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* Flags,
                               VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers,
                               VARIANT_BOOL* Cancel);
  virtual void NavigateError(IDispatch* pDisp, VARIANT* url, VARIANT* TargetFrameName,
                             VARIANT* StatusCode, VARIANT_BOOL* Cancel);
  virtual void NavigateComplete2(IDispatch* pDisp, VARIANT* url);
  virtual void DocumentComplete(IDispatch* pDisp, VARIANT* url);
  virtual void ProgressChange(LONG nProgress, LONG nProgressMax);
  virtual void NewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags,
                          BSTR bstrUrlContext, BSTR bstrUrl);
  virtual void CommandStateChange(long Command, VARIANT_BOOL Enable);
  virtual void TitleChange(BSTR bstrTitle);

  // IDocHostUIHandler answers. E_NOTIMPL means "the kit's default".
  virtual HRESULT ShowContextMenu(DWORD dwID, POINT* pptPosition, IUnknown* pCommandTarget,
                                  IDispatch* pDispatchObjectHit);
  virtual HRESULT GetHostInfo(DOCHOSTUIINFO* pInfo);
  virtual HRESULT TranslateAccelerator(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID);
  virtual HRESULT GetExternal(IDispatch** ppDispatch);
  virtual HRESULT TranslateUrl(DWORD dwTranslate, OLECHAR* pchURLIn, OLECHAR** ppchURLOut);
};

// The browser object behind a CWebBrowserUI: the real ActiveX control or a test's fake.
class IBrowserBackend {
 public:
  virtual ~IBrowserBackend() = default;
  // Makes the browser inside hwndParent at rc. False when it cannot be made.
  virtual bool Create(HWND hwndParent, const RECT& rc) = 0;
  virtual void SetPos(const RECT& rc) = 0;
  virtual void SetVisible(bool bVisible) = 0;
  virtual HRESULT Navigate2(const std::wstring& url) = 0;
  virtual HRESULT SetSilent(bool bSilent) = 0;
  // The real browser's interface (AddRef'ed), or null (fakes, or no browser).
  virtual IWebBrowser2* GetWebBrowser2() = 0;
  virtual void Destroy() = 0;
};

typedef std::function<std::unique_ptr<IBrowserBackend>(CWebBrowserUI* host)> BrowserFactory;

class CWebBrowserUI : public CControlUI,
                      public IDocHostUIHandler,
                      public IServiceProvider,
                      public IOleCommandTarget,
                      public IDispatch,
                      public ITranslateAccelerator {
 public:
  CWebBrowserUI();
  ~CWebBrowserUI() override;

  // Replaces the factory of browser objects for every control made afterwards; an empty
  // factory restores the real control.
  static void SetBrowserFactory(BrowserFactory factory);
  static std::unique_ptr<IBrowserBackend> MakeRealBrowser(CWebBrowserUI* host);

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetHomePage(LPCTSTR lpszUrl);
  const std::wstring& GetHomePage() const { return m_sHomePage; }
  void SetAutoNavigation(bool bAuto = true) { m_bAutoNavi = bAuto; }
  bool IsAutoNavigation() const { return m_bAutoNavi; }
  void SetDelayCreate(bool bDelay = true) { m_bDelayCreate = bDelay; }
  void SetWebBrowserEventHandler(CWebBrowserEventHandler* pEventHandler);
  CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return m_pEventHandler; }
  // Navigates now when the browser exists, else as soon as it is made.
  void Navigate2(LPCTSTR lpszUrl);
  void NavigateHomePage();
  // Script errors show no dialogs when silent.
  void SetSilent(bool bSilent);
  IWebBrowser2* GetWebBrowser2();  // AddRef'ed, or null
  IBrowserBackend* GetBackend() const { return m_backend.get(); }
  bool IsBrowserCreated() const { return m_bCreated; }
  HWND GetHostWindow() const;

  void DoInit() override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

  // IUnknown. The control lives as long as its tree; references only count.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  // IDispatch: the browser's DWebBrowserEvents2 arrive here and go to the event handler. A
  // navigation that would leave the web is cancelled first (duilib/UIWebAddress.h) and never
  // reaches the handler.
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                           DISPID* rgDispId) override;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    UINT* puArgErr) override;

  // IDocHostUIHandler
  STDMETHOD(ShowContextMenu)(DWORD dwID, POINT* pptPosition, IUnknown* pCommandTarget,
                             IDispatch* pDispatchObjectHit) override;
  STDMETHOD(GetHostInfo)(DOCHOSTUIINFO* pInfo) override;
  STDMETHOD(ShowUI)(DWORD dwID, IOleInPlaceActiveObject* pActiveObject,
                    IOleCommandTarget* pCommandTarget, IOleInPlaceFrame* pFrame,
                    IOleInPlaceUIWindow* pDoc) override;
  STDMETHOD(HideUI)() override;
  STDMETHOD(UpdateUI)() override;
  STDMETHOD(EnableModeless)(WINBOOL fEnable) override;
  STDMETHOD(OnDocWindowActivate)(WINBOOL fActivate) override;
  STDMETHOD(OnFrameWindowActivate)(WINBOOL fActivate) override;
  STDMETHOD(ResizeBorder)(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow,
                          WINBOOL fRameWindow) override;
  STDMETHOD(TranslateAccelerator)(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) override;
  STDMETHOD(GetOptionKeyPath)(LPOLESTR* pchKey, DWORD dw) override;
  STDMETHOD(GetDropTarget)(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) override;
  STDMETHOD(GetExternal)(IDispatch** ppDispatch) override;
  STDMETHOD(TranslateUrl)(DWORD dwTranslate, OLECHAR* pchURLIn, OLECHAR** ppchURLOut) override;
  STDMETHOD(FilterDataObject)(IDataObject* pDO, IDataObject** ppDORet) override;

  // IServiceProvider
  STDMETHOD(QueryService)(REFGUID guidService, REFIID riid, void** ppvObject) override;

  // IOleCommandTarget: answers the browser's script-error prompt with "go on", silently.
  STDMETHOD(QueryStatus)(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[],
                         OLECMDTEXT* pCmdText) override;
  STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                  VARIANT* pvaOut) override;

  // ITranslateAccelerator (the kit's): keys for the page while it has the focus.
  LRESULT TranslateAccelerator(MSG* pMsg) override;

 protected:
  void CreateBrowser();
  void ReleaseBrowser();
  // The kit's rule for every navigation, of the page or of a frame (duilib/UIWebAddress.h): false,
  // with a line in the kit's log, when it is to be cancelled.
  bool MayNavigate(IDispatch* document, BSTR url);

  std::unique_ptr<IBrowserBackend> m_backend;
  CWebBrowserEventHandler* m_pEventHandler = nullptr;
  std::wstring m_sHomePage;
  std::wstring m_sPendingUrl;
  bool m_bAutoNavi = false;
  bool m_bDelayCreate = true;
  bool m_bCreated = false;
  bool m_bSilent = false;
  bool m_bSilentSet = false;
  LONG m_refCount = 1;
};

}  // namespace DuiLib
