/*
 * Shows a shadow image in a layered window placed just below a skinned window. Create makes that
 * window and calls Update, which follows the skinned window's position, size and visibility and
 * calls Redraw only when the size has changed. Redraw paints the image's outer eight parts into a
 * 32-bit bitmap and hands it to the system, which keeps the pixels, so a plain move needs no
 * drawing.
 */
#include "UIShadow.h"

#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "duilib/UIManager.h"
#include "UIRender.h"

namespace DuiLib {

namespace {

const wchar_t kShadowClass[] = L"DuiLibShadowWnd";

// A class that already exists counts as success, as it does for each shadow after the first. The
// default window procedure is enough, because the content comes from UpdateLayeredWindow and not
// from paint messages.
bool RegisterShadowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = kShadowClass;
  return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

CShadowUI::~CShadowUI() { Destroy(); }

// Returns false while this object already has a window, so a second call cannot lose the first
// handle.
bool CShadowUI::Create(CPaintManagerUI* pManager) {
  if (pManager == nullptr || m_hWnd != nullptr) return false;
  HWND owner = pManager->GetPaintWindow();
  if (owner == nullptr || pManager->GetShadowImage().empty() || pManager->GetImage(pManager->GetShadowImage()) == nullptr) {
    return false;
  }
  if (!RegisterShadowClass()) return false;
  // Kept as a plain pointer that Update and Redraw go through, so the manager must stay alive
  // while they are called.
  m_pManager = pManager;
  // Not owned by the skinned window: an owned window always stays above its owner, and the
  // shadow must stay just below it (it is placed there on every move). Clicks go through it.
  m_hWnd = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kShadowClass,
                             nullptr, WS_POPUP, 0, 0, 0, 0, ::GetWindow(owner, GW_OWNER), nullptr,
                             CPaintManagerUI::GetInstance(), nullptr);
  if (m_hWnd == nullptr) return false;
  // The window was created hidden and with no size; this call places, fills and shows it.
  Update();
  return true;
}

// The system may have destroyed the window already, together with the window that owns it, hence
// the IsWindow check.
void CShadowUI::Destroy() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

void CShadowUI::Update() {
  if (m_hWnd == nullptr || m_pManager == nullptr || !::IsWindow(m_hWnd)) return;
  HWND owner = m_pManager->GetPaintWindow();
  if (owner == nullptr || !::IsWindow(owner)) return;
  // A maximised or minimised window has no shadow.
  if (!::IsWindowVisible(owner) || ::IsIconic(owner) || ::IsZoomed(owner)) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
  RECT rc = {};
  ::GetWindowRect(owner, &rc);
  // How far the shadow sticks out on each side. A 400 x 300 window at 100,100 with an edge of 10
  // all round gets a 420 x 320 shadow at 90,90.
  RECT edge = m_pManager->GetShadowCorner();
  int x = rc.left - edge.left;
  int y = rc.top - edge.top;
  int w = rc.right - rc.left + edge.left + edge.right;
  int h = rc.bottom - rc.top + edge.top + edge.bottom;
  // Passing owner to the positioning call below puts the shadow directly beneath it in the window
  // order.
  if (w != m_drawnSize.cx || h != m_drawnSize.cy) Redraw(w, h);
  ::SetWindowPos(m_hWnd, owner, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CShadowUI::Redraw(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const TImageInfo* image = m_pManager->GetImage(m_pManager->GetShadowImage());
  if (image == nullptr) return;
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory, matching the positive stride of the GDI+
  // surface laid over the same bits.
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  detail::WindowDC screen(nullptr);
  detail::MemoryDC mem(screen.get());
  detail::GdiObject<HBITMAP> dib(::CreateDIBSection(screen.get(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  // If either could not be made, m_drawnSize keeps its old value and the next Update tries again.
  if (mem && dib) {
    // Declared after dib, so the bitmap is deselected before it is deleted.
    detail::SelectedObject selected(mem.get(), dib.get());
    {
      // Drawn with alpha into the layered window's own pixels.
      Gdiplus::Bitmap surface(width, height, width * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
      // The surface writes straight into the bitmap's memory, in the premultiplied alpha that a
      // layered window requires. The scope ends it before the system reads those pixels.
      Gdiplus::Graphics g(&surface);
      g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
      g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
      RECT c = m_pManager->GetShadowCorner();
      LONG dx[4] = {0, c.left, width - c.right, width};
      LONG dy[4] = {0, c.top, height - c.bottom, height};
      LONG sx[4] = {0, c.left, image->width - c.right, image->width};
      LONG sy[4] = {0, c.top, image->height - c.bottom, image->height};
      for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
          int dw = dx[col + 1] - dx[col], dh = dy[row + 1] - dy[row];
          int sw = sx[col + 1] - sx[col], sh = sy[row + 1] - sy[row];
          // The middle lies under the window itself.
          if (row == 1 && col == 1) continue;
          if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) continue;
          g.DrawImage(image->bitmap.get(), Gdiplus::Rect(dx[col], dy[row], dw, dh), sx[col], sy[row], sw, sh,
                      Gdiplus::UnitPixel);
        }
      }
    }
    POINT src = {0, 0};
    SIZE size = {width, height};
    // A constant alpha of 255 leaves the transparency to the pixels' own alpha.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(m_hWnd, screen.get(), nullptr, &size, mem.get(), &src, 0, &blend, ULW_ALPHA);
    m_drawnSize = size;
  }
}

}  // namespace DuiLib
