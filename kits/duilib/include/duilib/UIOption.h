#pragma once
// COptionUI: a button that stays selected; options of one "group" select one at a time.
// CCheckBoxUI: an option without a group that toggles on every click.
#include "duilib/UIButton.h"

namespace DuiLib {

class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  bool Activate() override;

  const std::wstring& GetGroup() const { return m_sGroupName; }
  void SetGroup(LPCTSTR pStrGroupName);
  bool IsSelected() const { return m_bSelected; }
  // Raises "selectchanged" only when the state changes and bTriggerEvent is true.
  virtual void Selected(bool bSelected, bool bTriggerEvent = true);
  void SetSelectedImage(LPCTSTR pStrImage) { m_sSelectedImage = pStrImage ? pStrImage : L""; Invalidate(); }
  void SetSelectedHotImage(LPCTSTR pStrImage) { m_sSelectedHotImage = pStrImage ? pStrImage : L""; Invalidate(); }
  void SetSelectedTextColor(DWORD dwColor) { m_dwSelectedTextColor = dwColor; }

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

 protected:
  bool m_bSelected = false;
  std::wstring m_sGroupName;
  std::wstring m_sSelectedImage;
  std::wstring m_sSelectedHotImage;
  DWORD m_dwSelectedTextColor = 0;
  DWORD m_dwSelectedBkColor = 0;
};

class CCheckBoxUI : public COptionUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetCheck(bool bCheck, bool bTriggerEvent = true) { Selected(bCheck, bTriggerEvent); }
  bool GetCheck() const { return IsSelected(); }
};

}  // namespace DuiLib
