#pragma once
// Basic types of the skinned-window kit: events, notifications and the small interfaces through
// which windows, the paint manager and the dialog builder talk to each other.
#include <windows.h>

#include <string>

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;

// Where a window's skin comes from. The loader keeps its skin as a zip inside its executable.
enum UILIB_RESOURCETYPE {
  UILIB_FILE = 1,
  UILIB_ZIP = 2,
  UILIB_RESOURCE = 3,
  UILIB_ZIPRESOURCE = 4,
};

enum EVENTTYPE_UI {
  UIEVENT__FIRST = 1,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_SCROLLWHEEL,
  UIEVENT_KEYDOWN,
  UIEVENT_CHAR,
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETCURSOR,
  UIEVENT_TIMER,
  UIEVENT__LAST,
};

// Flags of CControlUI::FindControl.
enum : UINT {
  UIFIND_ALL = 0x00000000,
  UIFIND_VISIBLE = 0x00000001,
  UIFIND_ENABLED = 0x00000002,
  UIFIND_HITTEST = 0x00000004,
  UIFIND_TOP_FIRST = 0x00000008,
  UIFIND_ME_FIRST = 0x80000000,
};

// Flags of CControlUI::GetControlFlags.
enum : UINT {
  UIFLAG_TABSTOP = 0x00000001,
  UIFLAG_SETCURSOR = 0x00000002,
  UIFLAG_WANTRETURN = 0x00000004,
};

// Notification types the windows route through their notify maps.
#define DUI_MSGTYPE_CLICK L"click"
#define DUI_MSGTYPE_SELECTCHANGED L"selectchanged"
#define DUI_MSGTYPE_WINDOWINIT L"windowinit"
#define DUI_MSGTYPE_TEXTCHANGED L"textchanged"
#define DUI_MSGTYPE_RETURN L"return"
#define DUI_MSGTYPE_SETFOCUS L"setfocus"
#define DUI_MSGTYPE_KILLFOCUS L"killfocus"
#define DUI_MSGTYPE_TABSELECT L"tabselect"
#define DUI_MSGTYPE_TIMER L"timer"
#define DUI_MSGTYPE_ITEMSELECT L"itemselect"

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  wchar_t chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct TNotifyUI {
  std::wstring sType;
  std::wstring sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// The range of every number of a layout (positions, sizes, radii, paddings, border widths): a
// skin or a setting that claimed a window of 2^31 pixels with a corner of the same radius ended the
// launcher silently under Wine. No screen a window of ours appears on comes near it.
constexpr LONG kMaxLayoutCoordinate = 16384;
// The largest font size (pixels); a glyph of a larger one costs the text renderer its square.
constexpr int kMaxFontSize = 512;

inline LONG ClampLayoutNumber(long long value) {
  return value < -kMaxLayoutCoordinate ? -kMaxLayoutCoordinate
                                       : (value > kMaxLayoutCoordinate ? kMaxLayoutCoordinate : static_cast<LONG>(value));
}
inline void ClampLayoutRect(RECT& rc) {
  rc = {ClampLayoutNumber(rc.left), ClampLayoutNumber(rc.top), ClampLayoutNumber(rc.right), ClampLayoutNumber(rc.bottom)};
}
// A share of the parent's size held to 0 .. 1; not a number counts as 0 (it would reach a cast
// to an integer, which has no value for it).
inline double ClampShare(double share) { return share >= 0.0 ? (share <= 1.0 ? share : 1.0) : 0.0; }

// A float position given as shares of the parent's size (0.0 .. 1.0 each).
struct TPercentInfo {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;

 protected:
  ~INotifyUI() = default;
};

class IMessageFilterUI {
 public:
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;

 protected:
  ~IMessageFilterUI() = default;
};

class IDialogBuilderCallback {
 public:
  // Called for every element name the builder does not know; null leaves the element out.
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;

 protected:
  ~IDialogBuilderCallback() = default;
};

class ITranslateAccelerator {
 public:
  virtual LRESULT TranslateAccelerator(MSG* pMsg) = 0;

 protected:
  ~ITranslateAccelerator() = default;
};

}  // namespace DuiLib
