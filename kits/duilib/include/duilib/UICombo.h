#pragma once
// CComboUI: a drop-down list of CListLabelElementUI items. It shows the selected item's text and
// takes over its user data; a click opens the list as a menu below the control. Every selection
// raises "itemselect" (wParam the new index, lParam the previous one).
#include <vector>

#include "duilib/UIButton.h"

namespace DuiLib {

class CListLabelElementUI : public CLabelUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
};

class CComboUI : public CButtonUI {
 public:
  CComboUI();
  ~CComboUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  // Takes ownership of the item.
  bool Add(CControlUI* pControl);
  void RemoveAll();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  CControlUI* GetItemAt(int iIndex) const;
  int GetCurSel() const { return m_iCurSel; }
  // False for an index outside the list; the focus moves to the combo only with bTakeFocus.
  bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true);
  // Texts set from code are shown as they are; kept for the windows that switch the lookup off.
  void SetEnableResourceText(bool) {}

  bool Activate() override;
  void PaintText(HDC hDC) override;

 private:
  std::vector<CControlUI*> m_items;
  int m_iCurSel = -1;
};

}  // namespace DuiLib
