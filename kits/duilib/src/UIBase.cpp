/*
 * Binds a Win32 window to a C++ object and routes the window's messages to the virtual
 * HandleMessage. A window made by Create gets its object pointer stored as user data at
 * WM_NCCREATE, where __WndProc finds it again; a window taken over by Subclass carries it in a
 * property that __ControlProc reads. Both procedures send ordinary messages through Dispatch but
 * handle WM_NCDESTROY themselves, because there the link is cut, m_hWnd becomes null and
 * OnFinalMessage may delete the object. ShowModal and Close work as a pair through m_nModalResult.
 */
#include "duilib/UIBase.h"

#include "duilib/UIManager.h"
#include "duilib/UILog.h"

namespace DuiLib {

namespace {
// Windows we subclass may use their own user data (the native tooltip does), so the object
// pointer of a subclassed window travels in a window property instead.
const wchar_t kSubclassProp[] = L"DuiLib.CWindowWnd";
}  // namespace

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
  // An object that dies with its window still alive must not leave a dangling pointer behind:
  // messages that arrive later go to the default procedure.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    if (m_bSubclassed) {
      Unsubclass();
    } else {
      ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    }
  }
}

LPCTSTR CWindowWnd::GetSuperClassName() const { return nullptr; }

UINT CWindowWnd::GetClassStyle() const { return 0; }

// Runs on every Create, so a second window with the same class name finds the name taken, which
// counts as success. The first registration stays in force, including its style.
bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = GetClassStyle();
  wc.lpfnWndProc = &CWindowWnd::__WndProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = nullptr;
  wc.lpszClassName = GetWindowClassName();
  ATOM atom = ::RegisterClassExW(&wc);
  return atom != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                        const RECT& rc, HMENU hMenu) {
  // A rectangle of left 10, top 20, right 110, bottom 70 becomes position 10, 20 and size 100 by
  // 50.
  return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy, HMENU hMenu) {
  // One object serves one live window at a time, because m_hWnd and the stored pointer can
  // describe only one.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) return nullptr;
  if (!RegisterWindowClass()) return nullptr;
  // CreateWindowExW delivers WM_NCCREATE, WM_CREATE and, on failure, WM_NCDESTROY before it
  // returns. The flag must cover the whole call so that __WndProc can tell a failed creation from
  // a normal end.
  m_bInCreate = true;
  HWND hwnd = ::CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy,
                                hwndParent, hMenu, CPaintManagerUI::GetInstance(), this);
  m_bInCreate = false;
  if (hwnd == nullptr) m_hWnd = nullptr;
  return hwnd;
}

// Takes over a window that already exists. The property is set before the procedure is swapped,
// because __ControlProc can find its object only through it.
HWND CWindowWnd::Subclass(HWND hWnd) {
  if (hWnd == nullptr || !::IsWindow(hWnd) || m_bSubclassed) return nullptr;
  ::SetPropW(hWnd, kSubclassProp, reinterpret_cast<HANDLE>(this));
  m_OldWndProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
      hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWindowWnd::__ControlProc)));
  // The swap failed, so the property is withdrawn and the object stays as it was, free to try
  // another window.
  if (m_OldWndProc == nullptr) {
    ::RemovePropW(hWnd, kSubclassProp);
    m_OldWndProc = ::DefWindowProcW;
    return nullptr;
  }
  m_bSubclassed = true;
  m_hWnd = hWnd;
  return m_hWnd;
}

// Gives the window its former procedure back and leaves it alive. OnFinalMessage is not called on
// this path, and the object can subclass another window afterwards.
void CWindowWnd::Unsubclass() {
  if (!m_bSubclassed) return;
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldWndProc));
    ::RemovePropW(m_hWnd, kSubclassProp);
  }
  m_OldWndProc = ::DefWindowProcW;
  m_bSubclassed = false;
  m_hWnd = nullptr;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

// Runs a nested message loop until the window is destroyed, with the owner disabled meanwhile.
// Close(2) stores 2 and posts WM_CLOSE; the loop copies the 2 before dispatching that message, so
// it is returned even if the object deletes itself during the dispatch.
UINT CWindowWnd::ShowModal() {
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return 0;
  // Both handles are kept in locals, since members cannot be read once the window has gone.
  HWND self = m_hWnd;
  HWND owner = ::GetWindow(self, GW_OWNER);
  ::ShowWindow(self, SW_SHOWNORMAL);
  if (owner != nullptr) ::EnableWindow(owner, FALSE);
  // The object may delete itself in OnFinalMessage, so its result is copied while it lives.
  UINT result = m_nModalResult;
  bool sawQuit = false;
  WPARAM quitCode = 0;
  MSG msg = {};
  while (::IsWindow(self)) {
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW gives 0 for WM_QUIT and -1 for an error. Either ends the loop, and an error
    // counts as quit code 0.
    if (got == 0 || got == -1) {
      sawQuit = true;
      quitCode = got == 0 ? msg.wParam : 0;
      break;
    }
    // This sees a posted WM_CLOSE, which is how Close asks; a sent one goes straight to the window
    // procedure and never comes out of GetMessageW.
    if (msg.message == WM_CLOSE && msg.hwnd == self && owner != nullptr) {
      // Enable the owner before the box goes, or Windows activates some other application.
      ::EnableWindow(owner, TRUE);
      ::SetFocus(owner);
    }
    result = m_nModalResult;
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // The handler may have changed the result, but the member is read again only while the window
    // exists, as the object may be deleted otherwise.
    if (::IsWindow(self)) result = m_nModalResult;
  }
  if (owner != nullptr && ::IsWindow(owner)) {
    ::EnableWindow(owner, TRUE);
    ::SetFocus(owner);
  }
  // The nested loop has swallowed WM_QUIT, so it is posted again to end the outer loop too.
  if (sawQuit) ::PostQuitMessage(static_cast<int>(quitCode));
  return result;
}

// The result is stored before the message is posted, so it is in place when ShowModal reads it.
// Posting lets the caller finish before the window handles the close.
void CWindowWnd::Close(UINT nRet) {
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  m_nModalResult = nRet;
  ::PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

// Centers over the owner, or over the parent for a child window without one. If that window is
// missing, hidden or minimized, the monitor's work area is used instead.
void CWindowWnd::CenterWindow() {
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  RECT rcDlg = {};
  ::GetWindowRect(m_hWnd, &rcDlg);
  HWND hWndCenter = ::GetWindow(m_hWnd, GW_OWNER);
  if (hWndCenter == nullptr && (::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_CHILD)) {
    hWndCenter = ::GetParent(m_hWnd);
  }
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  ::GetMonitorInfoW(::MonitorFromWindow(hWndCenter ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST),
                    &mi);
  RECT rcArea = mi.rcWork;
  RECT rcCenter = rcArea;
  if (hWndCenter != nullptr && ::IsWindowVisible(hWndCenter) && !::IsIconic(hWndCenter)) {
    ::GetWindowRect(hWndCenter, &rcCenter);
  }
  int w = rcDlg.right - rcDlg.left;
  int h = rcDlg.bottom - rcDlg.top;
  int x = (rcCenter.left + rcCenter.right) / 2 - w / 2;
  int y = (rcCenter.top + rcCenter.bottom) / 2 - h / 2;
  // With a work area from 0 to 1920, a window 800 wide centered on 1800 starts at 1400, would end
  // at 2200 and is moved back to 1120. The left and top checks come last, so a window larger than
  // the area keeps its top left corner in view.
  if (x + w > rcArea.right) x = rcArea.right - w;
  if (x < rcArea.left) x = rcArea.left;
  if (y + h > rcArea.bottom) y = rcArea.bottom - h;
  if (y < rcArea.top) y = rcArea.top;
  ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// LR_SHARED leaves the icons in the system's ownership, so they must not be destroyed here.
void CWindowWnd::SetIcon(UINT nRes) {
  HICON big = static_cast<HICON>(::LoadImageW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(nRes),
                                              IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                              ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
  HICON small = static_cast<HICON>(::LoadImageW(
      CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(nRes), IMAGE_ICON,
      ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
  ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

// A value of -1 keeps the current client measure: 300 and -1 on a client area of 200 by 100 pass
// 300 by 100 to SetWindowPos.
void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc = {};
  if (!::GetClientRect(m_hWnd, &rc)) return;
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// The end of the chain for messages that an override does not answer. For a subclassed window this
// is the procedure it had before.
LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND /*hWnd*/) {}

LRESULT CWindowWnd::Dispatch(CWindowWnd* pThis, HWND hWnd, UINT uMsg, WPARAM wParam,
                             LPARAM lParam) {
  // No exception may cross the window procedure: on i686 it would end the process.
  try {
    return pThis->HandleMessage(uMsg, wParam, lParam);
  } catch (...) {
    detail::LogCaughtException(L"a window procedure");
    // Relies on the arguments alone, so the message still gets an answer whatever state the object
    // is in.
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* pThis = nullptr;
  if (uMsg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
    pThis = static_cast<CWindowWnd*>(cs->lpCreateParams);
    // Set here rather than after CreateWindowExW returns, so that handlers of WM_NCCREATE and
    // WM_CREATE can already use m_hWnd.
    pThis->m_hWnd = hWnd;
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
  } else {
    // Null for messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, and after the
    // destructor has cleared it; those go to the default procedure below.
    pThis = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg == WM_NCDESTROY && pThis != nullptr) {
      // The result is kept in a local because pThis may be deleted by OnFinalMessage.
      // HandleMessage does not see WM_NCDESTROY.
      LRESULT lRes = ::CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
      ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
      pThis->m_hWnd = nullptr;
      // A window that fails during its creation was never handed out: the creator keeps the
      // object (and may delete it), so the final message, where windows delete themselves,
      // must not run.
      if (!pThis->m_bInCreate) {
        try {
          pThis->OnFinalMessage(hWnd);
        } catch (...) {
          detail::LogCaughtException(L"OnFinalMessage");
        }
      }
      return lRes;
    }
  }
  if (pThis != nullptr) return Dispatch(pThis, hWnd, uMsg, wParam, lParam);
  return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::__ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto* pThis = reinterpret_cast<CWindowWnd*>(::GetPropW(hWnd, kSubclassProp));
  if (pThis == nullptr) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  if (uMsg == WM_NCDESTROY) {
    // The old procedure is copied first, as the member is reset before the call that still needs
    // it. All fields are reset before OnFinalMessage, after which pThis must not be touched.
    WNDPROC old = pThis->m_OldWndProc;
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    ::RemovePropW(hWnd, kSubclassProp);
    pThis->m_bSubclassed = false;
    pThis->m_OldWndProc = ::DefWindowProcW;
    pThis->m_hWnd = nullptr;
    LRESULT lRes = ::CallWindowProcW(old, hWnd, uMsg, wParam, lParam);
    try {
      pThis->OnFinalMessage(hWnd);
    } catch (...) {
      detail::LogCaughtException(L"OnFinalMessage of a subclassed window");
    }
    return lRes;
  }
  return Dispatch(pThis, hWnd, uMsg, wParam, lParam);
}

}  // namespace DuiLib
