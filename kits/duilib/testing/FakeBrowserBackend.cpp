/*
 * Plays the browser's part against a host control: it stores what the host asks for in plain
 * fields and sends browser events into the host's own IDispatch. An event method lists its
 * arguments in declared order, Fire reverses them and calls Invoke, and the event method then
 * frees its strings and reads back any cancel flag. Script calls go in through the host's
 * GetExternal instead, with a site object that names the calling document. Each fake owns two
 * dispatch objects, one for the page and one for a frame, so the host can tell their events apart.
 * The list of living fakes and the create-fails switch are shared by the whole process and have no
 * lock.
 */
#include "FakeBrowserBackend.h"

#include <dispex.h>
#include <exdispid.h>

#include <algorithm>

namespace DuiLib {

namespace {

// A function-local static exists from its first use on, whatever the order of static
// initialisation. The pointers stand in order of construction and own nothing: the constructor
// adds an entry and the destructor removes it.
std::vector<CFakeBrowserBackend*>& Live() {
  static std::vector<CFakeBrowserBackend*> live;
  return live;
}

// Neither Install nor Uninstall resets this, so a test that sets it must clear it again, or Create
// keeps failing for later fakes.
bool g_createFails = false;

// The caller owns the new BSTR and frees it with VariantClear. The length is passed along, so a
// null character inside the text does not cut it short.
VARIANT BstrVariant(const std::wstring& text) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return v;
}

// Holds only a pointer, so target must stay alive and uncleared until Invoke has returned.
VARIANT ByRefVariant(VARIANT* target) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

// The handler answers by writing through this pointer; the caller reads its own flag afterwards.
VARIANT BoolRefVariant(VARIANT_BOOL* target) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BYREF | VT_BOOL;
  v.pboolVal = target;
  return v;
}

VARIANT LongVariant(LONG value) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT DispatchVariant(IDispatch* disp) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = disp;  // not owned: the variants here are never cleared
  return v;
}

// A COM object with an identity and nothing else: what an event's dispatch pointer names.
class IdentityDispatch : public IDispatch {
 public:
  // Both interfaces give back the same pointer, which is what lets IsTopLevel compare plain
  // pointers.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++m_ref); }
  STDMETHOD_(ULONG, Release)() override {
    const long left = --m_ref;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

 private:
  // Private, so that outside code can end the object only through Release.
  virtual ~IdentityDispatch() = default;
  long m_ref = 1;
};

// The site that the browser hands an external object with a script's call: asked for the
// calling window, it answers for itself, and that window gives the document's browser object.
class CallerSite : public IServiceProvider {
 public:
  // Takes no reference on the document, which must therefore outlive the site.
  explicit CallerSite(IDispatch* document) : m_document(document) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IServiceProvider) {
      *ppv = static_cast<IServiceProvider*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++m_ref); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--m_ref); }  // lives on the stack
  STDMETHOD(QueryService)(REFGUID service, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // The window asked for is the site itself, so the caller can query the result for
    // IServiceProvider and ask it for the browser object next. An interface other than IUnknown or
    // IServiceProvider gets E_NOINTERFACE here.
    if (service == kHtmlWindowService) return QueryInterface(riid, ppv);
    // For IUnknown or IDispatch this yields the very pointer that events from the same document
    // carry.
    if (service == kWebBrowserAppService) return m_document->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
  }

 private:
  IDispatch* m_document;
  long m_ref = 1;
};

}  // namespace

// Each dispatch object starts with a count of one; that reference belongs to the fake and is given
// back in the destructor.
CFakeBrowserBackend::CFakeBrowserBackend(CWebBrowserUI* host)
    : m_host(host), m_top(new IdentityDispatch()), m_frame(new IdentityDispatch()) {
  Live().push_back(this);
}

CFakeBrowserBackend::~CFakeBrowserBackend() {
  auto& live = Live();
  // Fakes may die in any order, so the entry is searched for rather than popped. Last then names
  // the newest one left.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  m_top->Release();
  m_frame->Release();
}

bool CFakeBrowserBackend::IsTopLevel(IDispatch* pDisp) const { return pDisp != nullptr && pDisp == m_top; }

void CFakeBrowserBackend::Install() {
  // The unique_ptr passes ownership to whoever called the factory, so a pointer obtained from Last
  // is good only until that owner drops the fake.
  CWebBrowserUI::SetBrowserFactory(
      [](CWebBrowserUI* host) -> std::unique_ptr<IBrowserBackend> { return std::make_unique<CFakeBrowserBackend>(host); });
}

void CFakeBrowserBackend::Uninstall() { CWebBrowserUI::SetBrowserFactory(BrowserFactory()); }

CFakeBrowserBackend* CFakeBrowserBackend::Last() { return Live().empty() ? nullptr : Live().back(); }

size_t CFakeBrowserBackend::LiveCount() { return Live().size(); }

void CFakeBrowserBackend::SetCreateFails(bool fail) { g_createFails = fail; }

bool CFakeBrowserBackend::Create(HWND hwndParent, const RECT& rc) {
  // A failed call leaves the parent, the rectangle and the created flag as they were.
  if (g_createFails) return false;
  m_parent = hwndParent;
  m_pos = rc;
  m_created = true;
  return true;
}

void CFakeBrowserBackend::SetPos(const RECT& rc) { m_pos = rc; }
void CFakeBrowserBackend::SetVisible(bool bVisible) { m_visible = bVisible; }

HRESULT CFakeBrowserBackend::Navigate2(const std::wstring& url) {
  // Only records the address, repeats included. No event follows by itself; the test fires those
  // it wants.
  m_navigations.push_back(url);
  return S_OK;
}

HRESULT CFakeBrowserBackend::SetSilent(bool bSilent) {
  m_silent = bSilent;
  return S_OK;
}

// Only sets a flag. The dispatch objects live until the destructor, so events can still be fired
// after this call.
void CFakeBrowserBackend::Destroy() { m_destroyed = true; }

// Reverses the caller's vector in place, so a vector serves for one call only. For {source, url}
// the host sees rgvarg[0] = url and rgvarg[1] = source. The result pointer is null, so a handler
// can answer only through by-reference arguments and the HRESULT.
HRESULT CFakeBrowserBackend::Fire(DISPID id, std::vector<VARIANT>& args) {
  // IDispatch wants the arguments last to first.
  std::reverse(args.begin(), args.end());
  DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  IDispatch* sink = static_cast<IDispatch*>(m_host);
  return sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

HRESULT CFakeBrowserBackend::FireDocumentComplete(const std::wstring& url) {
  return FireDocumentCompleteFrom(m_top, url);
}

HRESULT CFakeBrowserBackend::FireFrameDocumentComplete(const std::wstring& url) {
  return FireDocumentCompleteFrom(m_frame, url);
}

// The address travels by reference to the local target, which is why it is cleared only after Fire
// returns.
HRESULT CFakeBrowserBackend::FireDocumentCompleteFrom(IDispatch* source, const std::wstring& url) {
  VARIANT target = BstrVariant(url);
  std::vector<VARIANT> args = {DispatchVariant(source), ByRefVariant(&target)};
  HRESULT hr = Fire(DISPID_DOCUMENTCOMPLETE, args);
  ::VariantClear(&target);
  return hr;
}

HRESULT CFakeBrowserBackend::FireNavigateComplete2(const std::wstring& url) {
  VARIANT target = BstrVariant(url);
  // The source is null here, unlike in the other navigation events, and IsTopLevel answers false
  // for null.
  std::vector<VARIANT> args = {DispatchVariant(nullptr), ByRefVariant(&target)};
  HRESULT hr = Fire(DISPID_NAVIGATECOMPLETE2, args);
  ::VariantClear(&target);
  return hr;
}

HRESULT CFakeBrowserBackend::FireNavigateError(const std::wstring& url, LONG statusCode, bool* cancel) {
  return FireNavigateErrorFrom(m_top, url, statusCode, cancel);
}

HRESULT CFakeBrowserBackend::FireFrameNavigateError(const std::wstring& url, LONG statusCode, bool* cancel) {
  return FireNavigateErrorFrom(m_frame, url, statusCode, cancel);
}

HRESULT CFakeBrowserBackend::FireNavigateErrorFrom(IDispatch* source, const std::wstring& url, LONG statusCode,
                                                   bool* cancel) {
  VARIANT target = BstrVariant(url);
  VARIANT frame = BstrVariant(L"");
  VARIANT status = LongVariant(statusCode);
  // Starts as false, so a handler that leaves it alone counts as not cancelling.
  VARIANT_BOOL cancelFlag = VARIANT_FALSE;
  // The event's order is source, address, frame name, status code, cancel. The last four point at
  // the locals above.
  std::vector<VARIANT> args = {DispatchVariant(source), ByRefVariant(&target), ByRefVariant(&frame),
                               ByRefVariant(&status), BoolRefVariant(&cancelFlag)};
  HRESULT hr = Fire(DISPID_NAVIGATEERROR, args);
  ::VariantClear(&target);
  ::VariantClear(&frame);
  // Copied out even when Invoke failed; it is then false unless the handler had already set it.
  if (cancel != nullptr) *cancel = cancelFlag != VARIANT_FALSE;
  return hr;
}

HRESULT CFakeBrowserBackend::FireBeforeNavigate2(const std::wstring& url, bool* cancel) {
  return FireBeforeNavigate2From(m_top, url, cancel);
}

HRESULT CFakeBrowserBackend::FireFrameBeforeNavigate2(const std::wstring& url, bool* cancel) {
  return FireBeforeNavigate2From(m_frame, url, cancel);
}

HRESULT CFakeBrowserBackend::FireBeforeNavigate2From(IDispatch* source, const std::wstring& url, bool* cancel) {
  VARIANT target = BstrVariant(url);
  VARIANT flags = LongVariant(0);
  VARIANT frame = BstrVariant(L"");
  // Stays VT_EMPTY, a navigation without post data, and so needs no clearing later.
  VARIANT post;
  ::VariantInit(&post);
  VARIANT headers = BstrVariant(L"");
  VARIANT_BOOL cancelFlag = VARIANT_FALSE;
  std::vector<VARIANT> args = {DispatchVariant(source), ByRefVariant(&target), ByRefVariant(&flags),
                               ByRefVariant(&frame),     ByRefVariant(&post),   ByRefVariant(&headers),
                               BoolRefVariant(&cancelFlag)};
  HRESULT hr = Fire(DISPID_BEFORENAVIGATE2, args);
  ::VariantClear(&target);
  ::VariantClear(&frame);
  ::VariantClear(&headers);
  if (cancel != nullptr) *cancel = cancelFlag != VARIANT_FALSE;
  return hr;
}

HRESULT CFakeBrowserBackend::FireNewWindow3(const std::wstring& url, const std::wstring& context, bool* cancel) {
  IDispatch* newDisp = nullptr;
  VARIANT pp;
  ::VariantInit(&pp);
  pp.vt = VT_BYREF | VT_DISPATCH;
  pp.ppdispVal = &newDisp;
  VARIANT_BOOL cancelFlag = VARIANT_FALSE;
  VARIANT flags = LongVariant(0);
  VARIANT ctx = BstrVariant(context);
  VARIANT target = BstrVariant(url);
  // Flags, context and address go by value here, so the vector's copies share their BSTRs with ctx
  // and target. Only the named variants are cleared; clearing the vector's copies too would free
  // the strings twice.
  std::vector<VARIANT> args = {pp, BoolRefVariant(&cancelFlag), flags, ctx, target};
  HRESULT hr = Fire(DISPID_NEWWINDOW3, args);
  ::VariantClear(&ctx);
  ::VariantClear(&target);
  if (cancel != nullptr) *cancel = cancelFlag != VARIANT_FALSE;
  return hr;
}

HRESULT CFakeBrowserBackend::FireTitleChange(const std::wstring& title) {
  VARIANT text = BstrVariant(title);
  std::vector<VARIANT> args = {text};
  HRESULT hr = Fire(DISPID_TITLECHANGE, args);
  ::VariantClear(&text);
  return hr;
}

HRESULT CFakeBrowserBackend::FireProgressChange(LONG progress, LONG progressMax) {
  std::vector<VARIANT> args = {LongVariant(progress), LongVariant(progressMax)};
  return Fire(DISPID_PROGRESSCHANGE, args);
}

HRESULT CFakeBrowserBackend::CallExternal(const std::wstring& method, const std::vector<VARIANT>& args,
                                          std::wstring* reply) {
  return CallExternalFrom(m_top, method, args, reply);
}

HRESULT CFakeBrowserBackend::CallExternalFromFrame(const std::wstring& method, const std::wstring& arg,
                                                   std::wstring* reply) {
  // The copy in args shares this BSTR, so it is freed once, through v, after the call.
  VARIANT v = BstrVariant(arg);
  std::vector<VARIANT> args = {v};
  HRESULT hr = CallExternalFrom(m_frame, method, args, reply);
  ::VariantClear(&v);
  return hr;
}

HRESULT CFakeBrowserBackend::CallExternalFrom(IDispatch* document, const std::wstring& method,
                                              const std::vector<VARIANT>& args, std::wstring* reply) {
  // Cleared first, so that every failure path leaves an empty reply.
  if (reply != nullptr) reply->clear();
  IDispatch* external = nullptr;
  HRESULT hr = static_cast<IDocHostUIHandler*>(m_host)->GetExternal(&external);
  // A success code with a null object is turned into E_NOINTERFACE, so the caller never takes it
  // for a completed call.
  if (FAILED(hr) || external == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
  // GetIDsOfNames takes a writable string, hence the copy of the const name.
  std::wstring name = method;
  LPOLESTR names[1] = {&name[0]};
  DISPID id = DISPID_UNKNOWN;
  hr = external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (SUCCEEDED(hr)) {
    // A shallow copy in last-to-first order; the strings still belong to the caller, whose own
    // vector stays as it was.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    ::VariantInit(&result);
    IDispatchEx* ex = nullptr;
    if (SUCCEEDED(external->QueryInterface(kDispatchExInterface, reinterpret_cast<void**>(&ex))) && ex != nullptr) {
      // Lives on the stack and its Release never deletes, so the external object may use it only
      // while InvokeEx runs.
      CallerSite site(document);
      hr = ex->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, &site);
      ex->Release();
    } else {
      hr = external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    }
    // Only a string result reaches reply: a number or a boolean leaves it empty although the call
    // succeeded.
    if (SUCCEEDED(hr) && reply != nullptr && result.vt == VT_BSTR && result.bstrVal != nullptr) {
      reply->assign(result.bstrVal, ::SysStringLen(result.bstrVal));
    }
    ::VariantClear(&result);
  }
  // Gives back the reference from GetExternal, also when the name was not found.
  external->Release();
  return hr;
}

HRESULT CFakeBrowserBackend::CallExternal(const std::wstring& method, const std::wstring& arg, std::wstring* reply) {
  VARIANT v = BstrVariant(arg);
  std::vector<VARIANT> args = {v};
  HRESULT hr = CallExternal(method, args, reply);
  ::VariantClear(&v);
  return hr;
}

}  // namespace DuiLib
