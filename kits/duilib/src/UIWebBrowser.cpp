/*
 * Hosts the Internet Explorer WebBrowser control inside a kit control and passes its events and
 * questions on to a handler that the window supplies. CWebBrowserUI creates a backend, either from
 * the installed factory or an ActiveXBrowser, once the paint window exists; until then addresses
 * and the silent flag are kept and applied on creation. ActiveXBrowser connects the COM object
 * through a BrowserSite, which forwards unknown interfaces to the host control. Events come back
 * through Invoke, which checks each navigation before the handler hears of it. Teardown runs
 * through ReleaseBrowser and the backend's Destroy, which cuts the events off first.
 */
#include "duilib/UIWebBrowser.h"

#include <exdispid.h>
#include <ocidl.h>

#include "duilib/UIBrowserIdentity.h"
#include "duilib/UIManager.h"
#include "duilib/UIWebAddress.h"
#include "duilib/UILog.h"
#include "UIUtils.h"

namespace DuiLib {

namespace {

// The factory is shared by every control and is built on first use, so SetBrowserFactory may run
// at any moment, even during static initialisation. While it is empty, CreateBrowser falls back to
// MakeRealBrowser.
BrowserFactory& Factory() {
  static BrowserFactory factory;
  return factory;
}

// The command group in which the browser asks its host about script errors.
const GUID kCgidDocHostCommandHandler = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// A by-reference VARIANT argument is handed on as the VARIANT it points to.
VARIANT* Arg(DISPPARAMS* params, UINT index) {
  // COM passes event arguments in reverse order: rgvarg[0] is the last parameter of the event.
  // With the 7 arguments of BeforeNavigate2, index 6 is the document, 5 the address and 0 the
  // cancel flag. The callers must have checked the count, as no index is checked here.
  VARIANT* v = &params->rgvarg[index];
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal != nullptr) return v->pvarVal;
  return v;
}

// This reads the raw argument and not Arg(), because the caller needs the browser's own variable
// to write an answer into. Another type gives null, so event handlers have to expect a null flag.
VARIANT_BOOL* BoolRef(DISPPARAMS* params, UINT index) {
  VARIANT* v = &params->rgvarg[index];
  return v->vt == (VT_BYREF | VT_BOOL) ? v->pboolVal : nullptr;
}

// The pointer is borrowed from the event's arguments: no reference is added, so a handler that
// keeps it beyond the event must call AddRef itself.
IDispatch* DispatchArg(DISPPARAMS* params, UINT index) {
  VARIANT* v = Arg(params, index);
  return v->vt == VT_DISPATCH ? v->pdispVal : nullptr;
}

// VT_UI4 and VT_UINT share their 32 bits with lVal, so NewWindow3 gets its flags back unchanged by
// casting to DWORD. A type not listed here reads as 0.
LONG LongArg(DISPPARAMS* params, UINT index) {
  VARIANT* v = Arg(params, index);
  if (v->vt == VT_I4 || v->vt == VT_UI4 || v->vt == VT_INT || v->vt == VT_UINT) return v->lVal;
  if (v->vt == VT_I2 || v->vt == VT_UI2) return v->iVal;
  return 0;
}

// The string still belongs to the event and must not be freed. Any type but VT_BSTR gives null,
// which MayNavigate treats as an empty address.
BSTR BstrArg(DISPPARAMS* params, UINT index) {
  VARIANT* v = Arg(params, index);
  return v->vt == VT_BSTR ? v->bstrVal : nullptr;
}

// Asks the window's handler. An exception from it counts as no answer (E_NOTIMPL, the kit's
// default) and is logged: nothing may be thrown back into the browser.
template <typename Ask>
HRESULT AskHandler(const wchar_t* what, Ask ask) {
  try {
    return ask();
  } catch (...) {
    detail::LogCaughtException(what);
    // The callers take this value as the sign to go on with their own default, so a handler that
    // throws acts like one that left the method alone.
    return E_NOTIMPL;
  }
}

// The client site of the real control: the in-place site and frame the browser needs. The
// host control answers for IDocHostUIHandler and the other host interfaces.
class BrowserSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
 public:
  BrowserSite(CWebBrowserUI* host, HWND hwnd) : m_host(host), m_hwnd(hwnd) {}

  // The rectangle has to be current before the control is activated, because GetWindowContext
  // hands it out during activation.
  void SetRect(const RECT& rc) { m_rc = rc; }
  // The browser may hold references to the site for longer than the host control lives. Once the
  // pointer is cleared, QueryInterface answers E_NOINTERFACE for the host's interfaces and does
  // not touch a dead control.
  void Detach() { m_host = nullptr; }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // IUnknown must give the same pointer each time, since COM compares objects by it. The cast
    // also picks one of the several IUnknown bases that this class inherits.
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
      *ppv = static_cast<IOleClientSite*>(this);
    } else if (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow) {
      *ppv = static_cast<IOleInPlaceSite*>(this);
    } else if (riid == IID_IOleInPlaceFrame || riid == IID_IOleInPlaceUIWindow) {
      *ppv = static_cast<IOleInPlaceFrame*>(this);
    } else if (m_host != nullptr) {
      // The host's QueryInterface counts the reference on the host itself, so this returns at once
      // and skips the site's AddRef below.
      return m_host->QueryInterface(riid, ppv);
    }
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(::InterlockedIncrement(&m_ref)); }
  STDMETHOD_(ULONG, Release)() override {
    LONG left = ::InterlockedDecrement(&m_ref);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleClientSite
  STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
  // Out parameters are cleared even on failure, as COM expects, so the caller never reads an
  // uninitialised pointer.
  STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** ppmk) override {
    if (ppmk != nullptr) *ppmk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetContainer)(IOleContainer** ppContainer) override {
    if (ppContainer != nullptr) *ppContainer = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(WINBOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

  // IOleWindow
  STDMETHOD(GetWindow)(HWND* phwnd) override {
    // One override serves both IOleWindow bases, the one under the in-place site and the one under
    // the frame. Both report the window that holds the browser.
    if (phwnd == nullptr) return E_POINTER;
    *phwnd = m_hwnd;
    return S_OK;
  }
  STDMETHOD(ContextSensitiveHelp)(WINBOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHOD(CanInPlaceActivate)() override { return S_OK; }
  STDMETHOD(OnInPlaceActivate)() override { return S_OK; }
  STDMETHOD(OnUIActivate)() override { return S_OK; }
  // Called by the control while it activates. The frame is this same object, handed out with a
  // reference that the control releases. A null document window means that the frame window also
  // serves as the document window. Position and clip are the same rectangle, so nothing of the
  // browser is cut off.
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                              LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) override {
    if (ppFrame != nullptr) {
      *ppFrame = static_cast<IOleInPlaceFrame*>(this);
      AddRef();
    }
    if (ppDoc != nullptr) *ppDoc = nullptr;
    if (lprcPosRect != nullptr) *lprcPosRect = m_rc;
    if (lprcClipRect != nullptr) *lprcClipRect = m_rc;
    if (lpFrameInfo != nullptr) {
      lpFrameInfo->fMDIApp = FALSE;
      lpFrameInfo->hwndFrame = m_hwnd;
      lpFrameInfo->haccel = nullptr;
      lpFrameInfo->cAccelEntries = 0;
    }
    return S_OK;
  }
  STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
  STDMETHOD(OnUIDeactivate)(WINBOOL) override { return S_OK; }
  STDMETHOD(OnInPlaceDeactivate)() override { return S_OK; }
  STDMETHOD(DiscardUndoState)() override { return E_NOTIMPL; }
  STDMETHOD(DeactivateAndUndo)() override { return E_NOTIMPL; }
  STDMETHOD(OnPosRectChange)(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow / IOleInPlaceFrame
  STDMETHOD(GetBorder)(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHOD(InsertMenus)(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  STDMETHOD(SetMenu)(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHOD(RemoveMenus)(HMENU) override { return S_OK; }
  STDMETHOD(SetStatusText)(LPCOLESTR) override { return S_OK; }
  STDMETHOD(EnableModeless)(WINBOOL) override { return S_OK; }
  // S_FALSE tells the control that the frame did not use the key, so the control goes on with it.
  STDMETHOD(TranslateAccelerator)(LPMSG, WORD) override { return S_FALSE; }

 private:
  // The destructor is private so that only Release can end the object, when the last reference
  // goes.
  ~BrowserSite() = default;
  // Not a counted reference: the host owns the backend, which owns a reference to this site.
  // Detach clears the pointer before the host goes away.
  CWebBrowserUI* m_host;
  HWND m_hwnd;
  RECT m_rc = {0, 0, 0, 0};
  // Starts at one for the creator. Create passes that reference to Adopt, so no extra AddRef is
  // made for it.
  LONG m_ref = 1;
};

// The Internet Explorer WebBrowser control, in place inside the window of its host control.
class ActiveXBrowser : public IBrowserBackend {
 public:
  explicit ActiveXBrowser(CWebBrowserUI* host) : m_host(host) {}
  // Destroy may already have run through ReleaseBrowser. It tests and clears each member, so a
  // second call does nothing.
  ~ActiveXBrowser() override { Destroy(); }

  // The order matters: the site is set before activation because the control asks it for its
  // window and rectangle, and the event sink is connected before activation so that early events
  // arrive. The result depends on whether IWebBrowser2 was obtained. On false, CreateBrowser calls
  // Destroy, which clears whatever was made up to that point.
  bool Create(HWND hwndParent, const RECT& rc) override {
    // COM in a single-threaded apartment, for as long as this browser lives (Destroy balances it).
    if (!m_oleInitialized) m_oleInitialized = SUCCEEDED(::OleInitialize(nullptr));
    HRESULT hr = ::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    m_ole.put_void());
    if (FAILED(hr) || !m_ole) return false;
    m_site = detail::ComPtr<BrowserSite>::Adopt(new BrowserSite(m_host, hwndParent));
    m_site->SetRect(rc);
    m_ole->SetClientSite(static_cast<IOleClientSite*>(m_site.get()));
    m_ole->QueryInterface(IID_IWebBrowser2, m_browser.put_void());
    if (m_browser) {
      detail::ComPtr<IConnectionPointContainer> cpc;
      if (SUCCEEDED(m_browser->QueryInterface(IID_IConnectionPointContainer, cpc.put_void())) && cpc &&
          SUCCEEDED(cpc->FindConnectionPoint(DIID_DWebBrowserEvents2, m_cp.put())) && m_cp) {
        // The connection point asks the sink for DIID_DWebBrowserEvents2.
        // CWebBrowserUI::QueryInterface answers that with its IDispatch, so the events end up in
        // Invoke. The cookie is needed later to disconnect.
        m_cp->Advise(static_cast<IDispatch*>(m_host), &m_cookie);
      }
    }
    // DoVerb takes a pointer to the rectangle, so it gets a copy of the const argument.
    RECT pos = rc;
    m_ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(m_site.get()), 0, hwndParent,
                  &pos);
    SetPos(rc);
    return static_cast<bool>(m_browser);
  }

  void SetPos(const RECT& rc) override {
    // The site is updated first, so that it reports the new rectangle if the control asks for its
    // context while it is being moved.
    if (m_site) m_site->SetRect(rc);
    if (!m_ole) return;
    detail::ComPtr<IOleInPlaceObject> inplace;
    if (SUCCEEDED(m_ole->QueryInterface(IID_IOleInPlaceObject, inplace.put_void())) && inplace) {
      inplace->SetObjectRects(&rc, &rc);
    }
  }

  // The browser draws in a window of its own, which the kit's visibility flags do not reach. That
  // window is looked up through IOleWindow and shown or hidden directly.
  void SetVisible(bool bVisible) override {
    if (!m_ole) return;
    detail::ComPtr<IOleWindow> window;
    if (SUCCEEDED(m_ole->QueryInterface(IID_IOleWindow, window.put_void())) && window) {
      HWND hwnd = nullptr;
      if (SUCCEEDED(window->GetWindow(&hwnd)) && hwnd != nullptr) ::ShowWindow(hwnd, bVisible ? SW_SHOW : SW_HIDE);
    }
  }

  HRESULT Navigate2(const std::wstring& url) override {
    if (!m_browser) return E_FAIL;
    VARIANT target;
    ::VariantInit(&target);
    target.vt = VT_BSTR;
    target.bstrVal = ::SysAllocString(url.c_str());
    // One empty VARIANT stands in for the flags, target frame, post data and headers, none of
    // which are used here.
    VARIANT empty;
    ::VariantInit(&empty);
    HRESULT hr = m_browser->Navigate2(&target, &empty, &empty, &empty, &empty);
    ::VariantClear(&target);
    // The result only says whether the navigation was accepted. Loading goes on afterwards and is
    // reported through the events.
    return hr;
  }

  HRESULT SetSilent(bool bSilent) override {
    if (!m_browser) return E_FAIL;
    return m_browser->put_Silent(bSilent ? VARIANT_TRUE : VARIANT_FALSE);
  }

  IWebBrowser2* GetWebBrowser2() override {
    // The pointer goes out with a reference that the caller has to release, as IsTopLevelDocument
    // does. Without a browser the result is null and nothing is counted.
    if (m_browser) m_browser->AddRef();
    return m_browser.get();
  }

  // Events are disconnected first, so that closing the browser cannot call back into a host that
  // is being destroyed. Then the object is closed and lets go of its site, and the site is
  // detached in case the browser still holds it. OLE is released last, because the COM pointers
  // must be gone before it.
  void Destroy() override {
    if (m_cp) {
      // A cookie of 0 means that no connection was made, so there is nothing to undo.
      if (m_cookie != 0) m_cp->Unadvise(m_cookie);
      m_cp.reset();
      m_cookie = 0;
    }
    m_browser.reset();
    if (m_ole) {
      m_ole->Close(OLECLOSE_NOSAVE);
      m_ole->SetClientSite(nullptr);
      m_ole.reset();
    }
    if (m_site) {
      m_site->Detach();
      m_site.reset();
    }
    if (m_oleInitialized) {
      ::OleUninitialize();
      m_oleInitialized = false;
    }
  }

 private:
  CWebBrowserUI* m_host;
  detail::ComPtr<IOleObject> m_ole;
  detail::ComPtr<IWebBrowser2> m_browser;
  detail::ComPtr<IConnectionPoint> m_cp;
  DWORD m_cookie = 0;
  detail::ComPtr<BrowserSite> m_site;
  // Set only when OleInitialize succeeded. S_FALSE, given when the thread was already initialised,
  // counts too and needs its own OleUninitialize; a failed call must not be balanced.
  bool m_oleInitialized = false;
};

}  // namespace

// --- default event handler: neutral answers ---
void CWebBrowserEventHandler::BeforeNavigate2(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                              VARIANT_BOOL*) {}
void CWebBrowserEventHandler::NavigateError(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL*) {}
void CWebBrowserEventHandler::NavigateComplete2(IDispatch*, VARIANT*) {}
void CWebBrowserEventHandler::DocumentComplete(IDispatch*, VARIANT*) {}
void CWebBrowserEventHandler::ProgressChange(LONG, LONG) {}
void CWebBrowserEventHandler::NewWindow3(IDispatch**, VARIANT_BOOL*, DWORD, BSTR, BSTR) {}
void CWebBrowserEventHandler::CommandStateChange(long, VARIANT_BOOL) {}
void CWebBrowserEventHandler::TitleChange(BSTR) {}
// E_NOTIMPL means "no answer" to the control: it then applies its own default. Any other value,
// S_FALSE included, goes to the browser as it is.
HRESULT CWebBrowserEventHandler::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return E_NOTIMPL; }
HRESULT CWebBrowserEventHandler::GetHostInfo(DOCHOSTUIINFO*) { return E_NOTIMPL; }
HRESULT CWebBrowserEventHandler::TranslateAccelerator(LPMSG, const GUID*, DWORD) { return E_NOTIMPL; }
HRESULT CWebBrowserEventHandler::GetExternal(IDispatch**) { return E_NOTIMPL; }
HRESULT CWebBrowserEventHandler::TranslateUrl(DWORD, OLECHAR*, OLECHAR**) { return E_NOTIMPL; }

// --- the control ---
CWebBrowserUI::CWebBrowserUI() = default;

// Releasing here detaches the site and the event connection while this object is still whole,
// before its members are destroyed.
CWebBrowserUI::~CWebBrowserUI() { ReleaseBrowser(); }

// The factory is read when a control creates its browser, so a change does not affect browsers
// that already exist.
void CWebBrowserUI::SetBrowserFactory(BrowserFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IBrowserBackend> CWebBrowserUI::MakeRealBrowser(CWebBrowserUI* host) {
  return std::make_unique<ActiveXBrowser>(host);
}

LPCTSTR CWebBrowserUI::GetClass() const { return L"WebBrowserUI"; }

LPVOID CWebBrowserUI::GetInterface(LPCTSTR pstrName) {
  // WindowImplBase asks for this name in its hit test, so that a browser inside the caption area
  // gets the mouse instead of dragging the window.
  if (detail::EqualNoCase(pstrName, L"WebBrowser")) return static_cast<CWebBrowserUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

void CWebBrowserUI::SetHomePage(LPCTSTR lpszUrl) { m_sHomePage = lpszUrl ? lpszUrl : L""; }

// The handler is not owned: whoever sets it must keep it alive, or set null before it goes.
void CWebBrowserUI::SetWebBrowserEventHandler(CWebBrowserEventHandler* pEventHandler) {
  m_pEventHandler = pEventHandler;
}

void CWebBrowserUI::Navigate2(LPCTSTR lpszUrl) {
  std::wstring url = lpszUrl ? lpszUrl : L"";
  if (url.empty()) return;
  if (m_backend && m_bCreated) {
    m_backend->Navigate2(url);
  } else {
    // Only the last address is kept: two calls before creation load just the second one.
    // CreateBrowser takes it up and prefers it to the home page.
    m_sPendingUrl = url;
  }
}

void CWebBrowserUI::NavigateHomePage() { Navigate2(m_sHomePage.c_str()); }

void CWebBrowserUI::SetSilent(bool bSilent) {
  m_bSilent = bSilent;
  // Remembers that a choice was made, so that CreateBrowser leaves the browser's own setting alone
  // when SetSilent was never called.
  m_bSilentSet = true;
  if (m_backend && m_bCreated) m_backend->SetSilent(bSilent);
}

IWebBrowser2* CWebBrowserUI::GetWebBrowser2() { return m_backend ? m_backend->GetWebBrowser2() : nullptr; }

// Tells the page itself from a frame in it, since events of both reach the same sink and differ in
// the object they carry. A backend that implements IBrowserIdentity answers for itself; otherwise
// the object is compared with the control's own browser. False also covers the case that there is
// no browser to compare with.
bool IsTopLevelDocument(CWebBrowserUI* control, IDispatch* pDisp) {
  if (control == nullptr || pDisp == nullptr) return false;
  if (const auto* identity = dynamic_cast<const IBrowserIdentity*>(control->GetBackend()))
    return identity->IsTopLevel(pDisp);
  IWebBrowser2* own = control->GetWebBrowser2();
  if (own == nullptr) return false;
  // COM identity: both asked for IUnknown give the same pointer exactly when they are one object.
  IUnknown* ownIdentity = nullptr;
  IUnknown* eventIdentity = nullptr;
  own->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ownIdentity));
  pDisp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&eventIdentity));
  // The null test keeps two failed queries, both leaving null, from counting as the same object.
  const bool same = ownIdentity != nullptr && ownIdentity == eventIdentity;
  if (ownIdentity) ownIdentity->Release();
  if (eventIdentity) eventIdentity->Release();
  own->Release();
  return same;
}

// Service ids for WhichDocumentCalls: the first leads from the caller to its window, the second
// from that window to the browser that shows it.
const GUID kHtmlWindowService = {0x332c4427, 0x26cb, 0x11d0, {0xb4, 0x83, 0x00, 0xc0, 0x4f, 0xd9, 0x01, 0x19}};
const GUID kWebBrowserAppService = {0x0002df05, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kDispatchExInterface = {0xa6ef9860, 0xc720, 0x11d0, {0x93, 0x37, 0x00, 0xa0, 0xc9, 0x0d, 0xca, 0xa9}};

// Finds the browser behind a script call in two steps, from the caller to its window and on to the
// browser, then compares that with the control's own. A step that fails gives kUnknown and not
// kFrame, so the caller can tell "a frame" from "could not be found out". Each pointer obtained
// here is released here.
ScriptCaller WhichDocumentCalls(CWebBrowserUI* control, IServiceProvider* caller) {
  if (control == nullptr || caller == nullptr) return ScriptCaller::kUnknown;
  IServiceProvider* window = nullptr;
  if (FAILED(caller->QueryService(kHtmlWindowService, IID_IServiceProvider, reinterpret_cast<void**>(&window))) ||
      window == nullptr) {
    return ScriptCaller::kUnknown;
  }
  IDispatch* browser = nullptr;
  HRESULT hr = window->QueryService(kWebBrowserAppService, IID_IDispatch, reinterpret_cast<void**>(&browser));
  window->Release();
  if (FAILED(hr) || browser == nullptr) return ScriptCaller::kUnknown;
  const bool top = IsTopLevelDocument(control, browser);
  browser->Release();
  return top ? ScriptCaller::kTopLevel : ScriptCaller::kFrame;
}

HWND CWebBrowserUI::GetHostWindow() const { return m_pManager ? m_pManager->GetPaintWindow() : nullptr; }

// Runs from DoInit or SetPos, whichever first finds a paint window. m_bCreated turns true only
// after Create succeeds, so a Navigate2 call made during creation is stored as pending and picked
// up below.
void CWebBrowserUI::CreateBrowser() {
  if (m_backend || m_pManager == nullptr || m_pManager->GetPaintWindow() == nullptr) return;
  const BrowserFactory& factory = Factory();
  m_backend = factory ? factory(this) : MakeRealBrowser(this);
  if (!m_backend) return;
  if (!m_backend->Create(m_pManager->GetPaintWindow(), m_rcItem)) {
    // No browser here (no HTML engine, no COM): the control stays an empty area.
    m_backend->Destroy();
    return;
  }
  m_bCreated = true;
  m_pManager->AddTranslateAccelerator(this);
  m_backend->SetVisible(IsVisible());
  // Applied before the first navigation, so that the first page already loads with this setting.
  if (m_bSilentSet) m_backend->SetSilent(m_bSilent);
  std::wstring url = m_sPendingUrl;
  // The pending address is cleared before navigating, so it is loaded once and a later re-creation
  // does not repeat it.
  m_sPendingUrl.clear();
  if (url.empty() && m_bAutoNavi) url = m_sHomePage;
  if (!url.empty()) m_backend->Navigate2(url);
}

// Can be called without a browser. Destroy is called explicitly, so backends from a factory get
// the same orderly teardown, and afterwards Navigate2 stores addresses as pending again.
void CWebBrowserUI::ReleaseBrowser() {
  if (m_pManager != nullptr) m_pManager->RemoveTranslateAccelerator(this);
  if (m_backend) {
    m_backend->Destroy();
    m_backend.reset();
  }
  m_bCreated = false;
}

void CWebBrowserUI::DoInit() {
  if (!m_bDelayCreate) CreateBrowser();
}

void CWebBrowserUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  // This is where a browser with delaycreate set comes to life: DoInit skipped it, and the first
  // layout makes it. It also catches the case that the paint window did not exist in DoInit.
  if (!m_backend) CreateBrowser();
  if (m_backend && m_bCreated) m_backend->SetPos(m_rcItem);
}

void CWebBrowserUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  // IsVisible() is passed and not bVisible, so the browser window follows the state the base class
  // reports after the change. SetInternVisible does the same.
  if (m_backend && m_bCreated) m_backend->SetVisible(IsVisible());
}

void CWebBrowserUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  if (m_backend && m_bCreated) m_backend->SetVisible(IsVisible());
}

// homepage and autonavi are read by CreateBrowser and delaycreate by DoInit, so they count only
// when set before those run.
void CWebBrowserUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  using detail::EqualNoCase;
  if (EqualNoCase(pstrName, L"homepage")) SetHomePage(pstrValue);
  else if (EqualNoCase(pstrName, L"autonavi")) SetAutoNavigation(ParseBool(pstrValue));
  else if (EqualNoCase(pstrName, L"delaycreate")) SetDelayCreate(ParseBool(pstrValue));
  else if (EqualNoCase(pstrName, L"clsid")) return;  // always the WebBrowser control
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CWebBrowserUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  // The browser's own window covers the control once it exists.
  if (!m_bCreated) CControlUI::DoPaint(hDC, rcPaint);
}

STDMETHODIMP CWebBrowserUI::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  // The event interface has no methods beyond IDispatch, so the same pointer serves for it. The
  // cast also settles which of the inherited IUnknown bases is the identity of this object.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2) {
    *ppvObject = static_cast<IDispatch*>(this);
  } else if (riid == IID_IDocHostUIHandler) {
    *ppvObject = static_cast<IDocHostUIHandler*>(this);
  } else if (riid == IID_IServiceProvider) {
    *ppvObject = static_cast<IServiceProvider*>(this);
  } else if (riid == IID_IOleCommandTarget) {
    *ppvObject = static_cast<IOleCommandTarget*>(this);
  }
  if (*ppvObject == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CWebBrowserUI::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_refCount)); }

STDMETHODIMP_(ULONG) CWebBrowserUI::Release() {
  // The control tree owns the control; references only count.
  LONG left = ::InterlockedDecrement(&m_refCount);
  // Never reports 0, since callers could take that to mean that the object is gone. COM references
  // therefore do not keep the control alive; ReleaseBrowser has to cut the connections.
  return static_cast<ULONG>(left > 0 ? left : 1);
}

STDMETHODIMP CWebBrowserUI::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo != nullptr) *pctinfo = 0;
  return S_OK;
}

STDMETHODIMP CWebBrowserUI::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo != nullptr) *ppTInfo = nullptr;
  return E_NOTIMPL;
}

// No name is known, so a page script that looks up a member on window.external finds none. Only
// the numbered browser events reach Invoke with an effect.
STDMETHODIMP CWebBrowserUI::GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId) {
  if (rgDispId != nullptr) {
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  }
  return DISP_E_UNKNOWNNAME;
}

bool CWebBrowserUI::MayNavigate(IDispatch* document, BSTR url) {
  // SysStringLen is used because a BSTR carries its own length and may contain zero characters.
  const std::wstring address = url != nullptr ? std::wstring(url, ::SysStringLen(url)) : std::wstring();
  if (IsWebPageAddress(address)) return true;
  // The buffer starts zeroed and at most 159 characters are written, so the last one stays zero
  // even when _snwprintf cuts the text and adds no terminator.
  wchar_t line[160] = {};
  ::_snwprintf(line, 159, L"[web page] refused a navigation to %ls (%ls)", DescribeAddressKind(address).c_str(),
               IsTopLevelDocument(this, document) ? L"the page itself" : L"a frame of the page");
  detail::LogLine(line);
  return false;
}

// Entry point for the browser's events. Each case checks the exact argument count before it reads
// by index, since the helpers check nothing. Without a handler the event is still answered with
// S_OK; unknown events give DISP_E_MEMBERNOTFOUND.
STDMETHODIMP CWebBrowserUI::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams,
                                   VARIANT*, EXCEPINFO*, UINT*) {
  if (pDispParams == nullptr) return E_INVALIDARG;
  UINT n = pDispParams->cArgs;
  if (n > 0 && pDispParams->rgvarg == nullptr) return E_INVALIDARG;
  CWebBrowserEventHandler* handler = m_pEventHandler;
  // Browser events are a callback from outside: nothing may escape into the browser.
  try {
    switch (dispIdMember) {
      case DISPID_BEFORENAVIGATE2: {
        if (n != 7) return DISP_E_BADPARAMCOUNT;
        IDispatch* document = DispatchArg(pDispParams, 6);
        VARIANT_BOOL* cancel = BoolRef(pDispParams, 0);
        // The address check comes before the handler and does not need one. A refused navigation
        // is cancelled and the handler never hears of it.
        if (!MayNavigate(document, BstrArg(pDispParams, 5))) {
          if (cancel != nullptr) *cancel = VARIANT_TRUE;
          return S_OK;
        }
        if (handler != nullptr) {
          handler->BeforeNavigate2(document, Arg(pDispParams, 5), Arg(pDispParams, 4), Arg(pDispParams, 3),
                                   Arg(pDispParams, 2), Arg(pDispParams, 1), cancel);
        }
        return S_OK;
      }
      case DISPID_NAVIGATEERROR:
        if (n != 5) return DISP_E_BADPARAMCOUNT;
        if (handler != nullptr) {
          handler->NavigateError(DispatchArg(pDispParams, 4), Arg(pDispParams, 3), Arg(pDispParams, 2),
                                 Arg(pDispParams, 1), BoolRef(pDispParams, 0));
        }
        return S_OK;
      case DISPID_NAVIGATECOMPLETE2:
        if (n != 2) return DISP_E_BADPARAMCOUNT;
        if (handler != nullptr) handler->NavigateComplete2(DispatchArg(pDispParams, 1), Arg(pDispParams, 0));
        return S_OK;
      case DISPID_DOCUMENTCOMPLETE:
        if (n != 2) return DISP_E_BADPARAMCOUNT;
        if (handler != nullptr) handler->DocumentComplete(DispatchArg(pDispParams, 1), Arg(pDispParams, 0));
        return S_OK;
      case DISPID_PROGRESSCHANGE:
        if (n != 2) return DISP_E_BADPARAMCOUNT;
        if (handler != nullptr) handler->ProgressChange(LongArg(pDispParams, 1), LongArg(pDispParams, 0));
        return S_OK;
      case DISPID_NEWWINDOW3: {
        if (n != 5) return DISP_E_BADPARAMCOUNT;
        // Read raw and not through Arg(), because the handler may store the new window's browser
        // in the variable that this argument points to.
        VARIANT* pp = &pDispParams->rgvarg[4];
        IDispatch** ppDisp = pp->vt == (VT_BYREF | VT_DISPATCH) ? pp->ppdispVal : nullptr;
        if (handler != nullptr) {
          handler->NewWindow3(ppDisp, BoolRef(pDispParams, 3), static_cast<DWORD>(LongArg(pDispParams, 2)),
                              BstrArg(pDispParams, 1), BstrArg(pDispParams, 0));
        }
        return S_OK;
      }
      case DISPID_COMMANDSTATECHANGE: {
        if (n != 2) return DISP_E_BADPARAMCOUNT;
        VARIANT* enable = Arg(pDispParams, 0);
        if (handler != nullptr) {
          handler->CommandStateChange(LongArg(pDispParams, 1),
                                      enable->vt == VT_BOOL ? enable->boolVal : VARIANT_FALSE);
        }
        return S_OK;
      }
      case DISPID_TITLECHANGE:
        if (n != 1) return DISP_E_BADPARAMCOUNT;
        if (handler != nullptr) handler->TitleChange(BstrArg(pDispParams, 0));
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  } catch (...) {
    detail::LogCaughtException(L"a browser event");
    return E_FAIL;
  }
}

STDMETHODIMP CWebBrowserUI::ShowContextMenu(DWORD dwID, POINT* pptPosition, IUnknown* pCommandTarget,
                                            IDispatch* pDispatchObjectHit) {
  if (m_pEventHandler != nullptr) {
    HRESULT hr = AskHandler(L"ShowContextMenu", [&] {
      return m_pEventHandler->ShowContextMenu(dwID, pptPosition, pCommandTarget, pDispatchObjectHit);
    });
    if (hr != E_NOTIMPL) return hr;
  }
  // S_FALSE is the default also when the handler threw, because AskHandler turns that into
  // E_NOTIMPL.
  return S_FALSE;  // the browser shows its own menu
}

STDMETHODIMP CWebBrowserUI::GetHostInfo(DOCHOSTUIINFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  if (m_pEventHandler != nullptr) {
    HRESULT hr = AskHandler(L"GetHostInfo", [&] { return m_pEventHandler->GetHostInfo(pInfo); });
    if (hr != E_NOTIMPL) return hr;
  }
  // The flags are added to those already in the structure, so whatever the browser or the handler
  // put there stays set.
  pInfo->dwFlags |= DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_THEME;
  pInfo->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
  return S_OK;
}

STDMETHODIMP CWebBrowserUI::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                   IOleInPlaceUIWindow*) {
  return S_OK;
}
STDMETHODIMP CWebBrowserUI::HideUI() { return S_OK; }
STDMETHODIMP CWebBrowserUI::UpdateUI() { return S_OK; }
STDMETHODIMP CWebBrowserUI::EnableModeless(WINBOOL) { return S_OK; }
STDMETHODIMP CWebBrowserUI::OnDocWindowActivate(WINBOOL) { return S_OK; }
STDMETHODIMP CWebBrowserUI::OnFrameWindowActivate(WINBOOL) { return S_OK; }
STDMETHODIMP CWebBrowserUI::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) { return S_OK; }

STDMETHODIMP CWebBrowserUI::TranslateAccelerator(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) {
  if (m_pEventHandler != nullptr) {
    HRESULT hr = AskHandler(L"TranslateAccelerator",
                            [&] { return m_pEventHandler->TranslateAccelerator(lpMsg, pguidCmdGroup, nCmdID); });
    if (hr != E_NOTIMPL) return hr;
  }
  // S_FALSE lets the browser handle the key itself, so its usual editing and navigation keys keep
  // working.
  return S_FALSE;
}

STDMETHODIMP CWebBrowserUI::GetOptionKeyPath(LPOLESTR* pchKey, DWORD) {
  if (pchKey != nullptr) *pchKey = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CWebBrowserUI::GetDropTarget(IDropTarget*, IDropTarget** ppDropTarget) {
  if (ppDropTarget != nullptr) *ppDropTarget = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CWebBrowserUI::GetExternal(IDispatch** ppDispatch) {
  if (ppDispatch == nullptr) return E_POINTER;
  *ppDispatch = nullptr;
  if (m_pEventHandler != nullptr) {
    HRESULT hr = AskHandler(L"GetExternal", [&] { return m_pEventHandler->GetExternal(ppDispatch); });
    if (hr != E_NOTIMPL) return hr;
  }
  // The page's window.external is this control's own IDispatch.
  *ppDispatch = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP CWebBrowserUI::TranslateUrl(DWORD dwTranslate, OLECHAR* pchURLIn, OLECHAR** ppchURLOut) {
  // Cleared before the handler is asked, so the browser finds null whenever no new address is
  // supplied. S_FALSE below then means that the address is used unchanged.
  if (ppchURLOut != nullptr) *ppchURLOut = nullptr;
  if (m_pEventHandler != nullptr) {
    HRESULT hr = AskHandler(L"TranslateUrl",
                            [&] { return m_pEventHandler->TranslateUrl(dwTranslate, pchURLIn, ppchURLOut); });
    if (hr != E_NOTIMPL) return hr;
  }
  return S_FALSE;
}

STDMETHODIMP CWebBrowserUI::FilterDataObject(IDataObject*, IDataObject** ppDORet) {
  if (ppDORet != nullptr) *ppDORet = nullptr;
  return S_FALSE;
}

STDMETHODIMP CWebBrowserUI::QueryService(REFGUID, REFIID, void** ppvObject) {
  if (ppvObject != nullptr) *ppvObject = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CWebBrowserUI::QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) { return E_NOTIMPL; }

// Only the script error command of the browser's own group is answered. Other commands are
// reported as unsupported, which leaves them to the browser.
STDMETHODIMP CWebBrowserUI::Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD, VARIANT*, VARIANT* pvaOut) {
  if (pguidCmdGroup != nullptr && *pguidCmdGroup == kCgidDocHostCommandHandler &&
      nCmdID == OLECMDID_SHOWSCRIPTERROR) {
    // A script error on the page: keep running its scripts, show nothing.
    if (pvaOut != nullptr) {
      ::VariantClear(pvaOut);
      // The old content was cleared first, since overwriting a VARIANT that holds a string or an
      // object would leak it.
      pvaOut->vt = VT_BOOL;
      pvaOut->boolVal = VARIANT_TRUE;
    }
    return S_OK;
  }
  return OLECMDERR_E_NOTSUPPORTED;
}

LRESULT CWebBrowserUI::TranslateAccelerator(MSG* /*pMsg*/) { return S_FALSE; }

}  // namespace DuiLib
