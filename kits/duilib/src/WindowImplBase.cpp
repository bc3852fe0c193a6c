/*
 * Base for skinned windows: it replaces the system frame with one drawn from a skin and routes
 * messages between the derived class, the paint manager and Windows. HandleMessage offers each
 * message to HandleCustomMessage, then to the handlers here, then to m_pm, and last to CWindowWnd.
 * OnCreate builds the control tree, and the later hit tests, size limits and rounded corners take
 * their values from m_pm. Clicks on the caption buttons come back through Notify and become system
 * commands.
 */
#include "duilib/WindowImplBase.h"

#include <windowsx.h>

#include "duilib/UIControl.h"
#include "duilib/UIDlgBuilder.h"
#include "duilib/UIHandles.h"
#include "duilib/UIResourceManager.h"
#include "UIUtils.h"

namespace DuiLib {

DUI_BEGIN_MESSAGE_MAP(WindowImplBase, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
DUI_END_MESSAGE_MAP()

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() = default;

// Without CS_DBLCLKS Windows would send no double-click messages to the window.
UINT WindowImplBase::GetClassStyle() const { return CS_DBLCLKS; }

void WindowImplBase::InitWindow() {}

std::wstring WindowImplBase::GetSkinFolder() { return std::wstring(); }

UILIB_RESOURCETYPE WindowImplBase::GetResourceType() const { return UILIB_FILE; }

std::wstring WindowImplBase::GetZIPFileName() const { return std::wstring(); }

LPCTSTR WindowImplBase::GetResourceID() const { return nullptr; }

CControlUI* WindowImplBase::CreateControl(LPCTSTR /*pstrClass*/) { return nullptr; }

// Sees each message before the handlers of this class. An override that sets bHandled to TRUE ends
// the processing, and its result is returned.
LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

// Sends the notification through the message map above, which is how a click reaches OnClick.
void WindowImplBase::Notify(TNotifyUI& msg) { LoopDispatch(msg); }

void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  std::wstring name = msg.pSender->GetName();
  if (name == L"closebtn") {
    Close();
  } else if (name == L"minbtn") {
    // Sent as a system command and not done with ShowWindow, so that OnSysCommand runs and swaps
    // the maximise and restore buttons.
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"maxbtn") {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == L"restorebtn") {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

// Takes back the two registrations made in OnCreate, so m_pm keeps no pointer to this window. Both
// run even if creation failed before the notifier was added.
void WindowImplBase::OnFinalMessage(HWND /*hWnd*/) {
  m_pm.RemovePreMessageFilter(this);
  m_pm.RemoveNotifier(this);
}

// The steps depend on each other: m_pm needs the window before the skin is built, the tree has to
// be attached before InitWindow can look for controls, and the first layout follows once creation
// is over. A result of -1 makes Windows destroy the window again.
LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // The skin draws the frame: no system caption.
  LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
  style &= ~static_cast<LONG_PTR>(WS_CAPTION);
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  m_pm.Init(m_hWnd);
  m_pm.AddPreMessageFilter(this);

  CResourceManager& resources = CResourceManager::GetInstance();
  // The zip is loaded by the first window that needs it; later windows find it in the shared
  // resource manager.
  if (GetResourceType() == UILIB_ZIPRESOURCE && !resources.HasResourceZip()) {
    if (!resources.LoadResourceZipFromResource(CPaintManagerUI::GetInstance(), L"ZIPRES", GetResourceID())) {
      m_sSkinError = L"cannot load the skin zip resource";
      bHandled = TRUE;
      return -1;
    }
    // A zip may carry its own id list; without one its skins are named by path.
    resources.LoadResource(L"res.xml");
  }
  std::wstring skin = GetSkinFile();
  std::wstring folder = GetSkinFolder();
  // A skin that begins with "<" is XML text and not a file name, so no folder goes in front.
  // Otherwise folder "skin" and file "main.xml" become "skin\main.xml".
  if (!folder.empty() && !skin.empty() && skin[0] != L'<') {
    if (folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
    skin = folder + skin;
  }
  CDialogBuilder builder;
  CControlUI* root = builder.Create(skin.c_str(), this, &m_pm);
  if (root == nullptr) {
    // A window without its skin would show nothing: creation fails with the reason kept.
    m_sSkinError = builder.GetLastError();
    bHandled = TRUE;
    return -1;
  }
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);

  SIZE size = m_pm.GetInitSize();
  if (size.cx > 0 && size.cy > 0) {
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  }
  InitWindow();
  // InitWindow may have closed the window, hence the test. The message is posted and not sent, so
  // UpdateLayout runs only after WM_CREATE has returned.
  if (::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, kFirstLayoutMessage, 0, 0);
  bHandled = TRUE;
  return 0;
}

// FALSE lets the message go on to m_pm and the default handling, which carries out the close. An
// override can keep the window open by leaving bHandled TRUE.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

// Staying away from the default handling keeps Windows from drawing its own caption over the skin.
// TRUE for wParam 0 allows the deactivation; on activation the result is ignored. A minimised
// window gets the default handling.
LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (::IsIconic(m_hWnd)) {
    bHandled = FALSE;
    return 0;
  }
  return wParam == 0 ? TRUE : FALSE;
}

LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) {
  // The client area is the whole window.
  return 0;
}

LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) { return 0; }

// Tells Windows which part of the frame the mouse is over, so that resizing and dragging work
// without a system frame. Corners are tested before edges, since a corner lies in two of them. In
// a client area 800 wide with a size box of 4, x from 796 counts as the right edge. A maximised
// window has no sizing edges.
LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& /*bHandled*/) {
  // These macros keep the sign; coordinates are negative on a monitor to the left of or above the
  // primary one.
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(m_hWnd, &pt);
  RECT rcClient = {};
  ::GetClientRect(m_hWnd, &rcClient);
  if (!::IsZoomed(m_hWnd)) {
    RECT box = m_pm.GetSizeBox();
    bool left = pt.x < rcClient.left + box.left;
    bool right = pt.x >= rcClient.right - box.right;
    bool top = pt.y < rcClient.top + box.top;
    bool bottom = pt.y >= rcClient.bottom - box.bottom;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  RECT cap = m_pm.GetCaptionRect();
  // The left and right of the caption rectangle are distances from the window's edges, while top
  // and bottom are heights from the top. With {0, 0, 100, 32} and a width of 800, the caption
  // covers x 0 to 699 and y 0 to 31.
  if (pt.x >= rcClient.left + cap.left && pt.x < rcClient.right - cap.right && pt.y >= cap.top &&
      pt.y < cap.bottom) {
    CControlUI* control = m_pm.FindControl(pt);
    // Buttons, options and edits inside the caption stay clickable.
    if (control == nullptr ||
        (control->GetInterface(L"Button") == nullptr && control->GetInterface(L"Edit") == nullptr &&
         control->GetInterface(L"WebBrowser") == nullptr)) {
      return HTCAPTION;
    }
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& /*bHandled*/) {
  auto* info = reinterpret_cast<LPMINMAXINFO>(lParam);
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  // Maximised, the window covers the work area, not the task bar.
  info->ptMaxPosition = {mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
  info->ptMaxSize = {mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
  SIZE mn = m_pm.GetMinInfo();
  SIZE mx = m_pm.GetMaxInfo();
  // Each limit counts only when it is above 0; otherwise the value that Windows put there stays.
  if (mn.cx > 0) info->ptMinTrackSize.x = mn.cx;
  if (mn.cy > 0) info->ptMinTrackSize.y = mn.cy;
  if (mx.cx > 0) info->ptMaxTrackSize.x = mx.cx;
  if (mx.cy > 0) info->ptMaxTrackSize.y = mx.cy;
  return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  SIZE corner = m_pm.GetRoundCorner();
  if (!::IsIconic(m_hWnd) && (corner.cx != 0 || corner.cy != 0)) {
    RECT rc = {};
    ::GetWindowRect(m_hWnd, &rc);
    // One is added to each size because the region leaves out its right and bottom edge: a window
    // 300 wide passes 301.
    detail::GdiObject<HRGN> rgn(
        ::CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1, corner.cx, corner.cy));
    // The window owns the region once it took it.
    if (rgn && ::SetWindowRgn(m_hWnd, rgn.get(), TRUE)) rgn.release();
  }
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Windows uses the low four bits of the command itself, so they are masked off before comparing:
  // 0xF063 still counts as SC_CLOSE, 0xF060.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    bHandled = TRUE;
    SendMessage(WM_CLOSE);
    return 0;
  }
  HWND hwnd = m_hWnd;
  BOOL zoomed = ::IsZoomed(hwnd);
  // The default handling runs here, in the middle, so that the zoom state can be compared before
  // and after. bHandled stays TRUE, which keeps HandleMessage from running it again. The command
  // may destroy the window, so the handle is kept in a local and tested.
  LRESULT lRes = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  if (::IsWindow(hwnd) && zoomed != ::IsZoomed(hwnd)) {
    CControlUI* maxbtn = m_pm.FindControl(L"maxbtn");
    CControlUI* restorebtn = m_pm.FindControl(L"restorebtn");
    if (maxbtn != nullptr) maxbtn->SetVisible(!::IsZoomed(hwnd));
    if (restorebtn != nullptr) restorebtn->SetVisible(::IsZoomed(hwnd) != FALSE);
  }
  return lRes;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  BOOL bHandled = FALSE;
  LRESULT lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  // From here a message counts as handled unless its handler says otherwise: handlers that only
  // look on must set bHandled to FALSE, and so does the default case.
  bHandled = TRUE;
  switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
    case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
    case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case kFirstLayoutMessage:
      m_pm.UpdateLayout();
      lRes = 0;
      break;
    default: bHandled = FALSE; break;
  }
  if (bHandled) return lRes;
  // The handle is copied because a control may close the window while m_pm handles the message.
  // The default handling must not run for a window that is gone.
  HWND hwnd = m_hWnd;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  if (!::IsWindow(hwnd)) return 0;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
