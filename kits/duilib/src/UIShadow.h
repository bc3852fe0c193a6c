#pragma once
// The drop shadow of a skinned window ("showshadow", "shadowimage", "shadowcorner"): a layered
// window behind the skinned one, larger by the shadow corner on each side, drawn from the
// shadow image stretched in nine parts. It follows its window's position, size and visibility.
#include <windows.h>

#include <string>

namespace DuiLib {

class CPaintManagerUI;

class CShadowUI {
 public:
  CShadowUI() = default;
  CShadowUI(const CShadowUI&) = delete;
  CShadowUI& operator=(const CShadowUI&) = delete;
  ~CShadowUI();

  // Makes the shadow window for the manager's window; false when there is nothing to draw.
  bool Create(CPaintManagerUI* pManager);
  // Moves, sizes, shows or hides the shadow after a change of its window.
  void Update();
  void Destroy();
  HWND GetHWND() const { return m_hWnd; }

 private:
  void Redraw(int width, int height);

  CPaintManagerUI* m_pManager = nullptr;
  HWND m_hWnd = nullptr;
  SIZE m_drawnSize = {0, 0};
};

}  // namespace DuiLib
