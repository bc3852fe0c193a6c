#pragma once
// WindowImplBase: a skinned top-level window. On WM_CREATE it builds its skin into its paint
// manager and calls InitWindow; it draws its own frame (no system caption), lets the user drag
// it by the skin's caption area and size it by the skin's size box, and routes notifications
// through the class's notify map.
#include <string>

#include "duilib/UIBase.h"
#include "duilib/UIManager.h"
#include "duilib/UINotifyPump.h"

namespace DuiLib {

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  CPaintManagerUI& GetPaintManager() { return m_pm; }
  CControlUI* FindControl(LPCTSTR name) const { return m_pm.FindControl(name); }
  // Why the window could not be made (its skin could not be read or built); empty otherwise.
  const std::wstring& GetSkinError() const { return m_sSkinError; }

  // The message the kit posts to itself after WM_CREATE so that the first layout (and with it
  // "windowinit") happens even for a window that is never shown.
  static const UINT kFirstLayoutMessage = WM_APP + 0x3F00;

 protected:
  // --- what concrete windows override ---
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  virtual void InitWindow();
  virtual std::wstring GetSkinFolder();
  virtual std::wstring GetSkinFile() = 0;
  virtual UILIB_RESOURCETYPE GetResourceType() const;
  virtual std::wstring GetZIPFileName() const;
  virtual LPCTSTR GetResourceID() const;
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  // First look at every message; set bHandled to answer it here.
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void Notify(TNotifyUI& msg) override;
  virtual void OnClick(TNotifyUI& msg);
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

  // The skin could not be built: the window is destroyed and this text says why.
  std::wstring m_sSkinError;
  CPaintManagerUI m_pm;

  DUI_DECLARE_MESSAGE_MAP()
};

}  // namespace DuiLib
