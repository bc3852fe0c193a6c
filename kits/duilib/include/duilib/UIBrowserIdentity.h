#pragma once
// Which document a browser event is about. Every DWebBrowserEvents2 event names the object it
// comes from: the browser itself for the top-level document, a frame's window for a frame. A page
// can hold frames of other sites, so what only the top-level page may hand over (a login code)
// must be checked here.
#include <windows.h>

#include <oaidl.h>
#include <servprov.h>

namespace DuiLib {

class CWebBrowserUI;

// A browser backend that knows its identity without a real browser object (a test's fake).
class IBrowserIdentity {
 public:
  virtual ~IBrowserIdentity() = default;
  virtual bool IsTopLevel(IDispatch* pDisp) const = 0;
};

// True when pDisp is the control's browser itself (the same COM object as its IWebBrowser2), that
// is the event concerns the top-level document. False for a frame, a null pointer or no browser.
bool IsTopLevelDocument(CWebBrowserUI* control, IDispatch* pDisp);

// Which document a script call to window.external comes from. The browser hands an external object
// that has IDispatchEx the caller's site with each call (InvokeEx): its window, asked for the
// WebBrowser service, gives the browser object of that document, the top-level one or a frame's.
enum class ScriptCaller { kTopLevel, kFrame, kUnknown };
ScriptCaller WhichDocumentCalls(CWebBrowserUI* control, IServiceProvider* caller);
// Services of that walk, as the browser offers them.
extern const GUID kHtmlWindowService;    // SID_SHTMLWindow
extern const GUID kWebBrowserAppService;  // SID_SWebBrowserApp
// IID_IDispatchEx, which MinGW's uuid library lacks.
extern const IID kDispatchExInterface;

}  // namespace DuiLib
