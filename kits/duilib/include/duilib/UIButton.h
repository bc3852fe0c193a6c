/*
 * Keeps a button's state as a bit mask in one field, beside the image strings and colours for its
 * different looks. Input arrives through DoEvent, and the paint overrides plug into the drawing
 * hooks that CControlUI declares.
 */
#pragma once
// CButtonUI: a label that reacts to the mouse: hot while hovered, pushed while pressed, and a
// "click" when the button is released over it.
#include "duilib/UILabel.h"

namespace DuiLib {

// Separate bits, so several can hold at once: hot, pushed and captured together give 0x08 | 0x10 |
// 0x40 = 0x58. Test one with &, not ==.
enum : UINT {
  UISTATE_FOCUSED = 0x00000001,
  UISTATE_SELECTED = 0x00000002,
  UISTATE_DISABLED = 0x00000004,
  UISTATE_HOT = 0x00000008,
  UISTATE_PUSHED = 0x00000010,
  UISTATE_CAPTURED = 0x00000040,
};

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;

  UINT GetButtonState() const { return m_uButtonState; }
  // The image getters return references into the button; copy the string if it must outlive the
  // button or a later set.
  const std::wstring& GetNormalImage() const { return m_sNormalImage; }
  void SetNormalImage(LPCTSTR pStrImage);
  const std::wstring& GetHotImage() const { return m_sHotImage; }
  void SetHotImage(LPCTSTR pStrImage);
  const std::wstring& GetPushedImage() const { return m_sPushedImage; }
  void SetPushedImage(LPCTSTR pStrImage);
  const std::wstring& GetDisabledImage() const { return m_sDisabledImage; }
  void SetDisabledImage(LPCTSTR pStrImage);
  const std::wstring& GetFocusedImage() const { return m_sFocusedImage; }
  void SetFocusedImage(LPCTSTR pStrImage);
  // The colour setters only store the value; call Invalidate() afterwards to request a repaint.
  void SetHotTextColor(DWORD dwColor) { m_dwHotTextColor = dwColor; }
  void SetPushedTextColor(DWORD dwColor) { m_dwPushedTextColor = dwColor; }
  void SetHotBkColor(DWORD dwColor) { m_dwHotBkColor = dwColor; }

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  // Combination of UISTATE_ bits; 0 means none is set.
  UINT m_uButtonState = 0;
  std::wstring m_sNormalImage;
  std::wstring m_sHotImage;
  std::wstring m_sPushedImage;
  std::wstring m_sDisabledImage;
  std::wstring m_sFocusedImage;
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwHotBkColor = 0;
};

}  // namespace DuiLib
