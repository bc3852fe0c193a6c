/*
 * Lets script in the hosted page ask the loader window to act. Script looks the bridge function up
 * by name and calls it through InvokeEx or Invoke; both hand a matching call to CallFromPage,
 * which turns the argument into text and checks where the call comes from. CallCppFunc then parses
 * the JSON and posts a window message, with the text of an open_game request waiting in a shared
 * queue. Browser events also arrive through Invoke, which notes the top-level address before the
 * base class handles them. The page gets "{}" whether or not its request was acted on.
 */
#include "ie_browser_ui.h"

#include <exdispid.h>

#include <duilib/UIBrowserIdentity.h>

#include "common_utils.h"
#include "json_text.h"
#include "launch_request.h"
#include "loader_messages.h"
#include "open_game_requests.h"
#include "logger.h"

namespace {

struct PageRequest {
    const char* name;
    const wchar_t* logText;
    UINT message;
};

const wchar_t kCallCppFuncName[] = L"g_callCppFunc";

// Names are compared exactly, including case. A new row is enough for a request that needs only a
// bare message; one that carries data needs its own handling in CallCppFunc, as open_game has.
const PageRequest kRequests[] = {
    {"min_wnd", L"min_wnd call", LoaderWndMsg::MinWnd},
    {"close_wnd", L"close_wnd call", LoaderWndMsg::CloseWnd},
    {"open_game", L"open_game call", LoaderWndMsg::OpenGame},
    {"wnd_mousemove", L"wnd_mousemove call", LoaderWndMsg::WndMouseMove},
};

// The string passes to the caller, who frees it with the VARIANT. VariantInit overwrites without
// freeing, so result must not already own a value. A null result means that the caller wants no
// return value.
void SetReply(VARIANT* result, const std::wstring& reply) {
    if (result == nullptr) return;
    ::VariantInit(result);
    result->vt = VT_BSTR;
    result->bstrVal = ::SysAllocStringLen(reply.data(), static_cast<UINT>(reply.size()));
}

// The same object behind two COM pointers.
bool SameObject(IUnknown* a, IUnknown* b) {
    if (a == nullptr || b == nullptr) return false;
    // COM promises a stable pointer only for IUnknown; other interfaces of one object may have
    // different addresses. Each successful query adds a reference, which is released below even
    // when the second query fails.
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    bool same = SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) &&
                SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub))) && ua == ub;
    if (ua != nullptr) ua->Release();
    if (ub != nullptr) ub->Release();
    return same;
}

}  // namespace

CIeBrowserUI::CIeBrowserUI(HWND hwndLoader, OpenGameRequests* openGame)
    : m_hWndLoader(hwndLoader), m_pOpenGame(openGame) {}

CIeBrowserUI::~CIeBrowserUI() = default;

STDMETHODIMP CIeBrowserUI::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    if (rgDispId == nullptr || rgszNames == nullptr || cNames == 0) return E_INVALIDARG;
    // Names after the first would be argument names, and the bridge has none. With cNames 2 and
    // the right first name, the ids become 1000 and DISPID_UNKNOWN, and the result is
    // DISP_E_UNKNOWNNAME.
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
    if (rgszNames[0] != nullptr && std::wstring(rgszNames[0]) == kCallCppFuncName) {
        rgDispId[0] = kCallCppFuncId;
        return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP CIeBrowserUI::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                  DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                  UINT* puArgErr) {
    // Called by the page's script and by the browser's events: nothing may escape into the browser.
    try {
        if (dispIdMember == kCallCppFuncId && pDispParams != nullptr && pDispParams->cArgs == 1 &&
            pDispParams->rgvarg != nullptr) {
            return CallFromPage(pDispParams, pVarResult, nullptr);
        }
        // Automation passes arguments in reverse order, so the event's first parameter, the
        // browser object, is rgvarg[1] and the address is rgvarg[0].
        if (dispIdMember == DISPID_NAVIGATECOMPLETE2 && pDispParams != nullptr && pDispParams->cArgs == 2 &&
            pDispParams->rgvarg != nullptr) {
            // Remember the top-level document's address (frames report their own).
            VARIANT& disp = pDispParams->rgvarg[1];
            VARIANT* url = &pDispParams->rgvarg[0];
            // The event passes its address as a reference to another VARIANT, so the text is one
            // level down.
            if (url->vt == (VT_BYREF | VT_VARIANT) && url->pvarVal != nullptr) url = url->pvarVal;
            IDispatch* frame = disp.vt == VT_DISPATCH ? disp.pdispVal : nullptr;
            IWebBrowser2* top = GetWebBrowser2();
            // An event without a browser object counts as top-level. If the control's own browser
            // cannot be had, a named frame matches nothing and the stored address stays as it was.
            bool topLevel = frame == nullptr || SameObject(frame, top);
            if (top != nullptr) top->Release();
            if (topLevel && url->vt == VT_BSTR && url->bstrVal != nullptr) {
                m_strTopUrl.assign(url->bstrVal, ::SysStringLen(url->bstrVal));
            }
        }
    } catch (...) {
        LOADER_LOG(kLogError, L"exception in the browser's call");
        // With S_OK and an empty reply the script carries on as after any other call, instead of
        // seeing an error.
        SetReply(pVarResult, L"{}");
        return S_OK;
    }
    return DuiLib::CWebBrowserUI::Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                                         pExcepInfo, puArgErr);
}

HRESULT CIeBrowserUI::CallFromPage(DISPPARAMS* params, VARIANT* result, IServiceProvider* caller) {
    VARIANT arg;
    ::VariantInit(&arg);
    std::wstring request;
    // The conversion works on a copy, so the caller's arguments stay unchanged. A number is
    // accepted too: 5 becomes the text "5".
    bool usable = SUCCEEDED(::VariantCopy(&arg, &params->rgvarg[0])) &&
                  (arg.vt == VT_BSTR || SUCCEEDED(::VariantChangeType(&arg, &arg, 0, VT_BSTR)));
    if (usable && arg.bstrVal != nullptr) request.assign(arg.bstrVal, ::SysStringLen(arg.bstrVal));
    ::VariantClear(&arg);
    std::wstring reply = L"{}";
    if (!usable) {
        LOADER_LOG(kLogError, L"g_callCppFunc argument is not a text");
    } else if (caller != nullptr &&
               DuiLib::WhichDocumentCalls(this, caller) != DuiLib::ScriptCaller::kTopLevel) {
        // A frame inside the platform's page (an advert, a counter) is not the platform: it gets an
        // answer and nothing else.
        LOADER_LOG(kLogError, L"g_callCppFunc ignored for a call from inside the page");
    } else if (!IsTrustedPageUrl(CurrentPageUrl(), m_strTrustedHost)) {
        // Only the platform's own page may start the game; a page reached by a link or a
        // redirect gets an answer and nothing else.
        LOADER_LOG(kLogError, L"g_callCppFunc ignored for a page outside the platform's host");
    } else {
        reply = CallCppFunc(m_hWndLoader, m_pOpenGame, request);
    }
    SetReply(result, reply);
    return S_OK;
}

STDMETHODIMP CIeBrowserUI::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject != nullptr && riid == DuiLib::kDispatchExInterface) {
        *ppvObject = static_cast<IDispatchEx*>(this);
        AddRef();
        return S_OK;
    }
    return DuiLib::CWebBrowserUI::QueryInterface(riid, ppvObject);
}

// One count serves both bases: a reference taken through either interface keeps the whole control
// alive.
STDMETHODIMP_(ULONG) CIeBrowserUI::AddRef() { return DuiLib::CWebBrowserUI::AddRef(); }

STDMETHODIMP_(ULONG) CIeBrowserUI::Release() { return DuiLib::CWebBrowserUI::Release(); }

STDMETHODIMP CIeBrowserUI::GetTypeInfoCount(UINT* pctinfo) {
    return DuiLib::CWebBrowserUI::GetTypeInfoCount(pctinfo);
}

STDMETHODIMP CIeBrowserUI::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    return DuiLib::CWebBrowserUI::GetTypeInfo(iTInfo, lcid, ppTInfo);
}

STDMETHODIMP CIeBrowserUI::GetDispID(BSTR bstrName, DWORD, DISPID* pid) {
    if (pid == nullptr) return E_POINTER;
    *pid = DISPID_UNKNOWN;
    // The lookup flags are not consulted, so even a request for a case-insensitive match needs the
    // exact spelling.
    if (bstrName == nullptr || std::wstring(bstrName) != kCallCppFuncName) return DISP_E_UNKNOWNNAME;
    *pid = kCallCppFuncId;
    return S_OK;
}

STDMETHODIMP CIeBrowserUI::InvokeEx(DISPID id, LCID lcid, WORD wFlags, DISPPARAMS* pdp, VARIANT* pvarRes,
                                    EXCEPINFO* pei, IServiceProvider* pspCaller) {
    try {
        if (id == kCallCppFuncId && pdp != nullptr && pdp->cArgs == 1 && pdp->rgvarg != nullptr) {
            // A call without its caller's site cannot show that the top-level page made it.
            if (pspCaller == nullptr) {
                LOADER_LOG(kLogError, L"g_callCppFunc ignored for a call without its caller");
                SetReply(pvarRes, L"{}");
                return S_OK;
            }
            return CallFromPage(pdp, pvarRes, pspCaller);
        }
    } catch (...) {
        LOADER_LOG(kLogError, L"exception in the page's call");
        SetReply(pvarRes, L"{}");
        return S_OK;
    }
    // Other ids, and bridge calls without exactly one argument, end in the base class, because
    // Invoke applies the same argument test. IDispatchEx has no argument-error output, hence the
    // last null.
    return Invoke(id, IID_NULL, lcid, wFlags, pdp, pvarRes, pei, nullptr);
}

// For IDispatchEx, S_FALSE says that the member exists but cannot be deleted.
STDMETHODIMP CIeBrowserUI::DeleteMemberByName(BSTR, DWORD) { return S_FALSE; }

STDMETHODIMP CIeBrowserUI::DeleteMemberByDispID(DISPID) { return S_FALSE; }

STDMETHODIMP CIeBrowserUI::GetMemberProperties(DISPID, DWORD, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CIeBrowserUI::GetMemberName(DISPID id, BSTR* pbstrName) {
    if (pbstrName == nullptr) return E_POINTER;
    *pbstrName = nullptr;
    if (id != kCallCppFuncId) return DISP_E_UNKNOWNNAME;
    *pbstrName = ::SysAllocString(kCallCppFuncName);
    return S_OK;
}

// Enumeration ends at once, so a script that lists the members finds none, though g_callCppFunc
// can still be called by name.
STDMETHODIMP CIeBrowserUI::GetNextDispID(DWORD, DISPID, DISPID* pid) {
    if (pid != nullptr) *pid = DISPID_UNKNOWN;
    return S_FALSE;
}

STDMETHODIMP CIeBrowserUI::GetNameSpaceParent(IUnknown** ppunk) {
    if (ppunk != nullptr) *ppunk = nullptr;
    return E_NOTIMPL;
}

// Asks the browser for its present address; the one noted by Invoke serves only when there is no
// browser object. If the query itself fails, the result is empty rather than the older address.
std::wstring CIeBrowserUI::CurrentPageUrl() {
    IWebBrowser2* browser = GetWebBrowser2();
    if (browser == nullptr) return m_strTopUrl;
    std::wstring url;
    BSTR location = nullptr;
    if (SUCCEEDED(browser->get_LocationURL(&location)) && location != nullptr) {
        url.assign(location, ::SysStringLen(location));
    }
    ::SysFreeString(location);
    browser->Release();
    return url;
}

std::wstring CIeBrowserUI::CallCppFunc(HWND hwndLoader, OpenGameRequests* openGame,
                                       const std::wstring& request) {
    // UTF-8 inside, so that values with any characters reach the launcher intact.
    std::string text = WideToMultiByte(CP_UTF8, request);
    Json::Value json;
    if (!ParseJsonText(text, json)) return L"{}";
    std::string name;
    GetStringMember(json, "funcation_name", name);
    for (const PageRequest& r : kRequests) {
        if (name != r.name) continue;
        LOADER_LOG(kLogError, r.logText);
        if (r.message == LoaderWndMsg::OpenGame) {
            // The text is queued before the message is posted, so it is already there when the
            // window handles the message.
            if (openGame == nullptr || !openGame->Push(text)) {
                LOADER_LOG(kLogError, L"open_game dropped: too many requests wait");
            } else if (!::PostMessageW(hwndLoader, r.message, 0, 0)) {
                // Without a message nothing would announce this entry, so it is taken back to keep
                // queue and messages in step.
                openGame->DropNewest();
            }
        } else {
            ::PostMessageW(hwndLoader, r.message, 0, 0);
        }
        break;
    }
    // An unknown or absent name matches no row and reaches this point with nothing posted.
    return L"{}";
}
