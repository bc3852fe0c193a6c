/*
 * A single-line text field that handles its own keys and painting. Typed characters are appended
 * at the end and Backspace removes the last one; there is no caret position or selection. Each
 * such edit stores the whole new text through CLabelUI and then notifies through the manager, so a
 * listener already sees the changed text.
 */
#include "duilib/UIEdit.h"

#include "duilib/UIManager.h"
#include "UIRender.h"
#include "UIUtils.h"

namespace DuiLib {

CEditUI::CEditUI() { m_uTextStyle = DT_VCENTER | DT_SINGLELINE | DT_LEFT; }

LPCTSTR CEditUI::GetClass() const { return L"EditUI"; }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"Edit")) return static_cast<CEditUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

// A disabled field reports no flags, which takes it out of the tab order.
UINT CEditUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0; }

void CEditUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETCURSOR:
      ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)));  // IDC_IBEAM
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) SetFocus();
      return;
    case UIEVENT_CHAR: {
      if (m_bReadOnly || !IsEnabled()) return;
      wchar_t ch = event.chKey;
      if (ch < 0x20) return;  // control keys come as KEYDOWN
      std::wstring text = GetText();
      // The limit counts wchar_t units. A character typed at the limit is dropped without a
      // notification.
      if (text.size() >= m_uMaxChar) return;
      text.push_back(ch);
      CLabelUI::SetText(text.c_str());
      if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
      return;
    }
    case UIEVENT_KEYDOWN:
      // Here chKey is a virtual key code, while in UIEVENT_CHAR it is a character. Return is
      // notified even from a read-only or disabled field; Backspace is not acted on there.
      if (event.chKey == VK_RETURN) {
        if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
      } else if (event.chKey == VK_BACK && !m_bReadOnly && IsEnabled()) {
        std::wstring text = GetText();
        if (!text.empty()) {
          text.pop_back();
          CLabelUI::SetText(text.c_str());
          if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
        }
      }
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  using detail::EqualNoCase;
  // Names the field does not know go on to CLabelUI, so the attributes of its base classes keep
  // working.
  if (EqualNoCase(pstrName, L"readonly")) SetReadOnly(ParseBool(pstrValue));
  else if (EqualNoCase(pstrName, L"password")) SetPasswordMode(ParseBool(pstrValue));
  else if (EqualNoCase(pstrName, L"maxchar")) SetMaxChar(static_cast<UINT>(_wtoi(pstrValue)));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CEditUI::PaintText(HDC hDC) {
  std::wstring text = GetText();
  // Masks each unit with a star, so "abc" is drawn as "***". This comes before the caret bar is
  // added, which would otherwise be masked too.
  if (m_bPasswordMode) text.assign(text.size(), L'*');
  if (IsFocused() && !m_bReadOnly) text.push_back(L'|');
  if (text.empty() || m_pManager == nullptr) return;
  // A colour of 0 means that none is set, and the manager's default applies; the disabled colour
  // below follows the same rule.
  DWORD color = m_dwTextColor != 0 ? m_dwTextColor : m_pManager->GetDefaultFontColor();
  if (!IsEnabled()) {
    color = m_dwDisabledTextColor != 0 ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
  }
  RECT rc = {m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
             m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_iFont, m_uTextStyle);
}

}  // namespace DuiLib
