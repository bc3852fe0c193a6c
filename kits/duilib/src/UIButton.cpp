/*
 * Turns mouse and key events into a clickable label. DoEvent keeps the hot, pushed and captured
 * bits in m_uButtonState, and PaintText and PaintStatusImage read them to choose a color and a
 * picture. A release over the button and the Space or Enter key both end in Activate, which sends
 * the click through the manager. Whatever the button does not handle itself goes on to CLabelUI.
 */
#include "duilib/UIButton.h"

#include "duilib/UIManager.h"
#include "UIRender.h"
#include "UIUtils.h"

namespace DuiLib {

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return L"ButtonUI"; }

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"Button")) return static_cast<CButtonUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

// A disabled button drops out of the tab order but still asks for its own cursor.
UINT CButtonUI::GetControlFlags() const { return (IsEnabled() ? static_cast<UINT>(UIFLAG_TABSTOP) : 0u) | UIFLAG_SETCURSOR; }

// If the base class refuses, no click is sent. Without a manager there is nobody to notify, yet
// the call still succeeds.
bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Clearing the bits also cancels a press in progress: the later button up finds no captured bit
  // and does not click.
  if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if ((m_uButtonState & UISTATE_HOT) != 0) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONDOWN:
    // The second press of a fast pair arrives as a double click; handling it like a press makes
    // two quick presses give two clicks.
    case UIEVENT_DBLCLICK:
      if (::PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // Dragging off the button clears only the pushed bit. The captured bit stays, so dragging
      // back shows it pressed again.
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        if (::PtInRect(&m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
        else m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        // Both bits go before Activate runs, so code called by the click finds the button
        // released.
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        // A click only when the button is released over the button.
        if (::PtInRect(&m_rcItem, event.ptMouse)) Activate();
      }
      return;
    case UIEVENT_KEYDOWN:
      if ((event.chKey == VK_SPACE || event.chKey == VK_RETURN)) Activate();
      return;
    case UIEVENT_SETCURSOR:
      ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // IDC_HAND
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(LPCTSTR pStrImage) {
  m_sNormalImage = pStrImage ? pStrImage : L"";
  Invalidate();
}
void CButtonUI::SetHotImage(LPCTSTR pStrImage) {
  m_sHotImage = pStrImage ? pStrImage : L"";
  Invalidate();
}
void CButtonUI::SetPushedImage(LPCTSTR pStrImage) {
  m_sPushedImage = pStrImage ? pStrImage : L"";
  Invalidate();
}
void CButtonUI::SetDisabledImage(LPCTSTR pStrImage) {
  m_sDisabledImage = pStrImage ? pStrImage : L"";
  Invalidate();
}
void CButtonUI::SetFocusedImage(LPCTSTR pStrImage) {
  m_sFocusedImage = pStrImage ? pStrImage : L"";
  Invalidate();
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  using detail::EqualNoCase;
  if (EqualNoCase(pstrName, L"normalimage")) SetNormalImage(pstrValue);
  else if (EqualNoCase(pstrName, L"hotimage")) SetHotImage(pstrValue);
  else if (EqualNoCase(pstrName, L"pushedimage")) SetPushedImage(pstrValue);
  else if (EqualNoCase(pstrName, L"disabledimage")) SetDisabledImage(pstrValue);
  else if (EqualNoCase(pstrName, L"focusedimage")) SetFocusedImage(pstrValue);
  else if (EqualNoCase(pstrName, L"hottextcolor")) SetHotTextColor(ParseColor(pstrValue));
  else if (EqualNoCase(pstrName, L"pushedtextcolor")) SetPushedTextColor(ParseColor(pstrValue));
  else if (EqualNoCase(pstrName, L"hotbkcolor")) SetHotBkColor(ParseColor(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CButtonUI::PaintText(HDC hDC) {
  if (!IsEnabled()) {
    CLabelUI::PaintText(hDC);
    return;
  }
  // Zero means that no color is set. A pressed button without a pushed color takes the hot color
  // if it is also hot, and otherwise the label's own.
  DWORD color = 0;
  if ((m_uButtonState & UISTATE_PUSHED) != 0) color = m_dwPushedTextColor;
  if (color == 0 && (m_uButtonState & UISTATE_HOT) != 0) color = m_dwHotTextColor;
  if (color == 0) {
    CLabelUI::PaintText(hDC);
    return;
  }
  PaintTextColor(hDC, color);
}

// Picks one state in the order disabled, pushed, hot, focused. If that state has no picture, or it
// cannot be drawn, the normal one is used; a pressed button without a pushed picture therefore
// shows the normal picture, not the hot one.
void CButtonUI::PaintStatusImage(HDC hDC) {
  if (!IsEnabled()) {
    if (!m_sDisabledImage.empty() && DrawImage(hDC, m_sDisabledImage)) return;
  } else if ((m_uButtonState & UISTATE_PUSHED) != 0) {
    if (!m_sPushedImage.empty() && DrawImage(hDC, m_sPushedImage)) return;
  } else if ((m_uButtonState & UISTATE_HOT) != 0) {
    // Drawn first so that the hot or normal picture lies on top of it.
    if (m_dwHotBkColor != 0) CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwHotBkColor);
    if (!m_sHotImage.empty() && DrawImage(hDC, m_sHotImage)) return;
  } else if (IsFocused()) {
    if (!m_sFocusedImage.empty() && DrawImage(hDC, m_sFocusedImage)) return;
  }
  if (!m_sNormalImage.empty()) DrawImage(hDC, m_sNormalImage);
}

}  // namespace DuiLib
