#pragma once
// CControlUI: the base of every control of a skin. It holds the position, the look (colours,
// images, text) and the state shared by all controls, and paints a background, a border and
// its text. Containers and the concrete controls derive from it.
#include <windows.h>

#include <map>
#include <string>

#include "duilib/UIDefine.h"

namespace DuiLib {

typedef CControlUI*(CALLBACK* FINDCONTROLPROC)(CControlUI*, LPVOID);

class CControlUI {
 public:
  CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;
  virtual ~CControlUI();

  virtual std::wstring GetName() const;
  virtual void SetName(LPCTSTR pstrName);
  virtual LPCTSTR GetClass() const;
  // The named interface of this control ("Control", "Container", ...), or null.
  virtual LPVOID GetInterface(LPCTSTR pstrName);
  virtual UINT GetControlFlags() const;

  virtual bool Activate();
  virtual CPaintManagerUI* GetManager() const;
  virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
  virtual CControlUI* GetParent() const;

  // Text. A text from the skin is a text id, looked up in the text table whenever it is read,
  // so a language change shows at the next paint. A text set by code is shown as it is.
  virtual std::wstring GetText() const;
  virtual void SetText(LPCTSTR pstrText);
  void SetTextId(LPCTSTR pstrId);
  bool IsTextId() const { return m_bTextIsId; }

  // Look.
  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD dwBackColor);
  const std::wstring& GetBkImage() const { return m_sBkImage; }
  // An image description: "name", or "file='...' source='l,t,r,b' ...". A file path from outside
  // the skin goes in as ImageFileDescription(path), never bare: a path that holds "=" (an
  // install folder D:\Games=Demo\) would read as key=value and never be drawn.
  void SetBkImage(LPCTSTR pStrImage);
  DWORD GetBorderColor() const { return m_dwBorderColor; }
  void SetBorderColor(DWORD dwBorderColor);
  int GetBorderSize() const { return m_nBorderSize; }
  void SetBorderSize(int nSize);

  // Position. GetPos is the rectangle in the window's client area.
  virtual const RECT& GetPos() const;
  // Called by code, a float control keeps the new place (relative to its parent) through later
  // layouts. Layouts place their children with SetLayoutPos.
  virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
  void SetLayoutPos(RECT rc, bool bNeedInvalidate = true);
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  virtual int GetX() const;
  virtual int GetY() const;
  virtual RECT GetPadding() const;
  virtual void SetPadding(RECT rcPadding);
  virtual SIZE GetFixedXY() const;
  virtual void SetFixedXY(SIZE szXY);
  virtual int GetFixedWidth() const;
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const;
  virtual void SetFixedHeight(int cy);
  virtual int GetMinWidth() const;
  virtual void SetMinWidth(int cx);
  virtual int GetMaxWidth() const;
  virtual void SetMaxWidth(int cx);
  virtual int GetMinHeight() const;
  virtual void SetMinHeight(int cy);
  virtual int GetMaxHeight() const;
  virtual void SetMaxHeight(int cy);
  // A float control is placed by its "pos" relative to its parent's top left corner, or, once
  // a float percent is set, by shares of the parent's size.
  virtual bool IsFloat() const;
  virtual void SetFloat(bool bFloat = true);
  virtual TPercentInfo GetFloatPercent() const;
  virtual void SetFloatPercent(TPercentInfo piFloatPercent);

  // Tooltips: the plain text, its maximum width, and the skin of a skinned tooltip.
  virtual std::wstring GetToolTip() const;
  virtual void SetToolTip(LPCTSTR pstrText);
  virtual void SetToolTipWidth(int nWidth);
  virtual int GetToolTipWidth() const;
  const std::wstring& GetUserToolTip() const { return m_sUserToolTip; }
  void SetUserToolTip(LPCTSTR pstrSkin);

  // State.
  virtual bool IsVisible() const;
  virtual void SetVisible(bool bVisible = true);
  // Called by the parent when a hidden ancestor hides this control without changing its flag.
  virtual void SetInternVisible(bool bVisible = true);
  virtual bool IsEnabled() const;
  virtual void SetEnabled(bool bEnable = true);
  virtual bool IsMouseEnabled() const;
  virtual void SetMouseEnabled(bool bEnable = true);
  virtual bool IsFocused() const;
  virtual void SetFocus();

  UINT_PTR GetTag() const { return m_pTag; }
  void SetTag(UINT_PTR pTag) { m_pTag = pTag; }
  const std::wstring& GetUserData() const { return m_sUserData; }
  void SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText ? pstrText : L""; }

  virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

  void Invalidate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void NeedUpdate();
  void NeedParentUpdate();

  virtual void Init();
  virtual void DoInit();
  virtual void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);

  // Attributes by name, as the skin gives them. Names compare without regard to case, except
  // "usertooltip".
  virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  // "name=\"value\" name2=\"value2\"" lists, as used by the skin's Default elements.
  void ApplyAttributeList(LPCTSTR pstrList);

  // The size this control wants when szAvailable is offered; zero parts mean "take what you get".
  virtual SIZE EstimateSize(SIZE szAvailable);

  virtual void DoPaint(HDC hDC, const RECT& rcPaint);
  virtual void PaintBkColor(HDC hDC);
  virtual void PaintBkImage(HDC hDC);
  virtual void PaintStatusImage(HDC hDC);
  virtual void PaintText(HDC hDC);
  virtual void PaintBorder(HDC hDC);

  // Draws an image description ("name" or "file='id' source='l,t,r,b' ...") into this control.
  bool DrawImage(HDC hDC, const std::wstring& image);

 protected:
  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  std::wstring m_sName;
  bool m_bUpdateNeeded = true;
  RECT m_rcItem = {0, 0, 0, 0};
  RECT m_rcPadding = {0, 0, 0, 0};
  SIZE m_cXY = {0, 0};
  SIZE m_cxyFixed = {0, 0};
  SIZE m_cxyMin = {0, 0};
  SIZE m_cxyMax = {9999, 9999};
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bFocused = false;
  bool m_bFloat = false;
  bool m_bSetPos = false;
  RECT m_rcPaint = {0, 0, 0, 0};
  bool m_bToolTipIsId = false;
  TPercentInfo m_piFloatPercent;

  std::wstring m_sText;
  bool m_bTextIsId = false;
  std::wstring m_sToolTip;
  int m_nTooltipWidth = 300;
  std::wstring m_sUserToolTip;
  std::wstring m_sUserData;
  UINT_PTR m_pTag = 0;

  DWORD m_dwBackColor = 0;
  DWORD m_dwBorderColor = 0;
  int m_nBorderSize = 0;
  std::wstring m_sBkImage;
};

// The image description of one file: file="<path>" (a path holds no quotation mark).
inline std::wstring ImageFileDescription(const std::wstring& path) { return L"file=\"" + path + L"\""; }

// The size at which a control shows its background image: its laid-out size, else the size its
// skin fixes; a side that is neither (left to a layout not made yet) is 0.
inline SIZE ImageDisplaySize(const CControlUI& control) {
  const int width = control.GetWidth() > 0 ? control.GetWidth() : control.GetFixedWidth();
  const int height = control.GetHeight() > 0 ? control.GetHeight() : control.GetFixedHeight();
  return {width > 0 ? width : 0, height > 0 ? height : 0};
}

// Parsing helpers shared by the controls and the builder.
bool ParseRect(LPCTSTR value, RECT& rc);
bool ParseSize(LPCTSTR value, SIZE& sz);
// A decimal layout number (a width, a padding); 0 when there is none. ParseRect, ParseSize and this
// hold every number to +-kMaxLayoutCoordinate.
int ParseLayoutInt(LPCTSTR value);
DWORD ParseColor(LPCTSTR value);
bool ParseBool(LPCTSTR value);

}  // namespace DuiLib
