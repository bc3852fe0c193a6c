/*
 * Holds an ordered list of child controls, which it owns, and places them all in the same inner
 * rectangle, one over another. Changes to the list or the spacing end in NeedUpdate, and SetPos
 * then gives each visible child its place, with floating children handled by SetFloatPos. Manager,
 * visibility, searches and painting are passed down through the same list. Its order matters:
 * later children are painted last and found first in a search from the top.
 */
#include "duilib/UIContainer.h"

#include <algorithm>

#include "duilib/UIManager.h"
#include "UIUtils.h"

namespace DuiLib {

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
  for (CControlUI* item : m_items) delete item;
  m_items.clear();
}

LPCTSTR CContainerUI::GetClass() const { return L"ContainerUI"; }

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
  if (detail::EqualNoCase(pstrName, L"IContainer")) return static_cast<IContainerUI*>(this);
  if (detail::EqualNoCase(pstrName, L"Container")) return static_cast<CContainerUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
  if (iIndex < 0 || iIndex >= static_cast<int>(m_items.size())) return nullptr;
  return m_items[static_cast<size_t>(iIndex)];
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

int CContainerUI::GetCount() const { return static_cast<int>(m_items.size()); }

bool CContainerUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

// Valid positions run from 0 to the count, so with three children 3 appends. When false is
// returned the control was not taken and still belongs to the caller.
bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
  if (pControl == nullptr || iIndex < 0 || iIndex > GetCount()) return false;
  m_items.insert(m_items.begin() + iIndex, pControl);
  // Without a manager only the parent is recorded; the child gets its manager later, when
  // SetManager passes through this container.
  if (m_pManager != nullptr) {
    m_pManager->InitControls(pControl, this);
  } else {
    pControl->SetManager(nullptr, this, false);
  }
  pControl->SetInternVisible(IsVisible());
  NeedUpdate();
  return true;
}

// Deletes the control as well as unlinking it, so the pointer is dead after true. The manager is
// told while the control still exists.
bool CContainerUI::Remove(CControlUI* pControl) {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  if (it == m_items.end()) return false;
  m_items.erase(it);
  if (m_pManager != nullptr) m_pManager->ReapObjects(pControl);
  delete pControl;
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  // The list is emptied before any child is deleted, so code that runs meanwhile cannot reach a
  // deleted child through this container.
  items.swap(m_items);
  for (CControlUI* item : items) {
    if (m_pManager != nullptr) m_pManager->ReapObjects(item);
    delete item;
  }
  NeedUpdate();
}

void CContainerUI::SetInset(RECT rcInset) {
  m_rcInset = rcInset;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int iPadding) {
  m_iChildPadding = iPadding;
  NeedUpdate();
}

void CContainerUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  // Children receive the container's resulting state, not bVisible itself.
  for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  for (CControlUI* item : m_items) item->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

// A container that fails the visible, enabled or hit test ends the search for its whole subtree.
// For a hit test pData must point to a POINT, so a child is not found at a point outside its
// container. UIFIND_ME_FIRST decides whether the container itself is tried before or after its
// children.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) != 0 && !::PtInRect(&m_rcItem, *static_cast<LPPOINT>(pData))) {
    return nullptr;
  }
  if ((uFlags & UIFIND_ME_FIRST) != 0) {
    CControlUI* found = CControlUI::FindControl(Proc, pData, uFlags);
    if (found != nullptr) return found;
  }
  if ((uFlags & UIFIND_TOP_FIRST) != 0) {
    // Later children paint over earlier ones, so they are hit first.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
      CControlUI* found = (*it)->FindControl(Proc, pData, uFlags);
      if (found != nullptr) return found;
    }
  } else {
    for (CControlUI* item : m_items) {
      CControlUI* found = item->FindControl(Proc, pData, uFlags);
      if (found != nullptr) return found;
    }
  }
  if ((uFlags & UIFIND_ME_FIRST) == 0) return CControlUI::FindControl(Proc, pData, uFlags);
  return nullptr;
}

RECT CContainerUI::InnerRect(const RECT& rc) const {
  RECT inner = {rc.left + m_rcInset.left, rc.top + m_rcInset.top, rc.right - m_rcInset.right,
                rc.bottom - m_rcInset.bottom};
  // Insets larger than the space give an empty rectangle, not an inverted one: from 0 to 10 with
  // insets of 6 on both sides, left is 6 and right is 4, so right is raised to 6.
  if (inner.right < inner.left) inner.right = inner.left;
  if (inner.bottom < inner.top) inner.bottom = inner.top;
  return inner;
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT inner = InnerRect(m_rcItem);
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* item = m_items[i];
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      // Floating children are measured against the whole container, so inset and padding do not
      // apply to them.
      SetFloatPos(static_cast<int>(i), m_rcItem);
      continue;
    }
    RECT pad = item->GetPadding();
    RECT child = {inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
                  inner.bottom - pad.bottom};
    SIZE sz = item->EstimateSize({child.right - child.left, child.bottom - child.top});
    // An estimate can only shrink the child. In 200 units of width, an estimate of 80 gives 80,
    // 300 gives 200, and 0 fills the width.
    if (sz.cx > 0) child.right = std::min<LONG>(child.right, child.left + sz.cx);
    if (sz.cy > 0) child.bottom = std::min<LONG>(child.bottom, child.top + sz.cy);
    item->SetLayoutPos(child, false);
  }
}

// Places a child by fractions of the parent if at least one is set, and by its own position and
// size otherwise.
void CContainerUI::SetFloatPos(int iIndex, const RECT& rcParent) {
  CControlUI* item = GetItemAt(iIndex);
  if (item == nullptr) return;
  TPercentInfo pi = item->GetFloatPercent();
  LONG width = rcParent.right - rcParent.left;
  LONG height = rcParent.bottom - rcParent.top;
  RECT rc = {};
  if (pi.left != 0.0 || pi.top != 0.0 || pi.right != 0.0 || pi.bottom != 0.0) {
    // Adding 0.5 rounds to the nearest unit. With a parent 201 wide, a left of 0.25 gives 50.25 +
    // 0.5, cut to 50, and a right of 0.75 gives 150.75 + 0.5, cut to 151. Both count from the
    // parent's left edge.
    rc.left = rcParent.left + static_cast<LONG>(width * pi.left + 0.5);
    rc.top = rcParent.top + static_cast<LONG>(height * pi.top + 0.5);
    rc.right = rcParent.left + static_cast<LONG>(width * pi.right + 0.5);
    rc.bottom = rcParent.top + static_cast<LONG>(height * pi.bottom + 0.5);
  } else {
    SIZE xy = item->GetFixedXY();
    SIZE sz = item->EstimateSize({width, height});
    // The fixed size stands in for each measure the control does not estimate.
    if (sz.cx <= 0) sz.cx = item->GetFixedWidth();
    if (sz.cy <= 0) sz.cy = item->GetFixedHeight();
    rc.left = rcParent.left + xy.cx;
    rc.top = rcParent.top + xy.cy;
    rc.right = rc.left + sz.cx;
    rc.bottom = rc.top + sz.cy;
  }
  item->SetLayoutPos(rc, false);
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp = {};
  // If the dirty area misses the container, the children are skipped too, even one placed outside
  // its bounds.
  if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
  CControlUI::DoPaint(hDC, rcPaint);
  for (CControlUI* item : m_items) {
    if (!item->IsVisible()) continue;
    if (!::IntersectRect(&rcTemp, &rcPaint, &item->GetPos())) continue;
    item->DoPaint(hDC, rcPaint);
  }
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (detail::EqualNoCase(pstrName, L"inset")) {
    RECT rc = {};
    // Text that cannot be parsed leaves the present inset unchanged.
    if (ParseRect(pstrValue, rc)) SetInset(rc);
  } else if (detail::EqualNoCase(pstrName, L"childpadding")) {
    SetChildPadding(ParseLayoutInt(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

}  // namespace DuiLib
