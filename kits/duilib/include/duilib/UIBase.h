#pragma once
// CWindowWnd: one Win32 window owned by a C++ object. The object registers its class under the
// name it returns, creates or subclasses a window and receives its messages in HandleMessage.
#include <windows.h>

namespace DuiLib {

class CWindowWnd {
 public:
  CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;
  virtual ~CWindowWnd();

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  bool RegisterWindowClass();
  // Null when the window could not be made; the object then stays the caller's (OnFinalMessage
  // is not called for a window that never finished its creation).
  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
              const RECT& rc, HMENU hMenu = nullptr);
  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
              int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
              int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
  // Takes over an existing window: its procedure becomes ours, the old one stays reachable
  // through CallWindowProc for every message we pass on.
  HWND Subclass(HWND hWnd);
  void Unsubclass();
  bool IsSubclassed() const { return m_bSubclassed; }

  void ShowWindow(bool bShow = true, bool bTakeFocus = true);
  // Runs a nested message loop until the window is gone, with its owner disabled. Returns the
  // value given to Close. A WM_QUIT seen inside ends the loop and is posted again afterwards, so
  // the outer loop ends too.
  UINT ShowModal();
  // Posts WM_CLOSE; nRet becomes ShowModal's result.
  void Close(UINT nRet = IDOK);
  // Centres on the owner (or the monitor's work area without one), kept inside the work area.
  void CenterWindow();
  void SetIcon(UINT nRes);

  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  void ResizeClient(int cx = -1, int cy = -1);

 protected:
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual LPCTSTR GetSuperClassName() const;
  virtual UINT GetClassStyle() const;
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Called after WM_NCDESTROY, when the window is gone. The kit never deletes the object:
  // windows that are created with new delete themselves here.
  virtual void OnFinalMessage(HWND hWnd);

  static LRESULT CALLBACK __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK __ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  WNDPROC m_OldWndProc = ::DefWindowProcW;
  bool m_bSubclassed = false;
  bool m_bInCreate = false;
  UINT m_nModalResult = 0;

 private:
  static LRESULT Dispatch(CWindowWnd* pThis, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};

}  // namespace DuiLib
