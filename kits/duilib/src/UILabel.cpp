/*
 * Draws a control's text in one colour, or as side-by-side runs coloured by inline markup. Setters
 * and SetAttribute store the style that painting reads later; an auto-sized label also asks its
 * parent for a new layout when its text changes, since EstimateSize measures that text. PaintText
 * picks the colour from the enabled state and hands it to PaintTextColor, which draws. CTextUI
 * reuses all of this with wrapping as its starting style.
 */
#include "duilib/UILabel.h"

#include "duilib/UIManager.h"
#include "UIRender.h"
#include "UIUtils.h"

namespace DuiLib {

CLabelUI::CLabelUI() = default;

LPCTSTR CLabelUI::GetClass() const { return L"LabelUI"; }

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
  // The result is a void pointer to this very class, so the caller must cast it back to CLabelUI
  // and nothing else.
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

void CLabelUI::SetShowHtml(bool bShowHtml) {
  m_bShowHtml = bShowHtml;
  Invalidate();
}

// Cuts text into runs of one colour. Empty parts are dropped and neighbours of equal colour merge,
// which saves PaintTextColor a measuring and a drawing call.
std::vector<CLabelUI::TextRun> CLabelUI::SplitColorMarkup(const std::wstring& text, DWORD defaultColor) {
  std::vector<TextRun> runs;
  auto add = [&runs](const std::wstring& part, DWORD color) {
    if (part.empty()) return;
    if (!runs.empty() && runs.back().color == color)
      runs.back().text += part;
    else
      runs.push_back({part, color});
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find(L"<c ", at);
    size_t openEnd = open == std::wstring::npos ? std::wstring::npos : text.find(L'>', open);
    size_t close = openEnd == std::wstring::npos ? std::wstring::npos : text.find(L"</c>", openEnd);
    // One npos covers three misses: no opening tag, no end to it, or no closing tag after it. The
    // rest of the text is then shown literally, tags included.
    if (close == std::wstring::npos) {
      add(text.substr(at), defaultColor);
      break;
    }
    add(text.substr(at, open - at), defaultColor);
    std::wstring spec = text.substr(open + 3, openEnd - open - 3);
    DWORD color = defaultColor;
    size_t hash = spec.find(L'#');
    // A colour needs a hash and exactly six characters that wcstoul reads to the end: #FF8000
    // becomes 0xFFFF8000, always opaque. With anything else the tag still disappears and its text
    // keeps the default colour.
    if (hash != std::wstring::npos && spec.size() - hash - 1 == 6) {
      wchar_t* end = nullptr;
      unsigned long rgb = wcstoul(spec.c_str() + hash + 1, &end, 16);
      if (end != nullptr && *end == L'\0') color = 0xFF000000 | static_cast<DWORD>(rgb);
    }
    add(text.substr(openEnd + 1, close - openEnd - 1), color);
    at = close + 4;
  }
  return runs;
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
  // A fixed height wins; 0 means none is set, so the measured one is used. Text 50 wide and 16
  // high with a padding of 4 on each side gives 58 x 24.
  if (sz.cy == 0) sz.cy = rc.bottom - rc.top + m_rcTextPadding.top + m_rcTextPadding.bottom;
  return sz;
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  using detail::EqualNoCase;
  if (EqualNoCase(pstrName, L"align")) {
    // The old bits are cleared first because DT_LEFT is 0: or-ing it in alone would leave an
    // earlier DT_CENTER or DT_RIGHT in force. Unknown values end up left.
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (EqualNoCase(pstrValue, L"center")) m_uTextStyle |= DT_CENTER;
    else if (EqualNoCase(pstrValue, L"right")) m_uTextStyle |= DT_RIGHT;
    else m_uTextStyle |= DT_LEFT;
    Invalidate();
  } else if (EqualNoCase(pstrName, L"valign")) {
    // DT_TOP is 0 as well, so the same clearing is needed; here unknown values end up centred.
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
  } else if (EqualNoCase(pstrName, L"showhtml")) {
    SetShowHtml(ParseBool(pstrValue));
  } else if (EqualNoCase(pstrName, L"autocalcwidth")) {
    SetAutoCalcWidth(ParseBool(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CLabelUI::PaintText(HDC hDC) {
  DWORD color = m_dwTextColor;
  if (m_pManager != nullptr) {
    // 0 stands for not set and yields the manager's default. A disabled label ignores its normal
    // colour, even one set explicitly.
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
  if (!m_bShowHtml) {
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, dwColor, m_iFont, m_uTextStyle);
    return;
  }
  // Runs side by side on one line, placed as the label's alignment places the whole.
  const UINT line = (m_uTextStyle & ~(DT_WORDBREAK | DT_LEFT | DT_CENTER | DT_RIGHT | DT_END_ELLIPSIS)) |
                    DT_SINGLELINE | DT_LEFT;
  // dwColor is the default for the runs, so plain parts follow the disabled colour while parts
  // with a valid colour of their own keep it.
  std::vector<TextRun> runs = SplitColorMarkup(text, dwColor);
  std::vector<LONG> widths;
  LONG total = 0;
  for (const TextRun& run : runs) {
    RECT measure = {0, 0, 9999, 9999};
    CRenderEngine::DrawText(hDC, m_pManager, measure, run.text, run.color, m_iFont, DT_CALCRECT | DT_SINGLELINE);
    widths.push_back(measure.right - measure.left);
    total += widths.back();
  }
  LONG x = rc.left;
  // Only the start of the whole line is aligned, and each run is then drawn from its left: between
  // 0 and 100, runs 30 and 20 wide start at 25 and 55 when centred, at 50 and 80 when
  // right-aligned.
  if (m_uTextStyle & DT_CENTER) x = rc.left + (rc.right - rc.left - total) / 2;
  else if (m_uTextStyle & DT_RIGHT) x = rc.right - total;
  for (size_t i = 0; i < runs.size() && x < rc.right; ++i) {
    RECT part = {x, rc.top, rc.right, rc.bottom};
    CRenderEngine::DrawText(hDC, m_pManager, part, runs[i].text, runs[i].color, m_iFont, line);
    x += widths[i];
  }
}

CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK | DT_TOP | DT_LEFT; }

LPCTSTR CTextUI::GetClass() const { return L"TextUI"; }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"Text")) return static_cast<CTextUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

}  // namespace DuiLib
