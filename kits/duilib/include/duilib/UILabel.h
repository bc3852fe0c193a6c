#pragma once
#include <string>
#include <vector>
// CLabelUI: a control that shows a text; CTextUI: the same text on several lines.
#include "duilib/UIControl.h"

namespace DuiLib {

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetTextStyle(UINT uStyle);
  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextColor(DWORD dwTextColor);
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD dwTextColor);
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetFont(int index);
  int GetFont() const { return m_iFont; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc);
  bool IsAutoCalcWidth() const { return m_bAutoCalcWidth; }
  void SetAutoCalcWidth(bool bAutoCalcWidth);
  // showhtml="true": the text may colour runs with "<c #RRGGBB>run</c>" (one line).
  void SetShowHtml(bool bShowHtml);
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetText(LPCTSTR pstrText) override;

  // A marked-up text split into runs and their colours (0xFFRRGGBB); text outside a run, and a
  // run whose colour cannot be read, gets defaultColor. A tag that is not closed is plain text.
  struct TextRun {
    std::wstring text;
    DWORD color;
  };
  static std::vector<TextRun> SplitColorMarkup(const std::wstring& text, DWORD defaultColor);

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(HDC hDC) override;

 protected:
  // Draws the text in a colour; buttons pick the colour by state.
  void PaintTextColor(HDC hDC, DWORD dwColor);

  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT m_rcTextPadding = {0, 0, 0, 0};
  bool m_bAutoCalcWidth = false;
  bool m_bShowHtml = false;
};

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
};

}  // namespace DuiLib
