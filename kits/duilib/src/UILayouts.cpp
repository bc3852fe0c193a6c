/*
 * Places the children of three kinds of container. The vertical and horizontal layouts share
 * LayoutLine, which walks the children twice, first to add up the fixed space and then to place
 * them. The tab layout shows one page, and keeps its index m_iCurSel in step as pages are added,
 * removed or selected. Floating children stay out of the line and are placed by SetFloatPos
 * against m_rcItem.
 */
#include "duilib/UILayouts.h"

#include <algorithm>

#include "duilib/UIManager.h"
#include "UIUtils.h"

namespace DuiLib {

namespace {

// Shares one axis among the children: fixed sizes first, the rest split evenly among the
// children that have none. `vertical` picks the axis.
void LayoutLine(CContainerUI* box, const std::vector<CControlUI*>& items, const RECT& inner,
                int childPadding, bool vertical) {
  LONG avail = vertical ? inner.bottom - inner.top : inner.right - inner.left;
  LONG cross = vertical ? inner.right - inner.left : inner.bottom - inner.top;
  LONG fixed = 0;
  int adjustable = 0;
  int visible = 0;
  // This pass must skip and clamp just as the placing pass below does; if the two differ, the
  // shares no longer add up to the space.
  for (CControlUI* item : items) {
    if (!item->IsVisible() || item->IsFloat()) continue;
    ++visible;
    RECT pad = item->GetPadding();
    SIZE sz = item->EstimateSize({inner.right - inner.left, inner.bottom - inner.top});
    LONG main = vertical ? sz.cy : sz.cx;
    if (main == 0) {
      ++adjustable;
    } else {
      LONG mn = vertical ? item->GetMinHeight() : item->GetMinWidth();
      LONG mx = vertical ? item->GetMaxHeight() : item->GetMaxWidth();
      // std::clamp is undefined when the upper bound is below the lower, so a maximum smaller than
      // the minimum is raised to it and the minimum wins.
      fixed += std::clamp(main, mn, std::max(mn, mx));
    }
    fixed += vertical ? pad.top + pad.bottom : pad.left + pad.right;
  }
  if (visible > 1) fixed += static_cast<LONG>(visible - 1) * childPadding;
  // In 101 units, a child of 30, two without a size and gaps of 5 leave 61: each of the two gets
  // 30, and the last also the odd 1. If the fixed sizes already overflow, the share is 0.
  LONG expand = adjustable > 0 ? std::max<LONG>(0, (avail - fixed) / adjustable) : 0;
  LONG remainder = adjustable > 0 ? std::max<LONG>(0, avail - fixed - expand * adjustable) : 0;
  LONG pos = vertical ? inner.top : inner.left;
  int seenAdjustable = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI* item = items[i];
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) continue;
    RECT pad = item->GetPadding();
    SIZE sz = item->EstimateSize({inner.right - inner.left, inner.bottom - inner.top});
    LONG main = vertical ? sz.cy : sz.cx;
    if (main == 0) {
      ++seenAdjustable;
      main = expand + (seenAdjustable == adjustable ? remainder : 0);
    } else {
      LONG mn = vertical ? item->GetMinHeight() : item->GetMinWidth();
      LONG mx = vertical ? item->GetMaxHeight() : item->GetMaxWidth();
      main = std::clamp(main, mn, std::max(mn, mx));
    }
    LONG other = vertical ? sz.cx : sz.cy;
    LONG crossAvail = cross - (vertical ? pad.left + pad.right : pad.top + pad.bottom);
    // Across the line, a child with no size, or one too big, fills the space its padding leaves.
    if (other <= 0 || other > crossAvail) other = std::max<LONG>(0, crossAvail);
    RECT rc;
    if (vertical) {
      rc = {inner.left + pad.left, pos + pad.top, inner.left + pad.left + other, pos + pad.top + main};
      pos += pad.top + main + pad.bottom + childPadding;
    } else {
      rc = {pos + pad.left, inner.top + pad.top, pos + pad.left + main, inner.top + pad.top + other};
      pos += pad.left + main + pad.right + childPadding;
    }
    item->SetLayoutPos(rc, false);
  }
  (void)box;
}

}  // namespace

LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"VerticalLayout")) return static_cast<CVerticalLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The base call comes first because the placing below works from m_rcItem, not from rc.
  CControlUI::SetPos(rc, bNeedInvalidate);
  LayoutLine(this, m_items, InnerRect(m_rcItem), m_iChildPadding, true);
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i]->IsVisible() && m_items[i]->IsFloat()) SetFloatPos(static_cast<int>(i), m_rcItem);
  }
}

LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"HorizontalLayout")) return static_cast<CHorizontalLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  LayoutLine(this, m_items, InnerRect(m_rcItem), m_iChildPadding, false);
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i]->IsVisible() && m_items[i]->IsFloat()) SetFloatPos(static_cast<int>(i), m_rcItem);
  }
}

LPCTSTR CTabLayoutUI::GetClass() const { return L"TabLayoutUI"; }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"TabLayout")) return static_cast<CTabLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
  int countBefore = GetCount();
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  // m_iCurSel may point past the pages present when selectedid was set before they were added, and
  // such a waiting index must not shift. With 2 waiting, pages added at 0 and 1 stay hidden and
  // the one at 2 is shown.
  if (m_iCurSel == -1) {
    m_iCurSel = iIndex;
  } else if (m_iCurSel < countBefore && iIndex <= m_iCurSel) {
    // Inserted before the page shown: it keeps being shown.
    ++m_iCurSel;
  }
  pControl->SetVisible(GetItemIndex(pControl) == m_iCurSel);
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl) {
  // Looked up before the removal, while the control is still among the children.
  int index = GetItemIndex(pControl);
  if (!CContainerUI::Remove(pControl)) return false;
  if (index == m_iCurSel) {
    // With -1 as the old selection, SelectItem sees a change and notifies even when the next page
    // slides into the same index. Removing the last of three pages while it is shown selects 1;
    // removing the only page leaves -1.
    m_iCurSel = -1;
    if (GetCount() > 0) SelectItem(std::min(index, GetCount() - 1));
  } else if (index < m_iCurSel) {
    --m_iCurSel;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  // With no selection left, the next page added becomes the one shown.
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex) {
  if (iIndex < 0 || iIndex >= GetCount()) return false;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == iIndex);
  // SetPos places only the selected page, so one that was hidden may hold an outdated rectangle
  // until the layout runs again.
  NeedParentUpdate();
  // Sent last, so a handler finds the new page already selected. Selecting the current page again
  // returns true without a notification.
  if (m_pManager != nullptr && old != iIndex) {
    m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(iIndex),
                           static_cast<LPARAM>(old));
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) { return SelectItem(GetItemIndex(pControl)); }

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT inner = InnerRect(m_rcItem);
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* item = GetItemAt(i);
    if (i != m_iCurSel || !item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(i, m_rcItem);
      continue;
    }
    RECT pad = item->GetPadding();
    RECT child = {inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
                  inner.bottom - pad.bottom};
    item->SetLayoutPos(child, false);
  }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (detail::EqualNoCase(pstrName, L"selectedid")) {
    int index = _wtoi(pstrValue);
    if (index >= 0 && index < GetCount()) {
      SelectItem(index);
    } else {
      // An index without a page yet is kept for AddAt to match as pages arrive, where SelectItem
      // would refuse it.
      m_iCurSel = index;
    }
  } else {
    CContainerUI::SetAttribute(pstrName, pstrValue);
  }
}

}  // namespace DuiLib
