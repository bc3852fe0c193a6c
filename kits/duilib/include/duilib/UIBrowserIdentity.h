#pragma once
// Which document a browser event is about. Every DWebBrowserEvents2 event names the object it
// comes from: the browser itself for the top-level document, a frame's window for a frame. A page
// can hold frames of other sites, so what only the top-level page may hand over (a login code)
// must be checked here.
#include <windows.h>

#include <oaidl.h>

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

}  // namespace DuiLib
