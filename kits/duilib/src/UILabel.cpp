#include "duilib/UILabel.h"

#include "duilib/UIManager.h"
#include "UIRender.h"
#include "UIUtils.h"

namespace DuiLib {

CLabelUI::CLabelUI() = default;

LPCTSTR CLabelUI::GetClass() const { return L"LabelUI"; }

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"Label")) return static_cast<CLabelUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle) {
  m_uTextStyle = uStyle;
  Invalidate();
}

void CLabelUI::SetTextColor(DWORD dwTextColor) {
  m_dwTextColor = dwTextColor;
  Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
  m_dwDisabledTextColor = dwTextColor;
  Invalidate();
}

void CLabelUI::SetFont(int index) {
  m_iFont = index;
  Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  Invalidate();
}

void CLabelUI::SetAutoCalcWidth(bool bAutoCalcWidth) {
  m_bAutoCalcWidth = bAutoCalcWidth;
  NeedParentUpdate();
}

void CLabelUI::SetText(LPCTSTR pstrText) {
  CControlUI::SetText(pstrText);
  if (m_bAutoCalcWidth) NeedParentUpdate();
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
  if (!m_bAutoCalcWidth || m_pManager == nullptr) return CControlUI::EstimateSize(szAvailable);
  // Text-sized: measure the current text in the label's font.
  HDC hdc = ::GetDC(m_pManager->GetPaintWindow());
  RECT rc = {0, 0, 9999, 9999};
  CRenderEngine::DrawText(hdc, m_pManager, rc, GetText(), 0, m_iFont, DT_CALCRECT | DT_SINGLELINE);
  ::ReleaseDC(m_pManager->GetPaintWindow(), hdc);
  SIZE sz = {rc.right - rc.left + m_rcTextPadding.left + m_rcTextPadding.right, m_cxyFixed.cy};
  if (sz.cy == 0) sz.cy = rc.bottom - rc.top + m_rcTextPadding.top + m_rcTextPadding.bottom;
  return sz;
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  using detail::EqualNoCase;
  if (EqualNoCase(pstrName, L"align")) {
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (EqualNoCase(pstrValue, L"center")) m_uTextStyle |= DT_CENTER;
    else if (EqualNoCase(pstrValue, L"right")) m_uTextStyle |= DT_RIGHT;
    else m_uTextStyle |= DT_LEFT;
    Invalidate();
  } else if (EqualNoCase(pstrName, L"valign")) {
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    if (EqualNoCase(pstrValue, L"top")) m_uTextStyle |= DT_TOP;
    else if (EqualNoCase(pstrValue, L"bottom")) m_uTextStyle |= DT_BOTTOM;
    else m_uTextStyle |= DT_VCENTER;
    Invalidate();
  } else if (EqualNoCase(pstrName, L"endellipsis")) {
    if (ParseBool(pstrValue)) m_uTextStyle |= DT_END_ELLIPSIS;
    else m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (EqualNoCase(pstrName, L"multiline") || EqualNoCase(pstrName, L"wordbreak")) {
    if (ParseBool(pstrValue)) {
      m_uTextStyle &= ~DT_SINGLELINE;
      m_uTextStyle |= DT_WORDBREAK;
    } else {
      m_uTextStyle |= DT_SINGLELINE;
      m_uTextStyle &= ~DT_WORDBREAK;
    }
  } else if (EqualNoCase(pstrName, L"font")) {
    SetFont(_wtoi(pstrValue));
  } else if (EqualNoCase(pstrName, L"textcolor")) {
    SetTextColor(ParseColor(pstrValue));
  } else if (EqualNoCase(pstrName, L"disabledtextcolor")) {
    SetDisabledTextColor(ParseColor(pstrValue));
  } else if (EqualNoCase(pstrName, L"textpadding")) {
    RECT rc = {};
    if (ParseRect(pstrValue, rc)) SetTextPadding(rc);
  } else if (EqualNoCase(pstrName, L"autocalcwidth")) {
    SetAutoCalcWidth(ParseBool(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CLabelUI::PaintText(HDC hDC) {
  DWORD color = m_dwTextColor;
  if (m_pManager != nullptr) {
    if (color == 0) color = m_pManager->GetDefaultFontColor();
    if (!IsEnabled()) {
      color = m_dwDisabledTextColor != 0 ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
    }
  }
  PaintTextColor(hDC, color);
}

void CLabelUI::PaintTextColor(HDC hDC, DWORD dwColor) {
  std::wstring text = GetText();
  if (text.empty() || m_pManager == nullptr) return;
  RECT rc = {m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
             m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  CRenderEngine::DrawText(hDC, m_pManager, rc, text, dwColor, m_iFont, m_uTextStyle);
}

CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK | DT_TOP | DT_LEFT; }

LPCTSTR CTextUI::GetClass() const { return L"TextUI"; }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"Text")) return static_cast<CTextUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

}  // namespace DuiLib
