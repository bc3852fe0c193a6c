/*
 * Gives a button a lasting selected state, optionally exclusive within a named group. A click
 * passes through Activate to Selected, which stores the state, deselects the rest of the group
 * found in the window's tree, sends the notification and repaints. Painting prefers the selected
 * images and colours and falls back to the button's own. The check box differs only in its class
 * and interface names.
 */
#include "duilib/UIOption.h"

#include <vector>

#include "duilib/UIManager.h"
#include "UIRender.h"
#include "UIUtils.h"

namespace DuiLib {

namespace {

struct GroupMembers {
  std::wstring group;
  COptionUI* self;
  std::vector<COptionUI*> found;
};

// Only gathers the members; they are deselected after the walk, so their notification handlers do
// not run in the middle of the search.
CControlUI* CALLBACK CollectGroupMember(CControlUI* control, LPVOID data) {
  auto* members = static_cast<GroupMembers*>(data);
  auto* option = static_cast<COptionUI*>(control->GetInterface(L"Option"));
  if (option != nullptr && option != members->self && option->GetGroup() == members->group) {
    members->found.push_back(option);
  }
  return nullptr;
}

}  // namespace

COptionUI::~COptionUI() = default;

LPCTSTR COptionUI::GetClass() const { return L"OptionUI"; }

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"Option")) return static_cast<COptionUI*>(this);
  return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  CButtonUI::SetManager(pManager, pParent, bInit);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName) { m_sGroupName = pStrGroupName ? pStrGroupName : L""; }

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  // Clicking a selected option of a group leaves it selected; without a group each click toggles.
  if (!m_sGroupName.empty()) Selected(true);
  else Selected(!m_bSelected);
  return true;
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  // An unchanged state sends no notification.
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  if (m_bSelected && !m_sGroupName.empty() && m_pManager != nullptr && m_pManager->GetRoot() != nullptr) {
    // One option of a group at a time: the others of the window's group let go.
    GroupMembers collect{m_sGroupName, this, {}};
    m_pManager->GetRoot()->FindControl(&CollectGroupMember, &collect, UIFIND_ALL);
    // Passing false skips the group search, so this goes one level deep. When B replaces A, the
    // change of A is notified before that of B.
    for (COptionUI* other : collect.found) other->Selected(false, bTriggerEvent);
  }
  if (bTriggerEvent && m_pManager != nullptr) {
    m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
  }
  Invalidate();
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  using detail::EqualNoCase;
  if (EqualNoCase(pstrName, L"group")) SetGroup(pstrValue);
  else if (EqualNoCase(pstrName, L"selected")) Selected(ParseBool(pstrValue), false);
  else if (EqualNoCase(pstrName, L"selectedimage")) SetSelectedImage(pstrValue);
  else if (EqualNoCase(pstrName, L"selectedhotimage")) SetSelectedHotImage(pstrValue);
  else if (EqualNoCase(pstrName, L"selectedtextcolor")) SetSelectedTextColor(ParseColor(pstrValue));
  else if (EqualNoCase(pstrName, L"selectedbkcolor")) m_dwSelectedBkColor = ParseColor(pstrValue);
  else CButtonUI::SetAttribute(pstrName, pstrValue);
}

void COptionUI::PaintStatusImage(HDC hDC) {
  if (m_bSelected) {
    if (m_dwSelectedBkColor != 0) CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwSelectedBkColor);
    // A hot image that is missing or fails to draw gives way to the selected image, and that one
    // to the button's.
    if ((m_uButtonState & UISTATE_HOT) != 0 && !m_sSelectedHotImage.empty() &&
        DrawImage(hDC, m_sSelectedHotImage)) {
      return;
    }
    if (!m_sSelectedImage.empty() && DrawImage(hDC, m_sSelectedImage)) return;
  }
  CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC) {
  if (m_bSelected && m_dwSelectedTextColor != 0 && IsEnabled()) {
    PaintTextColor(hDC, m_dwSelectedTextColor);
    return;
  }
  CButtonUI::PaintText(hDC);
}

LPCTSTR CCheckBoxUI::GetClass() const { return L"CheckBoxUI"; }

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"CheckBox")) return static_cast<CCheckBoxUI*>(this);
  // Still answers to Option, so check boxes are found by CollectGroupMember and can share a group.
  return COptionUI::GetInterface(pstrName);
}

}  // namespace DuiLib
