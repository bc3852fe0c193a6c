/*
 * Implements a button that opens a list of choices and shows the chosen one as its text. The items
 * are controls the combo owns but does not paint; Activate copies their texts into a native popup
 * menu. The choice goes to SelectItem, which takes over the item's text and user data and can
 * notify the window.
 */
#include "duilib/UICombo.h"

#include "duilib/UIManager.h"
#include "UIRender.h"
#include "UIUtils.h"

namespace DuiLib {

LPCTSTR CListLabelElementUI::GetClass() const { return L"ListLabelElementUI"; }

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"ListLabelElement")) return static_cast<CListLabelElementUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

CComboUI::CComboUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS; }

CComboUI::~CComboUI() { RemoveAll(); }

LPCTSTR CComboUI::GetClass() const { return L"ComboUI"; }

LPVOID CComboUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"Combo")) return static_cast<CComboUI*>(this);
  return CButtonUI::GetInterface(pstrName);
}

// The combo now owns the control and deletes it in RemoveAll, so the same control must not be
// added twice.
bool CComboUI::Add(CControlUI* pControl) {
  if (pControl == nullptr) return false;
  m_items.push_back(pControl);
  return true;
}

void CComboUI::RemoveAll() {
  for (CControlUI* item : m_items) delete item;
  m_items.clear();
  m_iCurSel = -1;
}

CControlUI* CComboUI::GetItemAt(int iIndex) const {
  return iIndex >= 0 && iIndex < GetCount() ? m_items[static_cast<size_t>(iIndex)] : nullptr;
}

// An index out of range changes nothing. The notification carries the new index and then the old
// one: moving from item 0 to item 2 sends 2 and 0, and a first selection sends -1 as the old
// index.
bool CComboUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
  CControlUI* item = GetItemAt(iIndex);
  if (item == nullptr) return false;
  int previous = m_iCurSel;
  m_iCurSel = iIndex;
  CButtonUI::SetText(item->GetText().c_str());
  SetUserData(item->GetUserData().c_str());
  if (bTakeFocus) SetFocus();
  Invalidate();
  if (bTriggerEvent && m_pManager != nullptr)
    m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(iIndex), static_cast<LPARAM>(previous));
  return true;
}

// Calls CControlUI rather than CButtonUI, so opening the list sends no click.
bool CComboUI::Activate() {
  if (!CControlUI::Activate() || m_pManager == nullptr || m_items.empty()) return false;
  HWND owner = m_pManager->GetPaintWindow();
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return false;
  // Command ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed. Item 0 has
  // id 1, and choosing it selects 1 - 1 = 0.
  for (int i = 0; i < GetCount(); ++i)
    ::AppendMenuW(menu, MF_STRING | (i == m_iCurSel ? MF_CHECKED : 0u), static_cast<UINT_PTR>(i + 1),
                  m_items[static_cast<size_t>(i)]->GetText().c_str());
  POINT at = {m_rcItem.left, m_rcItem.bottom};
  ::ClientToScreen(owner, &at);
  int chosen = ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, owner, nullptr);
  ::DestroyMenu(menu);
  if (chosen > 0) SelectItem(chosen - 1, true);
  return true;
}

void CComboUI::PaintText(HDC hDC) {
  // The padding is widened for this call only; without restoring it the text area would shrink by
  // 16 at each paint.
  RECT keep = m_rcTextPadding;
  m_rcTextPadding.right += 16;  // room for the arrow
  CButtonUI::PaintText(hDC);
  m_rcTextPadding = keep;
  RECT arrow = {m_rcItem.right - 18, m_rcItem.top, m_rcItem.right - 4, m_rcItem.bottom};
  CRenderEngine::DrawText(hDC, m_pManager, arrow, L"\u25BE", m_dwTextColor, m_iFont,
                          DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

}  // namespace DuiLib
