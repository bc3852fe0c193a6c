/*
 * Implements the base control of a skinned window: parsers that turn attribute text into
 * rectangles, sizes, colours and flags, and the control's own state, layout, events and painting.
 * Attributes enter through SetAttribute, singly or from a list, and end in setters; those that
 * change the look ask for a repaint and those that change the layout ask the parent for a new one.
 * Such requests reach the window through the paint manager, so without a manager they stay inside
 * the control tree. The rectangle stored by SetPos, or by SetLayoutPos for a layout pass, is what
 * hit tests and DoPaint use later.
 */
#include "duilib/UIControl.h"

#include <cwchar>
#include <cwctype>

#include "duilib/UIManager.h"
#include "duilib/UIResourceManager.h"
#include "UIRender.h"
#include "UIUtils.h"

namespace DuiLib {

// Reads four comma-separated numbers: "1, 2 ,3,4" gives {1, 2, 3, 4}, as wcstoll skips blanks
// before a number and the inner loop skips those after it. rc is written only once all four are
// read, so a failed call leaves the caller's rectangle alone. Text after the fourth number is
// ignored.
bool ParseRect(LPCTSTR value, RECT& rc) {
  if (value == nullptr) return false;
  LONG parts[4] = {0, 0, 0, 0};
  const wchar_t* p = value;
  for (int i = 0; i < 4; ++i) {
    wchar_t* end = nullptr;
    parts[i] = ClampLayoutNumber(std::wcstoll(p, &end, 10));
    // wcstoll leaves end at p when it finds no digits; without this test an empty field, as in
    // "1,,3,4", would pass as 0.
    if (end == p) return false;
    p = end;
    while (*p == L' ') ++p;
    if (i < 3) {
      if (*p != L',') return false;
      ++p;
    }
  }
  rc = {parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// Less lenient with blanks than ParseRect: the comma must follow the first number directly, so
// "800, 600" parses and "800 ,600" does not. sz is untouched on failure.
bool ParseSize(LPCTSTR value, SIZE& sz) {
  if (value == nullptr) return false;
  wchar_t* end = nullptr;
  LONG cx = ClampLayoutNumber(std::wcstoll(value, &end, 10));
  if (end == value || *end != L',') return false;
  const wchar_t* p = end + 1;
  LONG cy = ClampLayoutNumber(std::wcstoll(p, &end, 10));
  if (end == p) return false;
  sz = {cx, cy};
  return true;
}

// Text that does not start with a number converts to 0 and "12px" to 12, so the caller cannot tell
// a bad value from a real 0.
int ParseLayoutInt(LPCTSTR value) {
  if (value == nullptr) return 0;
  return ClampLayoutNumber(std::wcstoll(value, nullptr, 10));
}

// Reads hexadecimal digits after an optional "#" or "0x". The length is taken after the prefix:
// "#FF8000" has six digits and becomes 0xFFFF8000, while "#80FF8000" has eight and keeps its own
// alpha of 0x80. Null gives 0.
DWORD ParseColor(LPCTSTR value) {
  if (value == nullptr) return 0;
  while (*value == L' ') ++value;
  if (*value == L'#') ++value;
  else if (value[0] == L'0' && (value[1] == L'x' || value[1] == L'X')) value += 2;
  size_t len = std::wcslen(value);
  DWORD color = static_cast<DWORD>(std::wcstoul(value, nullptr, 16));
  // "#RRGGBB" is an opaque colour.
  if (len == 6) color |= 0xFF000000;
  return color;
}

// Anything that is not one of the two accepted words counts as false, so "yes", an empty value and
// null all switch a flag off.
bool ParseBool(LPCTSTR value) {
  return value != nullptr && (detail::EqualNoCase(value, L"true") || std::wcscmp(value, L"1") == 0);
}

CControlUI::CControlUI() = default;

// The manager is called here, so it must still be alive when an attached control is deleted, or
// the control must first be detached with a null manager.
CControlUI::~CControlUI() {
  if (m_pManager != nullptr) m_pManager->ForgetControl(this);
}

std::wstring CControlUI::GetName() const { return m_sName; }
void CControlUI::SetName(LPCTSTR pstrName) { m_sName = pstrName ? pstrName : L""; }
LPCTSTR CControlUI::GetClass() const { return L"ControlUI"; }

// The pointer comes back untyped, so the caller must cast it to exactly the type that belongs to
// the name. Subclasses answer their own names and pass the rest to their base, as CEditUI does.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"Control")) return this;
  return nullptr;
}

UINT CControlUI::GetControlFlags() const { return 0; }
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }
CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }

// Both pointers are stored before Init, so initialisation can already use them. A root control,
// which has no parent, is not initialised here even when bInit is set.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  m_pManager = pManager;
  m_pParent = pParent;
  if (bInit && m_pParent != nullptr) Init();
}

CControlUI* CControlUI::GetParent() const { return m_pParent; }

std::wstring CControlUI::GetText() const {
  // While m_bTextIsId is set, m_sText holds a resource id and the text is looked up anew on each
  // call.
  if (m_bTextIsId) return CResourceManager::GetInstance().GetText(m_sText);
  return m_sText;
}

void CControlUI::SetText(LPCTSTR pstrText) {
  std::wstring text = pstrText ? pstrText : L"";
  // The shortcut holds for literal text only. If m_sText is an id, a string with the same
  // characters must still be stored, because it now stands for itself and no longer for a lookup.
  if (!m_bTextIsId && text == m_sText) return;
  m_sText = text;
  m_bTextIsId = false;
  Invalidate();
}

void CControlUI::SetTextId(LPCTSTR pstrId) {
  m_sText = pstrId ? pstrId : L"";
  // An empty id clears the flag, so the control has plain empty text instead of looking up an id
  // that is not there.
  m_bTextIsId = !m_sText.empty();
  Invalidate();
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
  if (m_dwBackColor == dwBackColor) return;
  m_dwBackColor = dwBackColor;
  Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR pStrImage) {
  std::wstring image = pStrImage ? pStrImage : L"";
  if (m_sBkImage == image) return;
  m_sBkImage = image;
  Invalidate();
}

void CControlUI::SetBorderColor(DWORD dwBorderColor) {
  m_dwBorderColor = dwBorderColor;
  Invalidate();
}

void CControlUI::SetBorderSize(int nSize) {
  m_nBorderSize = nSize;
  Invalidate();
}

const RECT& CControlUI::GetPos() const { return m_rcItem; }

// Raises m_bSetPos around the move so that SetPos can tell a layout pass from a move by code.
// Without it, laying out a floating control would overwrite the offset, size and shares that were
// set for it.
void CControlUI::SetLayoutPos(RECT rc, bool bNeedInvalidate) {
  m_bSetPos = true;
  SetPos(rc, bNeedInvalidate);
  m_bSetPos = false;
}

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // An inverted rectangle collapses onto its left or top edge: {10, 0, 4, 20} becomes {10, 0, 10,
  // 20}, so the stored size is not negative.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  // Marks the old rectangle, while the call at the end marks the new one. Dropping either would
  // leave a stale picture behind or the new place unpainted.
  if (bNeedInvalidate) Invalidate();
  if (m_bFloat && !m_bSetPos && m_pParent != nullptr) {
    // Moved by code: remember the place relative to the parent, so a relayout keeps it.
    const RECT& parent = m_pParent->GetPos();
    // With the parent at 100,50 and rc {130, 70, 230, 110}, this stores the offset 30,20 and,
    // below, the size 100 x 40.
    m_cXY = {rc.left - parent.left, rc.top - parent.top};
    m_cxyFixed = {rc.right - rc.left, rc.bottom - rc.top};
    // The place is now given in pixels, so the shares set by SetFloatPercent are reset.
    m_piFloatPercent = TPercentInfo();
  }
  m_rcItem = rc;
  // Receiving a position answers the request that NeedUpdate recorded.
  m_bUpdateNeeded = false;
  if (bNeedInvalidate) Invalidate();
}

int CControlUI::GetWidth() const { return m_rcItem.right - m_rcItem.left; }
int CControlUI::GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
int CControlUI::GetX() const { return m_rcItem.left; }
int CControlUI::GetY() const { return m_rcItem.top; }
RECT CControlUI::GetPadding() const { return m_rcPadding; }
void CControlUI::SetPadding(RECT rcPadding) {
  m_rcPadding = rcPadding;
  NeedParentUpdate();
}
SIZE CControlUI::GetFixedXY() const { return m_cXY; }
void CControlUI::SetFixedXY(SIZE szXY) {
  m_cXY = szXY;
  NeedParentUpdate();
}
int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }
void CControlUI::SetFixedWidth(int cx) {
  // A negative size is ignored and the old one stays; the setters for the height and for the
  // minimum and maximum sizes keep the same rule.
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }
void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}
int CControlUI::GetMinWidth() const { return m_cxyMin.cx; }
void CControlUI::SetMinWidth(int cx) {
  if (cx < 0) return;
  m_cxyMin.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetMaxWidth() const { return m_cxyMax.cx; }
void CControlUI::SetMaxWidth(int cx) {
  if (cx < 0) return;
  m_cxyMax.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetMinHeight() const { return m_cxyMin.cy; }
void CControlUI::SetMinHeight(int cy) {
  if (cy < 0) return;
  m_cxyMin.cy = cy;
  NeedParentUpdate();
}
int CControlUI::GetMaxHeight() const { return m_cxyMax.cy; }
void CControlUI::SetMaxHeight(int cy) {
  if (cy < 0) return;
  m_cxyMax.cy = cy;
  NeedParentUpdate();
}
bool CControlUI::IsFloat() const { return m_bFloat; }
void CControlUI::SetFloat(bool bFloat) {
  if (m_bFloat == bFloat) return;
  m_bFloat = bFloat;
  NeedParentUpdate();
}
TPercentInfo CControlUI::GetFloatPercent() const { return m_piFloatPercent; }
void CControlUI::SetFloatPercent(TPercentInfo piFloatPercent) {
  // Shares from a skin or from code ("nan", "inf", a progress past 100 %) stay inside the parent.
  piFloatPercent = {ClampShare(piFloatPercent.left), ClampShare(piFloatPercent.top), ClampShare(piFloatPercent.right),
                    ClampShare(piFloatPercent.bottom)};
  m_piFloatPercent = piFloatPercent;
  // Setting shares makes the control float without a call to SetFloat. The layout request is made
  // even if it floated before, since the shares themselves may have changed.
  m_bFloat = true;
  NeedParentUpdate();
}

std::wstring CControlUI::GetToolTip() const {
  if (m_bToolTipIsId) return CResourceManager::GetInstance().GetText(m_sToolTip);
  return m_sToolTip;
}
void CControlUI::SetToolTip(LPCTSTR pstrText) {
  m_sToolTip = pstrText ? pstrText : L"";
  // The text given here is literal, so the flag that the "tooltip" attribute may have set must go,
  // or GetToolTip would look the text up as an id.
  m_bToolTipIsId = false;
}
void CControlUI::SetToolTipWidth(int nWidth) { m_nTooltipWidth = nWidth; }
int CControlUI::GetToolTipWidth() const { return m_nTooltipWidth; }
void CControlUI::SetUserToolTip(LPCTSTR pstrSkin) { m_sUserToolTip = pstrSkin ? pstrSkin : L""; }

// Two independent switches must both be on: SetVisible(true) does not show a control that
// SetInternVisible has hidden.
bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }

void CControlUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  // The combined state is taken before the flag changes, so a layout is requested only when the
  // outcome flips. With m_bInternVisible off, changing m_bVisible alters nothing on screen.
  bool wasVisible = IsVisible();
  m_bVisible = bVisible;
  // A control being hidden gives up the focus, so that keys do not go on to something the user
  // cannot see.
  if (m_bFocused && !bVisible && m_pManager != nullptr) m_pManager->SetFocus(nullptr);
  if (wasVisible != IsVisible()) NeedParentUpdate();
}

// Unlike SetVisible, this requests neither a layout nor a repaint; a caller that needs one has to
// ask for it.
void CControlUI::SetInternVisible(bool bVisible) {
  m_bInternVisible = bVisible;
  if (!bVisible && m_bFocused && m_pManager != nullptr) m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const { return m_bEnabled; }
void CControlUI::SetEnabled(bool bEnable) {
  if (m_bEnabled == bEnable) return;
  m_bEnabled = bEnable;
  Invalidate();
}
bool CControlUI::IsMouseEnabled() const { return m_bMouseEnabled; }
void CControlUI::SetMouseEnabled(bool bEnable) { m_bMouseEnabled = bEnable; }
bool CControlUI::IsFocused() const { return m_bFocused; }
void CControlUI::SetFocus() {
  if (m_pManager != nullptr) m_pManager->SetFocus(this);
}

// The filters run first, and Proc then decides whether this control is the match. With
// UIFIND_HITTEST, pData must point to a POINT. PtInRect counts the right and bottom edges as
// outside, so two controls that touch do not both claim the shared edge.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) != 0 &&
      (!m_bMouseEnabled || !::PtInRect(&m_rcItem, *static_cast<LPPOINT>(pData)))) {
    return nullptr;
  }
  return Proc(this, pData);
}

void CControlUI::Invalidate() {
  // A control that has just been hidden can no longer mark its own area; NeedParentUpdate
  // invalidates the parent instead, which covers the spot left behind.
  if (!IsVisible() || m_pManager == nullptr) return;
  m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
  if (!IsVisible()) return;
  m_bUpdateNeeded = true;
  Invalidate();
  if (m_pManager != nullptr) m_pManager->NeedUpdate();
}

// A changed size or visibility can move the siblings too, so the parent is marked for layout. A
// control without a parent marks itself.
void CControlUI::NeedParentUpdate() {
  if (m_pParent != nullptr) {
    m_pParent->NeedUpdate();
    m_pParent->Invalidate();
  } else {
    NeedUpdate();
  }
  // NeedUpdate returns early for a hidden control, so the manager is also told here; otherwise a
  // change under a hidden parent would not reach it.
  if (m_pManager != nullptr) m_pManager->NeedUpdate();
}

void CControlUI::Init() { DoInit(); }
void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

void CControlUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETCURSOR:
      ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
      return;
    case UIEVENT_SETFOCUS:
      // SetFocus only asks the manager. The flag follows the focus events, so it changes when the
      // event arrives and not when focus is requested.
      m_bFocused = true;
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      Invalidate();
      return;
    case UIEVENT_TIMER:
      if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
      return;
    default:
      break;
  }
  // An unhandled wheel event climbs from parent to parent until some control handles it, which
  // lets a container scroll while the mouse is over its child. Other unhandled events end here.
  if (m_pParent != nullptr && event.Type == UIEVENT_SCROLLWHEEL) m_pParent->DoEvent(event);
}

// Turns one name and value of a skin into a setter call. Unknown names are ignored without notice,
// and subclasses try their own names before passing the rest down here.
void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName == nullptr || pstrValue == nullptr) return;
  // The skinned tooltip's attribute is the one name that compares with case.
  if (std::wcscmp(pstrName, L"usertooltip") == 0) {
    SetUserToolTip(pstrValue);
    return;
  }
  using detail::EqualNoCase;
  RECT rc = {};
  if (EqualNoCase(pstrName, L"pos")) {
    // The value holds edges but is stored as offset and size: "10,20,110,60" gives the offset
    // 10,20 and the size 100 x 40. A malformed value leaves both as they were.
    if (!ParseRect(pstrValue, rc)) return;
    m_cXY = {rc.left, rc.top};
    m_cxyFixed = {rc.right - rc.left, rc.bottom - rc.top};
    NeedParentUpdate();
  } else if (EqualNoCase(pstrName, L"padding")) {
    if (ParseRect(pstrValue, rc)) SetPadding(rc);
  } else if (EqualNoCase(pstrName, L"bkcolor") || EqualNoCase(pstrName, L"bkcolor1")) {
    SetBkColor(ParseColor(pstrValue));
  } else if (EqualNoCase(pstrName, L"bordercolor")) {
    SetBorderColor(ParseColor(pstrValue));
  } else if (EqualNoCase(pstrName, L"bordersize")) {
    SetBorderSize(ParseLayoutInt(pstrValue));
  } else if (EqualNoCase(pstrName, L"bkimage")) {
    SetBkImage(pstrValue);
  } else if (EqualNoCase(pstrName, L"width")) {
    SetFixedWidth(ParseLayoutInt(pstrValue));
  } else if (EqualNoCase(pstrName, L"height")) {
    SetFixedHeight(ParseLayoutInt(pstrValue));
  } else if (EqualNoCase(pstrName, L"minwidth")) {
    SetMinWidth(ParseLayoutInt(pstrValue));
  } else if (EqualNoCase(pstrName, L"minheight")) {
    SetMinHeight(ParseLayoutInt(pstrValue));
  } else if (EqualNoCase(pstrName, L"maxwidth")) {
    SetMaxWidth(ParseLayoutInt(pstrValue));
  } else if (EqualNoCase(pstrName, L"maxheight")) {
    SetMaxHeight(ParseLayoutInt(pstrValue));
  } else if (EqualNoCase(pstrName, L"name")) {
    SetName(pstrValue);
  } else if (EqualNoCase(pstrName, L"text")) {
    // Text from a skin is taken as a resource id, unlike text passed to SetText.
    SetTextId(pstrValue);
  } else if (EqualNoCase(pstrName, L"tooltip")) {
    m_sToolTip = pstrValue;
    // The value is an id here too, so the fields are set directly; SetToolTip would store it as
    // literal text.
    m_bToolTipIsId = !m_sToolTip.empty();
  } else if (EqualNoCase(pstrName, L"tooltipwidth")) {
    SetToolTipWidth(ParseLayoutInt(pstrValue));
  } else if (EqualNoCase(pstrName, L"userdata")) {
    SetUserData(pstrValue);
  } else if (EqualNoCase(pstrName, L"enabled")) {
    SetEnabled(ParseBool(pstrValue));
  } else if (EqualNoCase(pstrName, L"mouse")) {
    SetMouseEnabled(ParseBool(pstrValue));
  } else if (EqualNoCase(pstrName, L"visible")) {
    SetVisible(ParseBool(pstrValue));
  } else if (EqualNoCase(pstrName, L"float")) {
    // "true", or four shares of the parent's size: "0,0,0.4,1".
    if (std::wcschr(pstrValue, L',') != nullptr) {
      TPercentInfo pi;
      // All four shares are required: "0,0,0.4" yields only three and is ignored, leaving the
      // control as it was.
      if (swscanf(pstrValue, L"%lf,%lf,%lf,%lf", &pi.left, &pi.top, &pi.right, &pi.bottom) == 4) {
        SetFloatPercent(pi);
      }
    } else {
      SetFloat(ParseBool(pstrValue));
    }
  }
}

// Walks through name="value" pairs and applies each through SetAttribute in the order written. The
// first malformed pair ends the walk, but the pairs before it stay applied.
void CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
  if (pstrList == nullptr) return;
  std::wstring list = pstrList;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && std::iswspace(list[i])) ++i;
    size_t eq = list.find(L'=', i);
    if (eq == std::wstring::npos) return;
    std::wstring name = list.substr(i, eq - i);
    while (!name.empty() && std::iswspace(name.back())) name.pop_back();
    size_t q = eq + 1;
    if (q >= list.size() || (list[q] != L'"' && list[q] != L'\'')) return;
    // The closing quote must be the same character as the opening one, so a value in single quotes
    // may contain double quotes. There is no escape for the quote in use.
    size_t end = list.find(list[q], q + 1);
    if (end == std::wstring::npos) return;
    std::wstring value = list.substr(q + 1, end - q - 1);
    SetAttribute(name.c_str(), value.c_str());
    i = end + 1;
  }
}

// The base control ignores the space on offer and reports its fixed size.
SIZE CControlUI::EstimateSize(SIZE /*szAvailable*/) { return m_cxyFixed; }

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  // Leaves in m_rcPaint the part of the control that needs painting, which the steps below rely
  // on, and stops when there is none. The order of the steps is the stacking order: the background
  // colour lies at the bottom and the border on top.
  if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  PaintBkColor(hDC);
  PaintBkImage(hDC);
  PaintStatusImage(hDC);
  PaintText(hDC);
  PaintBorder(hDC);
}

void CControlUI::PaintBkColor(HDC hDC) { CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwBackColor); }

void CControlUI::PaintBkImage(HDC hDC) {
  if (!m_sBkImage.empty()) DrawImage(hDC, m_sBkImage);
}

void CControlUI::PaintStatusImage(HDC /*hDC*/) {}
void CControlUI::PaintText(HDC /*hDC*/) {}

void CControlUI::PaintBorder(HDC hDC) {
  // The border takes the whole rectangle and not m_rcPaint; otherwise a partial repaint would draw
  // a frame around the repainted part.
  CRenderEngine::DrawBorder(hDC, m_rcItem, m_nBorderSize, m_dwBorderColor);
}

bool CControlUI::DrawImage(HDC hDC, const std::wstring& image) {
  return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, image);
}

}  // namespace DuiLib
