#pragma once
// DuiLib::CCustomToolTipWnd: a tooltip drawn from a skin of its own. A control names that skin
// in its "usertooltip" attribute; on a hover the paint manager hands its native tooltip window
// to this class, which draws the skin (its label "content" shows the control's tooltip text)
// centred under the control. Showing, hiding and timing stay the system tooltip's.
#include "duilib/UIlib.h"

namespace DuiLib {

class CCustomToolTipWnd : public CWindowWnd {
 public:
  explicit CCustomToolTipWnd(CControlUI* pOwner);

  // Makes the paint managers use this class for controls with "usertooltip". Called once at
  // start-up by the launcher.
  static void Register();

  // Builds the tooltip's controls from the skin (a skin file name or XML text).
  void Init(LPCTSTR pstrSkin);
  CPaintManagerUI& GetPaintManager() { return m_pm; }
  CControlUI* GetOwner() const { return m_pOwner; }

 protected:
  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // The paint manager deletes the object.
  void OnFinalMessage(HWND hWnd) override;

 private:
  void FillContent(CControlUI* pControl);
  void PlaceUnderOwner(WINDOWPOS* pos);

  CPaintManagerUI m_pm;
  CControlUI* m_pOwner;
};

}  // namespace DuiLib
