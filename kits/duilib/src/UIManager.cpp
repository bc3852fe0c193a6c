/*
 * Runs one window's tree of controls: MessageHandler takes window messages, offers them to the
 * message filters, and turns mouse and keyboard input into events for the hovered, pressed or
 * focused control. Layout and drawing are put off until painting, when UpdateLayout runs before
 * DrawTree. Notifications travel the other way, to the registered notifiers, either at once or
 * through a queue that a posted message empties. Key messages are seen earlier, in
 * TranslateMessage, by managers that Init has listed. Handlers may destroy controls or the whole
 * window, so control pointers are cleared through ForgetControl and the window is checked again
 * after many callbacks.
 */
#include "duilib/UIManager.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "duilib/UIControl.h"
#include "duilib/UILog.h"
#include "duilib/UIResourceManager.h"
#include "UIRender.h"
#include "UIShadow.h"
#include "UIUtils.h"

namespace DuiLib {

namespace {

HINSTANCE g_hInstance = nullptr;
// Shared by the managers of all windows; while it is null, tooltips are drawn by the system
// control alone.
PFN_CREATE_USER_TOOLTIP g_userTooltipFactory = nullptr;
// Managers of the UI thread's windows, for TranslateMessage.
std::vector<CPaintManagerUI*> g_managers;

// Asynchronous notifications travel to the window as this posted message.
const UINT kAsyncNotifyMessage = WM_APP + 0x3F01;

// The name is compared exactly, so case matters here, unlike for window attributes, whose names
// are lowered first.
CControlUI* CALLBACK FindByName(CControlUI* control, LPVOID data) {
  const auto* name = static_cast<LPCTSTR>(data);
  return control->GetName() == name ? control : nullptr;
}

// Accepts any control it is offered: the choice by position is left to the UIFIND_HITTEST flag of
// the search.
CControlUI* CALLBACK FindByPoint(CControlUI* control, LPVOID /*data*/) { return control; }

struct ReapData {
  CPaintManagerUI* manager;
};

// Returns null for each control, so the search never counts one as found and goes on through the
// tree.
CControlUI* CALLBACK ReapOne(CControlUI* control, LPVOID data) {
  static_cast<ReapData*>(data)->manager->ForgetControl(control);
  return nullptr;
}

// The result points into text, so the string must outlive every use of the structure. The whole
// window is registered as a single tool, identified by hwnd and uId, and the tracking flags leave
// showing and placing the tooltip to ShowToolTip.
TOOLINFOW MakeToolInfo(HWND hwnd, const RECT& rc, std::wstring& text) {
  TOOLINFOW ti = {};
  // The size of the comctl32 5 structure: without a manifest Windows loads that version.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  ti.hwnd = hwnd;
  ti.uId = reinterpret_cast<UINT_PTR>(hwnd);
  ti.hinst = g_hInstance;
  ti.lpszText = text.empty() ? const_cast<LPWSTR>(L"") : &text[0];
  ti.rect = rc;
  return ti;
}

// Hides the tracking tooltip of the window hwnd.
void HideTrackingToolTip(HWND tooltip, HWND hwnd) {
  TOOLINFOW ti = {};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  // These two fields identify the tool and must match what MakeToolInfo filled in, or the tooltip
  // control would not find it.
  ti.hwnd = hwnd;
  ti.uId = reinterpret_cast<UINT_PTR>(hwnd);
  ::SendMessageW(tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
}

// The manager's lists of filters and accelerators: no null entry; false when there was nothing to
// add or remove.
template <typename Listener>
bool AddListener(std::vector<Listener*>& list, Listener* listener) {
  if (listener == nullptr) return false;
  // Duplicates are kept, unlike in AddNotifier: RemoveListener erases one entry per call, so a
  // listener added twice must be removed twice.
  list.push_back(listener);
  return true;
}

template <typename Listener>
bool RemoveListener(std::vector<Listener*>& list, Listener* listener) {
  auto it = std::find(list.begin(), list.end(), listener);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() = default;

// The root and the control pointers are cleared before the tree is deleted, so whatever the
// controls' destructors call back into finds no root, focus or hover instead of half-destroyed
// controls.
CPaintManagerUI::~CPaintManagerUI() {
  m_shadow.reset();
  DestroyToolTips();
  g_managers.erase(std::remove(g_managers.begin(), g_managers.end(), this), g_managers.end());
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  m_pFocus = m_pEventHover = m_pEventClick = nullptr;
  delete root;
}

void CPaintManagerUI::Init(HWND hWnd) {
  m_hWndPaint = hWnd;
  // Init may run more than once; a second entry would make TranslateMessage offer each key to the
  // same filters twice.
  if (std::find(g_managers.begin(), g_managers.end(), this) == g_managers.end()) {
    g_managers.push_back(this);
  }
  CRenderEngine::EnsureGdiplus();
}

HINSTANCE CPaintManagerUI::GetInstance() {
  return g_hInstance != nullptr ? g_hInstance : ::GetModuleHandleW(nullptr);
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) { g_hInstance = hInst; }

// Returns the folder with its trailing separator, or an empty string when the path has none. For
// C:\app\demo.exe the last separator is at index 6, so the first 7 characters, C:\app\, are kept.
std::wstring CPaintManagerUI::GetInstancePath() {
  wchar_t path[MAX_PATH * 2] = {};
  DWORD n = ::GetModuleFileNameW(GetInstance(), path, static_cast<DWORD>(sizeof(path) / sizeof(path[0])));
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
  CResourceManager::GetInstance().SetResourcePath(pStrPath ? pStrPath : L"");
}

std::wstring CPaintManagerUI::GetResourcePath() { return CResourceManager::GetInstance().GetResourcePath(); }

HWND CPaintManagerUI::GetShadowWindow() const { return m_shadow ? m_shadow->GetHWND() : nullptr; }

void CPaintManagerUI::SetUserToolTipFactory(PFN_CREATE_USER_TOOLTIP pfn) { g_userTooltipFactory = pfn; }

void CPaintManagerUI::MessageLoop() {
  MSG msg = {};
  // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

// True means the key was consumed, and MessageLoop then neither translates nor dispatches it.
// Accelerators are asked before the pre-message filters of the same manager.
bool CPaintManagerUI::TranslateMessage(const LPMSG pMsg) {
  if (pMsg == nullptr || pMsg->hwnd == nullptr) return false;
  if (pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return false;
  // The copy keeps the iteration valid when a filter opens a window whose Init adds to g_managers.
  std::vector<CPaintManagerUI*> managers = g_managers;
  // The filters run in the message loop, outside any window procedure: one that throws has not
  // handled the key, which then goes its normal way.
  try {
    for (CPaintManagerUI* manager : managers) {
      HWND paint = manager->GetPaintWindow();
      // Keys typed into a native child window carry the child's handle, so the parent's manager
      // has to accept those too.
      if (paint != pMsg->hwnd && !::IsChild(paint, pMsg->hwnd)) continue;
      for (ITranslateAccelerator* accel : manager->m_translateAccelerators) {
        if (accel->TranslateAccelerator(pMsg) == S_OK) return true;
      }
      LRESULT lRes = 0;
      if (manager->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes)) return true;
    }
  } catch (...) {
    detail::LogCaughtException(L"the message loop's filters");
  }
  return false;
}

// Only empties the list; the managers are not deleted, but TranslateMessage no longer reaches
// their filters.
void CPaintManagerUI::Term() { g_managers.clear(); }

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = {cx, cy};
  // The window is resized only while no root is attached; after that the size is merely recorded.
  if (m_pRoot == nullptr && m_hWndPaint != nullptr) {
    ::SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  }
}

void CPaintManagerUI::SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName == nullptr) return;
  // Lowering the name here and in GetWindowAttribute makes lookups ignore case. A null value is
  // stored as an empty one, which a reader cannot tell from a missing attribute.
  m_windowAttributes[detail::ToLower(pstrName)] = pstrValue ? pstrValue : L"";
}

std::wstring CPaintManagerUI::GetWindowAttribute(LPCTSTR pstrName) const {
  if (pstrName == nullptr) return std::wstring();
  auto it = m_windowAttributes.find(detail::ToLower(pstrName));
  return it == m_windowAttributes.end() ? std::wstring() : it->second;
}

namespace {
HFONT MakeFont(LPCTSTR name, int size, bool bold, bool underline, bool italic) {
  // A negative height asks GDI for a character height instead of a cell height. Taking the
  // absolute value first makes the sign of size irrelevant: 12 and -12 both become -12.
  return ::CreateFontW(-std::abs(size), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic ? TRUE : FALSE,
                       underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       name != nullptr && *name != 0 ? name : L"Tahoma");
}
}  // namespace

// The font is created before the map is touched, so a failure leaves an earlier font of this id in
// place. On success that earlier handle is replaced, so callers should ask GetFont again and not
// hold on to the old one.
HFONT CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                               bool bItalic) {
  HFONT font = MakeFont(pStrFontName, nSize, bBold, bUnderline, bItalic);
  if (font == nullptr) return nullptr;
  TFontInfo& info = m_fonts[id];
  info.hFont.reset(font);
  info.sFontName = pStrFontName ? pStrFontName : L"";
  info.iSize = nSize;
  info.bBold = bBold;
  info.bUnderline = bUnderline;
  info.bItalic = bItalic;
  return font;
}

void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                                     bool bItalic) {
  HFONT font = MakeFont(pStrFontName, nSize, bBold, bUnderline, bItalic);
  if (font == nullptr) return;
  m_defaultFont.hFont.reset(font);
  m_defaultFont.sFontName = pStrFontName ? pStrFontName : L"";
  m_defaultFont.iSize = nSize;
  m_defaultFont.bBold = bBold;
  m_defaultFont.bUnderline = bUnderline;
  m_defaultFont.bItalic = bItalic;
}

// An unknown id falls back to the default font, which is created on first need as Tahoma 12 unless
// SetDefaultFont has already supplied one.
HFONT CPaintManagerUI::GetFont(int id) {
  auto it = m_fonts.find(id);
  if (it != m_fonts.end() && it->second.hFont) return it->second.hFont.get();
  if (!m_defaultFont.hFont) SetDefaultFont(L"Tahoma", 12, false, false, false);
  return m_defaultFont.hFont.get();
}

const TFontInfo* CPaintManagerUI::GetFontInfo(int id) {
  auto it = m_fonts.find(id);
  if (it != m_fonts.end()) return &it->second;
  // Called for its side effect: with no font registered under -1, it creates the default font if
  // there is none yet.
  GetFont(-1);
  return &m_defaultFont;
}

// The manager keeps ownership. The pointer stays good until the image is removed or AddImage
// replaces the one of that name.
const TImageInfo* CPaintManagerUI::GetImage(const std::wstring& name) {
  if (name.empty()) return nullptr;
  auto it = m_images.find(name);
  // May be null for a name that failed to load before; RemoveImage or RemoveAllImages makes the
  // next call try the file again.
  if (it != m_images.end()) return it->second.get();
  std::string bytes;
  std::unique_ptr<TImageInfo> image;
  if (CResourceManager::GetInstance().ReadFile(name, bytes)) image = CRenderEngine::LoadImageBytes(bytes, m_imagePixelLimit);
  // A missing image is remembered too, so painting does not read the disk again and again.
  const TImageInfo* result = image.get();
  // The raw pointer had to be taken before this move, which leaves image empty.
  m_images[name] = std::move(image);
  return result;
}

bool CPaintManagerUI::GetImageSize(const std::wstring& name, SIZE& size) {
  const TImageInfo* image = GetImage(name);
  if (image == nullptr) return false;
  size = {image->width, image->height};
  return true;
}

void CPaintManagerUI::RemoveAllImages() { m_images.clear(); }

bool CPaintManagerUI::AddImage(const std::wstring& name, CDecodedImage image) {
  if (name.empty() || !image.IsImage()) return false;
  // Replaces whatever the name held, including a remembered failed load, so a picture supplied
  // here is used from the next GetImage on.
  m_images[name] = std::move(image.m_image);
  return true;
}

void CPaintManagerUI::RemoveImage(const std::wstring& name) { m_images.erase(name); }

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList) {
  if (pStrControlName == nullptr) return;
  // A second call for the same control name replaces the earlier list; the two are not merged.
  m_defaultAttrs[detail::ToLower(pStrControlName)] = pStrControlAttrList ? pStrControlAttrList : L"";
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
  if (pStrControlName == nullptr) return std::wstring();
  auto it = m_defaultAttrs.find(detail::ToLower(pStrControlName));
  return it == m_defaultAttrs.end() ? std::wstring() : it->second;
}

// Takes ownership of pControl: the previous root is deleted here, and the last one in the
// destructor. Passing the current root again keeps it, but forces a new layout and another
// windowinit notification.
bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  if (pControl == nullptr) return false;
  // Done while the old tree still exists, because the control losing focus is sent an event and a
  // notification.
  SetFocus(nullptr);
  m_pEventHover = m_pEventClick = nullptr;
  if (m_pRoot != nullptr && m_pRoot != pControl) {
    CControlUI* old = m_pRoot;
    // Cleared before the delete so that searches started from the old controls' destructors find
    // nothing.
    m_pRoot = nullptr;
    delete old;
  }
  m_pRoot = pControl;
  m_bUpdateNeeded = true;
  m_bFirstLayout = true;
  return InitControls(pControl);
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (pControl == nullptr) return false;
  // Without an explicit parent the control keeps the one it already has.
  pControl->SetManager(this, pParent != nullptr ? pParent : pControl->GetParent(), true);
  return true;
}

// Clears the manager's pointers to pControl and to the controls below it. It walks the tree to do
// so, and therefore has to run while that subtree is still intact.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
  if (pControl == nullptr) return;
  ReapData data{this};
  pControl->FindControl(&ReapOne, &data, UIFIND_ALL);
}

void CPaintManagerUI::ForgetControl(CControlUI* pControl) {
  if (pControl == nullptr) return;
  if (m_pFocus == pControl) m_pFocus = nullptr;
  if (m_pEventHover == pControl) m_pEventHover = nullptr;
  if (m_pEventClick == pControl) m_pEventClick = nullptr;
  // Queued notifications are kept and still delivered, only without a sender, so notifiers must be
  // ready for a null pSender.
  for (TNotifyUI& msg : m_asyncNotify) {
    if (msg.pSender == pControl) msg.pSender = nullptr;
  }
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (m_pRoot == nullptr) return nullptr;
  // Takes client coordinates. Hidden controls are left out, and where controls overlap the topmost
  // is tried first.
  return m_pRoot->FindControl(&FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
  if (m_pRoot == nullptr || pstrName == nullptr || *pstrName == 0) return nullptr;
  return m_pRoot->FindControl(&FindByName, const_cast<LPTSTR>(pstrName), UIFIND_ALL);
}

void CPaintManagerUI::SetFocus(CControlUI* pControl) {
  if (pControl == m_pFocus) return;
  // Windows sends key messages to the window that holds the native focus, so a focused control is
  // of use only if this window has it.
  if (pControl != nullptr && m_hWndPaint != nullptr && ::GetFocus() != m_hWndPaint) {
    ::SetFocus(m_hWndPaint);
  }
  CControlUI* old = m_pFocus;
  // No control has the focus while the old one handles its loss, so a nested SetFocus call cannot
  // send it a second killfocus. The event's pSender is the control about to gain the focus, or
  // null.
  m_pFocus = nullptr;
  if (old != nullptr) {
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = ::GetTickCount();
    old->Event(event);
    SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
  }
  // A hidden or disabled control, or one of another manager, gets no focus; the old control has
  // lost it all the same, so the window ends up with none.
  if (pControl != nullptr && pControl->GetManager() == this && pControl->IsVisible() &&
      pControl->IsEnabled()) {
    m_pFocus = pControl;
    TEventUI event;
    event.Type = UIEVENT_SETFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = ::GetTickCount();
    pControl->Event(event);
    SendNotify(pControl, DUI_MSGTYPE_SETFOCUS);
  }
}

void CPaintManagerUI::Invalidate() {
  // FALSE skips erasing the background, since painting copies a finished picture over the area.
  if (m_hWndPaint != nullptr) ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(const RECT& rcItem) {
  if (m_hWndPaint != nullptr) ::InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

void CPaintManagerUI::UpdateLayout() {
  if (m_pRoot == nullptr || m_hWndPaint == nullptr) return;
  if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded() || m_bFirstLayout) {
    RECT rcClient = {};
    ::GetClientRect(m_hWndPaint, &rcClient);
    // Reset before the layout runs, so that a request raised during it is kept for the next call.
    m_bUpdateNeeded = false;
    // A minimized window has an empty client area; the controls keep their positions, though the
    // first windowinit is still sent.
    if (rcClient.right > rcClient.left && rcClient.bottom > rcClient.top) {
      m_pRoot->SetLayoutPos(rcClient, false);
    }
  }
  if (m_bFirstLayout) {
    // Cleared before the notification, because a handler that leads back into UpdateLayout would
    // otherwise send windowinit again.
    m_bFirstLayout = false;
    SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT);
  }
}

void CPaintManagerUI::DrawTree(HDC hDC, const RECT& rcPaint) {
  if (m_pRoot != nullptr) m_pRoot->DoPaint(hDC, rcPaint);
}

void CPaintManagerUI::PaintTo(HDC hDC) {
  // UpdateLayout may send windowinit, whose handler can destroy the window and this manager, so
  // the check after it uses a local copy of the handle.
  HWND hwnd = m_hWndPaint;
  UpdateLayout();
  if (!::IsWindow(hwnd)) return;
  RECT rcClient = {};
  ::GetClientRect(m_hWndPaint, &rcClient);
  int w = rcClient.right - rcClient.left;
  int h = rcClient.bottom - rcClient.top;
  if (w <= 0 || h <= 0) return;
  detail::MemoryDC memDC(hDC);
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = w;
  // The negative height makes the bitmap top-down, with the first row in memory at the top of the
  // picture.
  bmi.bmiHeader.biHeight = -h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  detail::GdiObject<HBITMAP> dib(::CreateDIBSection(hDC, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!memDC || !dib) return;
  // Locals are destroyed in reverse order, so this one must come after the bitmap and the memory
  // DC it refers to.
  detail::SelectedObject selected(memDC.get(), dib.get());
  DrawTree(memDC.get(), rcClient);
  ::BitBlt(hDC, 0, 0, w, h, memDC.get(), 0, 0, SRCCOPY);
}

bool CPaintManagerUI::AddNotifier(INotifyUI* pControl) {
  if (pControl == nullptr) return false;
  // Refusing duplicates makes sure that a notifier hears of each notification once.
  if (std::find(m_notifiers.begin(), m_notifiers.end(), pControl) != m_notifiers.end()) return false;
  m_notifiers.push_back(pControl);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pControl) {
  auto it = std::find(m_notifiers.begin(), m_notifiers.end(), pControl);
  if (it == m_notifiers.end()) return false;
  m_notifiers.erase(it);
  return true;
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage ? pstrMessage : L"";
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
  // Time and mouse position are taken when the notification is raised, so an asynchronous one
  // reports that moment and not its later delivery.
  Msg.dwTimestamp = ::GetTickCount();
  POINT pt = {};
  ::GetCursorPos(&pt);
  if (m_hWndPaint != nullptr) ::ScreenToClient(m_hWndPaint, &pt);
  Msg.ptMouse = pt;
  if (bAsync) {
    // One message is posted per entry, but the first to arrive delivers the whole queue. After
    // three quick calls, the first message hands out all three entries and the other two find the
    // queue empty.
    m_asyncNotify.push_back(Msg);
    if (m_hWndPaint != nullptr) ::PostMessageW(m_hWndPaint, kAsyncNotifyMessage, 0, 0);
    return;
  }
  // A notifier may destroy the window (and with it this manager): stop as soon as it is gone.
  HWND hwnd = m_hWndPaint;
  // A copy, so a notifier can add or remove notifiers while it is being called; the change counts
  // from the next notification.
  std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* notifier : notifiers) {
    notifier->Notify(Msg);
    if (hwnd != nullptr && !::IsWindow(hwnd)) return;
  }
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
  // TranslateMessage hands these filters key messages only, before they are dispatched.
  return AddListener(m_preMessageFilters, pFilter);
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
  return RemoveListener(m_preMessageFilters, pFilter);
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
  // Unlike the pre-message filters, these see each message that reaches MessageHandler, and can
  // keep it from the built-in handling.
  return AddListener(m_messageFilters, pFilter);
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
  return RemoveListener(m_messageFilters, pFilter);
}

bool CPaintManagerUI::AddTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator) {
  return AddListener(m_translateAccelerators, pTranslateAccelerator);
}

bool CPaintManagerUI::RemoveTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator) {
  return RemoveListener(m_translateAccelerators, pTranslateAccelerator);
}

// The first filter that reports the message as handled ends the round; lRes is left untouched when
// none does.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  std::vector<IMessageFilterUI*> filters = m_preMessageFilters;
  for (IMessageFilterUI* filter : filters) {
    bool handled = false;
    LRESULT r = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  return false;
}

// The old control is told of the mouse leaving before the new one hears of it entering. A null
// pControl means that nothing is under the mouse.
void CPaintManagerUI::SetHot(CControlUI* pControl, POINT pt) {
  if (pControl == m_pEventHover) return;
  TEventUI event;
  event.ptMouse = pt;
  event.dwTimestamp = ::GetTickCount();
  if (m_pEventHover != nullptr) {
    event.Type = UIEVENT_MOUSELEAVE;
    event.pSender = m_pEventHover;
    CControlUI* old = m_pEventHover;
    m_pEventHover = nullptr;
    old->Event(event);
    // The tooltip belongs to the control just left. ShowToolTip does not update one that is still
    // visible, so without this the next control would show the old text.
    if (m_hwndTooltip != nullptr) HideTrackingToolTip(m_hwndTooltip, m_hWndPaint);
  }
  // Set before the enter event, so that ForgetControl can clear it if the handler destroys the
  // control.
  m_pEventHover = pControl;
  if (pControl != nullptr) {
    event.Type = UIEVENT_MOUSEENTER;
    event.pSender = pControl;
    pControl->Event(event);
  }
}

void CPaintManagerUI::MouseHover(POINT pt) {
  CControlUI* control = FindControl(pt);
  if (control == nullptr) return;
  // Controls can move under a resting mouse, with no WM_MOUSEMOVE to update the hovered one.
  if (control != m_pEventHover) SetHot(control, pt);
  TEventUI event;
  event.Type = UIEVENT_MOUSEHOVER;
  event.pSender = control;
  event.ptMouse = pt;
  event.dwTimestamp = ::GetTickCount();
  control->Event(event);
  // Comes after the event, so a tooltip text set by the hover handler is the one shown.
  ShowToolTip(control, pt);
}

void CPaintManagerUI::ShowToolTip(CControlUI* pHover, POINT pt) {
  if (pHover == nullptr || m_hWndPaint == nullptr) return;
  std::wstring tip = pHover->GetToolTip();
  if (tip.empty()) return;
  RECT rc = pHover->GetPos();
  TOOLINFOW ti = MakeToolInfo(m_hWndPaint, rc, tip);
  // One native tooltip serves the whole window and is created on first need; the IsWindow test
  // catches a handle whose window has since been destroyed.
  if (m_hwndTooltip == nullptr || !::IsWindow(m_hwndTooltip)) {
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    m_hwndTooltip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                      m_hWndPaint, nullptr, GetInstance(), nullptr);
    if (m_hwndTooltip == nullptr) return;
    ::SendMessageW(m_hwndTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  // Another control's skinned tooltip lets go of the native window; this control's tooltip is
  // then drawn by the system until the mouse leaves the window.
  if (m_pUserTooltip != nullptr && m_pUserTooltip->GetHWND() != nullptr) m_pUserTooltip->Unsubclass();
  // The factory runs only while no skinned tooltip exists. DestroyToolTips clears that pointer,
  // which allows a new one after the mouse has left the window.
  if (!pHover->GetUserToolTip().empty() && m_pUserTooltip == nullptr && g_userTooltipFactory != nullptr) {
    m_pUserTooltip = g_userTooltipFactory(pHover, m_hwndTooltip, pHover->GetUserToolTip().c_str());
  }
  ::SendMessageW(m_hwndTooltip, TTM_SETMAXTIPWIDTH, 0, pHover->GetToolTipWidth());
  // A tooltip already showing is left as it is, so repeated hovering does not move it.
  if (!::IsWindowVisible(m_hwndTooltip)) {
    ::SendMessageW(m_hwndTooltip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
    // Tracking tooltips are placed in screen coordinates, 20 pixels below the mouse. With the
    // client area starting at (100, 200), the client point (50, 30) gives (150, 250).
    POINT screen = pt;
    ::ClientToScreen(m_hWndPaint, &screen);
    ::SendMessageW(m_hwndTooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y + 20));
    ::SendMessageW(m_hwndTooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  }
}

void CPaintManagerUI::DestroyToolTips() {
  HWND tooltip = m_hwndTooltip;
  CWindowWnd* user = m_pUserTooltip;
  // The members are cleared first because DestroyWindow sends messages before it returns, and code
  // reached from them must not find the dying tooltip. The skinned object is deleted last, so it
  // outlives the native window it was made for.
  m_hwndTooltip = nullptr;
  m_pUserTooltip = nullptr;
  if (tooltip != nullptr && ::IsWindow(tooltip)) ::DestroyWindow(tooltip);
  delete user;
}

void CPaintManagerUI::MouseLeave() {
  // A skinned tooltip is removed together with its native window, so the next control can have its
  // own; a plain one is only hidden and used again.
  if (m_hwndTooltip != nullptr && m_pUserTooltip != nullptr) {
    DestroyToolTips();
  } else if (m_hwndTooltip != nullptr) {
    HideTrackingToolTip(m_hwndTooltip, m_hWndPaint);
  }
  POINT pt = {};
  SetHot(nullptr, pt);
  // Windows cancels tracking once it reports the leave, so the next WM_MOUSEMOVE has to request it
  // anew.
  m_bMouseTracking = false;
}

// True means the message is finished, with lRes as its result where one is set; false leaves it to
// further processing. True is also returned once a handler has destroyed the window, because the
// manager's members may be gone by then.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (m_hWndPaint == nullptr) return false;
  HWND hwnd = m_hWndPaint;
  {
    std::vector<IMessageFilterUI*> filters = m_messageFilters;
    for (IMessageFilterUI* filter : filters) {
      bool handled = false;
      LRESULT r = filter->MessageHandler(uMsg, wParam, lParam, handled);
      if (handled) {
        lRes = r;
        return true;
      }
      if (!::IsWindow(hwnd)) return true;
    }
  }
  switch (uMsg) {
    case kAsyncNotifyMessage: {
      std::vector<TNotifyUI> pending;
      // The queue is emptied before delivery, so notifications queued by a notifier wait for their
      // own posted message and do not lengthen this loop.
      pending.swap(m_asyncNotify);
      std::vector<INotifyUI*> notifiers = m_notifiers;
      for (TNotifyUI& msg : pending) {
        for (INotifyUI* notifier : notifiers) {
          notifier->Notify(msg);
          if (!::IsWindow(hwnd)) return true;
        }
      }
      lRes = 0;
      return true;
    }
    case WM_ERASEBKGND:
      // Claims the background as erased; WM_PAINT covers the area from its buffer, which avoids
      // flicker.
      lRes = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps = {};
      HDC hdc = ::BeginPaint(hwnd, &ps);
      UpdateLayout();
      // The layout may have sent windowinit, and a handler may have closed the window.
      if (::IsWindow(hwnd)) {
        RECT rcClient = {};
        ::GetClientRect(hwnd, &rcClient);
        int w = rcClient.right, h = rcClient.bottom;
        if (w > 0 && h > 0 && hdc != nullptr) {
          // Double buffer: the whole tree is drawn into a bitmap, then copied in one go.
          detail::MemoryDC memDC(hdc);
          detail::GdiObject<HBITMAP> bmp(::CreateCompatibleBitmap(hdc, w, h));
          if (memDC && bmp) {
            detail::SelectedObject selected(memDC.get(), bmp.get());
            // The bitmap spans the whole client area, so controls draw at their usual coordinates,
            // while only the invalid rectangle is handed to the tree and copied back.
            DrawTree(memDC.get(), ps.rcPaint);
            ::BitBlt(hdc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                     ps.rcPaint.bottom - ps.rcPaint.top, memDC.get(), ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
          }
        }
        ::EndPaint(hwnd, &ps);
      }
      lRes = 0;
      return true;
    }
    case WM_SHOWWINDOW:
    case WM_WINDOWPOSCHANGED:
      // The shadow is created only once the window is really visible, and later changes of
      // position just update it.
      if (m_bShowShadow && !m_shadow && ::IsWindowVisible(hwnd)) {
        auto shadow = std::make_unique<CShadowUI>();
        if (shadow->Create(this)) m_shadow = std::move(shadow);
      } else if (m_shadow) {
        m_shadow->Update();
      }
      if (uMsg == WM_SHOWWINDOW && m_shadow && wParam == 0) ::ShowWindow(m_shadow->GetHWND(), SW_HIDE);
      // Default processing must still follow, since that is where Windows derives WM_SIZE from
      // WM_WINDOWPOSCHANGED.
      return false;
    case WM_DESTROY:
      m_shadow.reset();
      return false;
    case WM_PRINTCLIENT:
      PaintTo(reinterpret_cast<HDC>(wParam));
      lRes = 0;
      return true;
    case WM_SIZE:
      if (m_pRoot != nullptr) {
        // Only marks the layout as stale; it is redone at the next paint, so a burst of size
        // changes costs one layout.
        m_bUpdateNeeded = true;
        Invalidate();
      }
      return false;
    case WM_MOUSEMOVE: {
      // The macros keep the sign, which matters when a captured mouse goes past the left or top
      // edge: a low word of 0xFFF6 is read as -10, not 65526.
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE | TME_HOVER, hwnd, HOVER_DEFAULT};
        ::TrackMouseEvent(&tme);
        m_bMouseTracking = true;
      }
      CControlUI* hover = FindControl(pt);
      if (hover != m_pEventHover) {
        SetHot(hover, pt);
        // A new control gets its own hover time (and tooltip).
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE | TME_HOVER, hwnd, HOVER_DEFAULT};
        ::TrackMouseEvent(&tme);
      }
      if (!::IsWindow(hwnd)) return true;
      TEventUI event;
      event.Type = UIEVENT_MOUSEMOVE;
      event.ptMouse = pt;
      event.wParam = wParam;
      event.lParam = lParam;
      event.dwTimestamp = ::GetTickCount();
      // While a button is held, the pressed control receives the moves even when the mouse is over
      // another one, which makes dragging work.
      if (m_pEventClick != nullptr) {
        event.pSender = m_pEventClick;
        m_pEventClick->Event(event);
      } else if (m_pEventHover != nullptr) {
        event.pSender = m_pEventHover;
        m_pEventHover->Event(event);
      }
      return false;
    }
    // Each tracking request yields a single hover message, so another comes only after the hovered
    // control has changed or the mouse has left and returned.
    case WM_MOUSEHOVER: {
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      MouseHover(pt);
      return true;
    }
    case WM_MOUSELEAVE:
      MouseLeave();
      return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ::SetFocus(hwnd);
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      CControlUI* control = FindControl(pt);
      if (control == nullptr || control->GetManager() != this) return false;
      // Stored before the focus changes: if a focus handler destroys the control, ForgetControl
      // clears this pointer and the test below stops before the control is used.
      m_pEventClick = control;
      // Clicking any other kind of control leaves the focus where it was.
      if ((control->GetControlFlags() & UIFLAG_TABSTOP) != 0 || control->GetInterface(L"Edit") != nullptr) {
        SetFocus(control);
      }
      if (!::IsWindow(hwnd) || m_pEventClick == nullptr) return true;
      ::SetCapture(hwnd);
      // With the capture held, the button-up message arrives even if the mouse is released outside
      // the window.
      m_bMouseCapture = true;
      TEventUI event;
      event.Type = uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK;
      event.pSender = control;
      event.ptMouse = pt;
      event.wParam = wParam;
      event.lParam = lParam;
      event.wKeyState = static_cast<WORD>(wParam);
      event.dwTimestamp = ::GetTickCount();
      control->Event(event);
      return false;
    }
    case WM_LBUTTONUP: {
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (m_bMouseCapture) {
        m_bMouseCapture = false;
        ::ReleaseCapture();
      }
      CControlUI* control = m_pEventClick;
      // Cleared before the event, so a handler that opens a nested message loop does not leave the
      // control pressed. The event goes to the control that was pressed, wherever the mouse is
      // now; ptMouse tells where.
      m_pEventClick = nullptr;
      if (control == nullptr) return false;
      TEventUI event;
      event.Type = UIEVENT_BUTTONUP;
      event.pSender = control;
      event.ptMouse = pt;
      event.wParam = wParam;
      event.lParam = lParam;
      event.dwTimestamp = ::GetTickCount();
      control->Event(event);
      return ::IsWindow(hwnd) ? false : true;
    }
    case WM_CAPTURECHANGED:
      m_bMouseCapture = false;
      return false;
    case WM_SETCURSOR: {
      // Outside the client area the default cursors, such as the sizing arrows on the border, stay
      // in charge.
      if (LOWORD(lParam) != HTCLIENT) return false;
      POINT pt = {};
      ::GetCursorPos(&pt);
      ::ScreenToClient(hwnd, &pt);
      CControlUI* control = FindControl(pt);
      if (control == nullptr || (control->GetControlFlags() & UIFLAG_SETCURSOR) == 0) return false;
      TEventUI event;
      event.Type = UIEVENT_SETCURSOR;
      event.pSender = control;
      event.ptMouse = pt;
      event.dwTimestamp = ::GetTickCount();
      control->Event(event);
      // TRUE stops further processing, which would put the window class's cursor back.
      lRes = TRUE;
      return true;
    }
    case WM_KEYDOWN:
    case WM_CHAR: {
      if (m_pFocus == nullptr) return false;
      TEventUI event;
      event.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_CHAR;
      event.pSender = m_pFocus;
      // Holds a virtual key code for WM_KEYDOWN, but a UTF-16 character for WM_CHAR.
      event.chKey = static_cast<wchar_t>(wParam);
      event.wParam = wParam;
      event.lParam = lParam;
      event.dwTimestamp = ::GetTickCount();
      m_pFocus->Event(event);
      return false;
    }
    case WM_KILLFOCUS:
      // Losing the keyboard leaves no half-pressed button behind.
      if (m_bMouseCapture) {
        m_bMouseCapture = false;
        ::ReleaseCapture();
      }
      return false;
    default:
      break;
  }
  return false;
}

}  // namespace DuiLib
