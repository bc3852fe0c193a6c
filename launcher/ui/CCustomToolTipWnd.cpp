/*
 * Draws a native tooltip window from a skin and places it below the control it belongs to.
 * Register installs the factory, which subclasses the tooltip's handle and calls Init to build the
 * skin's controls and fill in the owner's text. From then on HandleMessage paints through m_pm and
 * corrects each position change.
 */
#include "ui/CCustomToolTipWnd.h"

namespace DuiLib {

namespace {

CWindowWnd* MakeCustomToolTip(CControlUI* owner, HWND hwndToolTip, LPCTSTR skin) {
  auto* tooltip = new CCustomToolTipWnd(owner);
  // Subclassing comes first because Init hands m_hWnd to the paint manager.
  if (tooltip->Subclass(hwndToolTip) == nullptr) {
    delete tooltip;
    return nullptr;
  }
  tooltip->Init(skin);
  return tooltip;
}

}  // namespace

CCustomToolTipWnd::CCustomToolTipWnd(CControlUI* pOwner) : m_pOwner(pOwner) {}

void CCustomToolTipWnd::Register() { CPaintManagerUI::SetUserToolTipFactory(&MakeCustomToolTip); }

LPCTSTR CCustomToolTipWnd::GetWindowClassName() const { return L"tooltips_class32"; }

UINT CCustomToolTipWnd::GetClassStyle() const { return 0; }

// Does not delete the object, so its lifetime is left to whoever holds the pointer the factory
// returned.
void CCustomToolTipWnd::OnFinalMessage(HWND /*hWnd*/) {}

void CCustomToolTipWnd::Init(LPCTSTR pstrSkin) {
  m_pm.Init(m_hWnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(pstrSkin, nullptr, &m_pm);
  if (root == nullptr) return;
  m_pm.AttachDialog(root);
  FillContent(root);
}

// Walks down through containers and sets the text on each leaf control named "content"; an empty
// tip leaves the skin's own text.
void CCustomToolTipWnd::FillContent(CControlUI* pControl) {
  if (pControl == nullptr) return;
  auto* container = static_cast<IContainerUI*>(pControl->GetInterface(L"IContainer"));
  if (container != nullptr) {
    for (int i = 0; i < container->GetCount(); ++i) FillContent(container->GetItemAt(i));
    return;
  }
  std::wstring tip = m_pOwner != nullptr ? m_pOwner->GetToolTip() : std::wstring();
  if (!tip.empty() && pControl->GetName() == L"content") pControl->SetText(tip.c_str());
}

void CCustomToolTipWnd::PlaceUnderOwner(WINDOWPOS* pos) {
  if (pos == nullptr) return;
  SIZE size = m_pm.GetInitSize();
  pos->cx = size.cx;
  pos->cy = size.cy;
  HWND parent = ::GetParent(m_hWnd);
  // Without a parent or owner the skin's size still applies, but the position stays as proposed.
  if (parent == nullptr || !::IsWindow(parent) || m_pOwner == nullptr) return;
  RECT rc = m_pOwner->GetPos();
  // Centres the tooltip on the owner's lower edge: an owner from 100 to 200 and a width of 60 give
  // 100 + 50 - 30 = 120.
  POINT pt = {rc.left + (rc.right - rc.left) / 2 - size.cx / 2, rc.bottom};
  ::ClientToScreen(parent, &pt);
  pos->x = pt.x;
  pos->y = pt.y;
}

LRESULT CCustomToolTipWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_PAINT:
    case WM_ERASEBKGND: {
      LRESULT lRes = 0;
      return m_pm.MessageHandler(uMsg, wParam, lParam, lRes) ? TRUE : FALSE;
    }
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
      // While the position is still changing, edits to this structure decide where the window ends
      // up.
      PlaceUnderOwner(reinterpret_cast<WINDOWPOS*>(lParam));
      break;
    default:
      break;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
