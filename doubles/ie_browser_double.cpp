// Double of the Internet Explorer WebBrowser control, for the roads under Wine, where no HTML
// engine is installed. A road registers it in the test prefix as the control's COM class
// (InprocServer32 of CLSID_WebBrowser). In a process whose environment holds QV_IE_SCENARIO, every
// control it makes plays that scenario at each navigation: shortly after Navigate2, for each
// address of the scenario in order (addresses separated by blanks; "{url}" stands for the address
// navigated to; "frame:" before one makes it a frame's), the event BeforeNavigate2 and, unless the
// host cancels it, DocumentComplete. Every other process gets the system's own control, so the rest
// of the prefix sees no difference.
//
// Each navigation is appended to the file named by QV_IE_RECORD ("navigate <address>", and
// "complete <address>" or "refused <address>" for each page played), and the control's window
// shows the address, so a screenshot shows which page a window asked for.
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleidl.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

LONG g_objects = 0;

// Reads an environment variable, with an empty result for one that is unset. On success the call
// returns the length without the terminator; when the buffer is too small it returns the size
// needed, which is above 8192 here. The upper bound therefore makes a value of 8192 characters or
// more read as unset instead of cut off.
std::wstring Env(const wchar_t* name) {
    wchar_t buf[8192] = {};
    DWORD n = ::GetEnvironmentVariableW(name, buf, 8192);
    return (n > 0 && n < 8192) ? std::wstring(buf, n) : std::wstring();
}

// Appends one UTF-8 line to the record. The file is opened and closed for each line, so a line is
// already in the file when the next event starts, even if the process is ended later. Without a
// path, or when the file can't be opened, the line is dropped and the control plays on.
void Record(const std::wstring& line) {
    const std::wstring path = Env(L"QV_IE_RECORD");
    if (path.empty()) return;
    FILE* f = _wfopen(path.c_str(), L"ab");
    if (f == nullptr) return;
    // The length -1 makes the count include the terminator: "navigate a" has 10 characters, so n
    // is 11 and the string gets 10. The second call writes its terminator onto the one the string
    // already has.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &text[0], n, nullptr, nullptr);
    text += "\r\n";
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Splits the scenario at blanks and fills in the address. For the address "a", the scenario "{url}
// frame:{url}" gives "a" and "frame:a". The split comes before the replacement, so a blank inside
// the address doesn't break a page in two. The "frame:" prefix is left on for Complete to
// interpret.
std::vector<std::wstring> ScenarioPages(const std::wstring& url) {
    std::vector<std::wstring> pages;
    const std::wstring scenario = Env(L"QV_IE_SCENARIO");
    size_t pos = 0;
    while (pos < scenario.size()) {
        size_t end = scenario.find(L' ', pos);
        if (end == std::wstring::npos) end = scenario.size();
        std::wstring page = scenario.substr(pos, end - pos);
        for (size_t at; (at = page.find(L"{url}")) != std::wstring::npos;) page.replace(at, 5, url);
        // Two blanks in a row, or one at either end, give an empty piece, which is not a page.
        if (!page.empty()) pages.push_back(page);
        pos = end + 1;
    }
    return pages;
}

// The window of a frame inside the page: an object of its own, as the real control's frames are.
class FrameWindow final : public IDispatch {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = (riid == IID_IUnknown || riid == IID_IDispatch) ? static_cast<IDispatch*>(this) : nullptr;
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The object is a static one, so the counts are constants and Release must not delete
    // anything.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // The object has no working members: a host can compare its pointer with the control's to tell
    // a frame from the top page, but can't ask it for anything.
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};
// Shared by the frame pages of all controls in the process, so two frames can't be told apart by
// this pointer.
FrameWindow g_frame;

// Wraps a variant by reference, the form in which the events pass most of their arguments. The
// result owns nothing and points at the caller's variant, which has to outlive the Invoke call.
VARIANT ByRef(VARIANT* value) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = value;
    return v;
}

// Makes a string variant with a newly allocated BSTR; the caller frees it with VariantClear. An
// empty text still gives an allocated string of length 0.
VARIANT Text(const std::wstring& text) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

class Browser;
// Controls waiting for their timer, by timer id. A timer without a window hands its callback just
// the id, so this map is the way back to the object. Each entry owns the reference Navigate2 took.
// There is no lock: the callback runs on the thread that set the timer, and navigations are
// expected on one thread.
std::map<UINT_PTR, Browser*>& Pending() {
    static std::map<UINT_PTR, Browser*> pending;
    return pending;
}

// One object with one reference count behind all its interfaces, the connection point included. A
// host that holds any of them keeps the whole control alive.
class Browser final : public IWebBrowser2,
                public IOleObject,
                public IOleInPlaceObject,
                public IConnectionPointContainer,
                public IConnectionPoint {
  public:
    Browser() { ::InterlockedIncrement(&g_objects); }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // IUnknown and IDispatch both come from the IWebBrowser2 base. COM needs one fixed
        // IUnknown pointer per object, and Complete passes the pointer of this same base as the
        // top page's document, so a host comparing the two finds them equal. The casts matter,
        // since each base has its own address within the object.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWebBrowser || riid == IID_IWebBrowserApp ||
            riid == IID_IWebBrowser2)
            *out = static_cast<IWebBrowser2*>(this);
        else if (riid == IID_IOleObject)
            *out = static_cast<IOleObject*>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject)
            *out = static_cast<IOleInPlaceObject*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (riid == IID_IConnectionPoint)
            *out = static_cast<IConnectionPoint*>(this);
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_ref)); }
    // The new count is kept in a local because m_ref is gone once the object has deleted itself.
    STDMETHODIMP_(ULONG) Release() override {
        LONG left = ::InterlockedDecrement(&m_ref);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IWebBrowser2: the two calls the host makes; the rest is not used.
    STDMETHODIMP Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        // The address may come as a plain string variant or as a reference to one; one level of
        // reference is unwrapped. Other types are refused before m_url or the record changes.
        const VARIANT* v = (url != nullptr && url->vt == (VT_BYREF | VT_VARIANT)) ? url->pvarVal : url;
        if (v == nullptr || v->vt != VT_BSTR || v->bstrVal == nullptr) return E_INVALIDARG;
        m_url.assign(v->bstrVal, ::SysStringLen(v->bstrVal));
        Record(L"navigate " + m_url);
        // Before DoVerb there is no window; it will then be created with m_url as its text.
        if (m_window) ::SetWindowTextW(m_window, m_url.c_str());
        // The real control completes its documents later, from its window's messages.
        AddRef();
        // The reference just taken belongs to the timer, so the control survives until OnTimer
        // even if the host lets go of it first. With no window given, SetTimer picks a fresh id.
        // The callback runs from the host's message loop, so a host that doesn't pump messages
        // gets no events.
        UINT_PTR id = ::SetTimer(nullptr, 0, 200, OnTimer);
        // Without a timer there will be no OnTimer to give the reference back, so it is dropped
        // here.
        if (id == 0) Release();
        else Pending()[id] = this;
        return S_OK;
    }
    // Accepted so that the host's setup goes on; the value has no effect here.
    STDMETHODIMP put_Silent(VARIANT_BOOL) override { return S_OK; }
    STDMETHODIMP GoBack() override { return E_NOTIMPL; }
    STDMETHODIMP GoForward() override { return E_NOTIMPL; }
    STDMETHODIMP GoHome() override { return E_NOTIMPL; }
    STDMETHODIMP GoSearch() override { return E_NOTIMPL; }
    STDMETHODIMP Navigate(BSTR, VARIANT *, VARIANT *, VARIANT *, VARIANT *) override { return E_NOTIMPL; }
    STDMETHODIMP Refresh() override { return E_NOTIMPL; }
    STDMETHODIMP Refresh2(VARIANT *) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP get_Application(IDispatch **) override { return E_NOTIMPL; }
    STDMETHODIMP get_Parent(IDispatch **) override { return E_NOTIMPL; }
    STDMETHODIMP get_Container(IDispatch **) override { return E_NOTIMPL; }
    STDMETHODIMP get_Document(IDispatch **) override { return E_NOTIMPL; }
    STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP get_Type(BSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP get_Left(LONG *) override { return E_NOTIMPL; }
    STDMETHODIMP put_Left(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Top(LONG *) override { return E_NOTIMPL; }
    STDMETHODIMP put_Top(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Width(LONG *) override { return E_NOTIMPL; }
    STDMETHODIMP put_Width(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Height(LONG *) override { return E_NOTIMPL; }
    STDMETHODIMP put_Height(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocationName(BSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocationURL(BSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP get_Busy(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP Quit() override { return E_NOTIMPL; }
    STDMETHODIMP ClientToWindow(int *, int *) override { return E_NOTIMPL; }
    STDMETHODIMP PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(BSTR, VARIANT *) override { return E_NOTIMPL; }
    STDMETHODIMP get_Name(BSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP get_HWND(SHANDLE_PTR *) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullName(BSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP get_Path(BSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP get_Visible(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_StatusBar(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_StatusText(BSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusText(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolBar(int *) override { return E_NOTIMPL; }
    STDMETHODIMP put_ToolBar(int) override { return E_NOTIMPL; }
    STDMETHODIMP get_MenuBar(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullScreen(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP QueryStatusWB(OLECMDID, OLECMDF *) override { return E_NOTIMPL; }
    STDMETHODIMP ExecWB(OLECMDID, OLECMDEXECOPT, VARIANT *, VARIANT *) override { return E_NOTIMPL; }
    STDMETHODIMP ShowBrowserBar(VARIANT *, VARIANT *, VARIANT *) override { return E_NOTIMPL; }
    STDMETHODIMP get_ReadyState(READYSTATE *) override { return E_NOTIMPL; }
    STDMETHODIMP get_Offline(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_Offline(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_Silent(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegisterAsBrowser(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_RegisterAsBrowser(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegisterAsDropTarget(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_RegisterAsDropTarget(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_TheaterMode(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_TheaterMode(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_AddressBar(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_AddressBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_Resizable(VARIANT_BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP put_Resizable(VARIANT_BOOL) override { return E_NOTIMPL; }

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override {
        // A null site just drops the old one, which lets a host break the cycle of references
        // between itself and the control.
        if (m_site) m_site->Release();
        m_site = site;
        if (m_site) m_site->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetClientSite(IOleClientSite** site) override {
        if (site == nullptr) return E_POINTER;
        *site = m_site;
        // The caller gets a reference of its own. With no site set, the result is a null pointer
        // together with S_OK.
        if (m_site) m_site->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    // Takes down the window but keeps site, sink and a running timer, so events may still arrive
    // until the host calls Unadvise.
    STDMETHODIMP Close(DWORD) override {
        if (m_window) ::DestroyWindow(m_window);
        m_window = nullptr;
        return S_OK;
    }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, WINBOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    // Whatever the verb, the first call with a parent creates the window, and later calls leave it
    // as it is.
    STDMETHODIMP DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND parent, LPCRECT rect) override {
        if (m_window == nullptr && parent != nullptr) {
            RECT rc = rect ? *rect : RECT{0, 0, 0, 0};
            // STATIC is a system class and needs no registration. The rectangle holds edges, not
            // sizes: left 10, top 20, right 330, bottom 220 gives a window of 320 by 200 at 10,
            // 20. Without a rectangle the size is zero until SetObjectRects.
            m_window = ::CreateWindowExW(0, L"STATIC", m_url.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, rc.left,
                                         rc.top, rc.right - rc.left, rc.bottom - rc.top, parent, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr);
        }
        return S_OK;
    }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* id) override {
        if (id) *id = CLSID_WebBrowser;
        return S_OK;
    }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    // The extent is accepted but not used; size and place come from DoVerb and SetObjectRects.
    STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return S_OK; }
    STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* out) override {
        if (out == nullptr) return E_POINTER;
        *out = m_window;
        // Fails until DoVerb has made the window, and again after Close.
        return m_window ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT) override {
        if (m_window && pos)
            ::MoveWindow(m_window, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
        return S_OK;
    }
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

    // IConnectionPointContainer: one point, DWebBrowserEvents2.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (riid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
        *out = static_cast<IConnectionPoint*>(this);
        // The point is the control itself, so this reference counts on the control.
        AddRef();
        return S_OK;
    }

    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        if (iid) *iid = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override {
        if (out == nullptr) return E_POINTER;
        *out = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    // Holds a single sink: a new one replaces the old, and the cookie is always 1. The sink is
    // asked for IDispatch because Fire delivers the events through Invoke. The old sink is
    // released first, so it is gone even when the new one is turned down.
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        if (sink == nullptr || cookie == nullptr) return E_POINTER;
        if (m_sink) m_sink->Release();
        m_sink = nullptr;
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_sink)))) return CONNECT_E_CANNOTCONNECT;
        *cookie = 1;
        return S_OK;
    }
    // Also IOleObject::Unadvise: there are no advise sinks of that kind.
    STDMETHODIMP Unadvise(DWORD) override {
        // The cookie is not looked at, as there is at most one sink. A handler may call this in
        // the middle of an event; Fire holds a reference of its own for that case.
        if (m_sink) m_sink->Release();
        m_sink = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  private:
    // Private, so that an object ends through Release and not by a delete from outside.
    ~Browser() {
        if (m_sink) m_sink->Release();
        if (m_site) m_site->Release();
        // A child window is destroyed together with its parent, so if the host's window went first
        // the handle is stale and must not be destroyed again.
        if (m_window && ::IsWindow(m_window)) ::DestroyWindow(m_window);
        ::InterlockedDecrement(&g_objects);
    }

    // Plays the navigation that set this timer. Window timers repeat, so it is killed first to
    // fire once.
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        auto it = Pending().find(id);
        // Killing a timer doesn't remove a message already in the queue, so an id without an entry
        // is ignored.
        if (it == Pending().end()) return;
        Browser* browser = it->second;
        // The entry goes before the events are fired, since a handler may navigate again or run a
        // message loop and so come back to the map. The reference it owned is now held by the
        // local pointer and given up last, which may delete the control.
        Pending().erase(it);
        browser->Complete();
        browser->Release();
    }

    // Plays the pages in order. For the address "a" and the scenario "{url} frame:b", the record
    // reads "navigate a", "complete a", "complete b"; if the host cancels the frame, the last line
    // is "refused b".
    void Complete() {
        // The list is built once, before the first event, so a Navigate2 from a handler doesn't
        // change the pages of this run but sets a timer for its own.
        for (std::wstring page : ScenarioPages(m_url)) {
            // Checked again for each page, because the host may have disconnected during the one
            // before.
            if (m_sink == nullptr) break;
            const bool frame = page.compare(0, 6, L"frame:") == 0;
            if (frame) page.erase(0, 6);
            // The document pointer is what tells the host whose event this is: the control for the
            // top page, the frame object for a frame.
            IDispatch* document = frame ? static_cast<IDispatch*>(&g_frame) : static_cast<IWebBrowser2*>(this);
            // A cancelled page gets no DocumentComplete, but the pages after it are still played.
            if (!Navigates(document, page)) {
                Record(L"refused " + page);
                continue;
            }
            Record(L"complete " + page);
            VARIANT address = Text(page);
            VARIANT args[2] = {ByRef(&address), {}};  // the arguments go last to first
            ::VariantInit(&args[1]);
            args[1].vt = VT_DISPATCH;
            // Put in without AddRef, so this variant must not be cleared: that would release a
            // reference nobody took. The address is cleared, because it owns its string.
            args[1].pdispVal = document;
            Fire(DISPID_DOCUMENTCOMPLETE, args, 2);
            ::VariantClear(&address);
        }
    }

    // BeforeNavigate2 of a page: false when the host cancelled it.
    bool Navigates(IDispatch* document, const std::wstring& page) {
        // The event's arguments besides the document and the cancel flag: address, flags, frame
        // name, post data and headers. Flags are 0, post data stays an empty variant, and frame
        // name and headers are empty strings.
        VARIANT address = Text(page), flags, frameName = Text(L""), post, headers = Text(L"");
        ::VariantInit(&flags);
        flags.vt = VT_I4;
        flags.lVal = 0;
        ::VariantInit(&post);
        VARIANT_BOOL cancel = VARIANT_FALSE;
        // Invoke takes arguments in reverse, so index 0 is the event's last one, the cancel flag,
        // and index 6 its first, the document. The address, second in the event, is at index 5.
        VARIANT args[7] = {{}, ByRef(&headers), ByRef(&post), ByRef(&frameName), ByRef(&flags), ByRef(&address), {}};
        ::VariantInit(&args[0]);
        args[0].vt = VT_BYREF | VT_BOOL;
        // The host answers by writing through this pointer. If it leaves it alone, the value stays
        // VARIANT_FALSE and the page goes on.
        args[0].pboolVal = &cancel;
        ::VariantInit(&args[6]);
        args[6].vt = VT_DISPATCH;
        args[6].pdispVal = document;
        Fire(DISPID_BEFORENAVIGATE2, args, 7);
        ::VariantClear(&address);
        ::VariantClear(&frameName);
        ::VariantClear(&headers);
        // Compared with VARIANT_FALSE, so a host that writes 1 instead of VARIANT_TRUE, which is
        // -1, also cancels.
        return cancel == VARIANT_FALSE;
    }

    // Calls the sink synchronously, which is why the callers can pass pointers to their locals.
    // The result of Invoke is ignored: an event the sink fails or doesn't know counts as not
    // cancelled.
    void Fire(DISPID id, VARIANT* args, UINT count) {
        DISPPARAMS params = {args, nullptr, count, 0};
        IDispatch* sink = m_sink;
        // A handler that calls Unadvise releases m_sink; this extra reference keeps the sink alive
        // until its own call has returned.
        sink->AddRef();
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        sink->Release();
    }

    // Starts at 1 for the creator, which CreateInstance gives back after its QueryInterface.
    LONG m_ref = 1;
    IOleClientSite* m_site = nullptr;
    IDispatch* m_sink = nullptr;
    HWND m_window = nullptr;
    // The address last navigated to. Complete reads it when the timer fires, not when the timer
    // was set.
    std::wstring m_url;
};

// Hands out a new control per request. The factory is a static object, so its counts are constants
// like those of the frame.
class Factory final : public IClassFactory {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = (riid == IID_IUnknown || riid == IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        Browser* browser = new Browser();
        HRESULT hr = browser->QueryInterface(riid, out);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1 and
        // the caller owns the control; after a failed one it goes from 1 to 0, the control is
        // deleted and the result stays null.
        browser->Release();
        return hr;
    }
    // There is no lock to count, since DllCanUnloadNow refuses in any case.
    STDMETHODIMP LockServer(WINBOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// COM's entry point into the library. The scenario variable is read at each request, and it
// decides whether the factory here or the system's is returned.
extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_WebBrowser) return CLASS_E_CLASSNOTAVAILABLE;
    if (Env(L"QV_IE_SCENARIO").empty()) {
        // Not a road's process: the system's own control.
        wchar_t system[MAX_PATH] = {};
        ::GetSystemDirectoryW(system, MAX_PATH);
        // Loaded by its full path and asked directly, because a request through COM for this class
        // would lead back to the library registered for it. The module is not freed, as the
        // objects it makes run its code.
        HMODULE real = ::LoadLibraryW((std::wstring(system) + L"\\ieframe.dll").c_str());
        using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
        auto get = real ? reinterpret_cast<GetClassObject>(
                              reinterpret_cast<void*>(::GetProcAddress(real, "DllGetClassObject")))
                        : nullptr;
        // If the library or its entry point can't be found, the class is reported as unavailable.
        return get ? get(clsid, riid, out) : CLASS_E_CLASSNOTAVAILABLE;
    }
    return g_factory.QueryInterface(riid, out);
}

// Keeps the library loaded: the factory and the frame object are static and uncounted, and a
// running timer still needs its callback.
extern "C" HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
