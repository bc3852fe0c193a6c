#pragma once
// CPaintManagerUI: the control tree of one window. It lays the tree out, paints it through a
// back buffer, turns mouse and keyboard messages into control events, sends notifications to
// the window's notifiers and keeps the window's fonts, images and skin settings.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "duilib/UIBase.h"
#include "duilib/UIDecodedImage.h"
#include "duilib/UIDefine.h"
#include "duilib/UIHandles.h"

namespace DuiLib {

struct TImageInfo;  // a decoded image, private to the kit

// The largest image a skin gets decoded, width times height (16 Mi pixels, 64 MiB once decoded):
// more than any window of ours shows, far less than an image may claim in a few kilobytes.
constexpr uint64_t kDefaultImagePixelLimit = 16ull * 1024 * 1024;
class CShadowUI;   // the drop shadow window, private to the kit

struct TFontInfo {
  detail::GdiObject<HFONT> hFont;  // the manager's own font, deleted with the record
  std::wstring sFontName;
  int iSize = 12;
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  TEXTMETRICW tm = {};
};

// Makes the skinned tooltip of a control that names a tooltip skin ("usertooltip"). The made
// window must already have subclassed hwndToolTip; the paint manager unsubclasses and deletes it.
typedef CWindowWnd* (*PFN_CREATE_USER_TOOLTIP)(CControlUI* pOwner, HWND hwndToolTip,
                                               LPCTSTR pstrSkin);

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;
  ~CPaintManagerUI();

  void Init(HWND hWnd);
  HWND GetPaintWindow() const { return m_hWndPaint; }
  HWND GetTooltipWindow() const { return m_hwndTooltip; }
  CWindowWnd* GetUserTooltipWindow() const { return m_pUserTooltip; }

  // --- process-wide ---
  static HINSTANCE GetInstance();
  static void SetInstance(HINSTANCE hInst);
  // The program's folder, with a trailing separator.
  static std::wstring GetInstancePath();
  static void SetResourcePath(LPCTSTR pStrPath);
  static std::wstring GetResourcePath();
  static void SetUserToolTipFactory(PFN_CREATE_USER_TOOLTIP pfn);
  // Runs the message loop until WM_QUIT.
  static void MessageLoop();
  // Gives the managers of the message's window and its ancestors the first look (keys).
  static bool TranslateMessage(const LPMSG pMsg);
  static void Term();

  // --- skin settings of the window ---
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  RECT GetSizeBox() const { return m_rcSizeBox; }
  void SetSizeBox(const RECT& rc) { m_rcSizeBox = rc; }
  RECT GetCaptionRect() const { return m_rcCaption; }
  void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
  SIZE GetRoundCorner() const { return m_szRoundCorner; }
  void SetRoundCorner(int cx, int cy) { m_szRoundCorner = {cx, cy}; }
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMinInfo(int cx, int cy) { m_szMinWindow = {cx, cy}; }
  SIZE GetMaxInfo() const { return m_szMaxWindow; }
  void SetMaxInfo(int cx, int cy) { m_szMaxWindow = {cx, cy}; }
  bool IsShowShadow() const { return m_bShowShadow; }
  void SetShowShadow(bool show) { m_bShowShadow = show; }
  const std::wstring& GetShadowImage() const { return m_sShadowImage; }
  void SetShadowImage(LPCTSTR image) { m_sShadowImage = image ? image : L""; }
  RECT GetShadowCorner() const { return m_rcShadowCorner; }
  void SetShadowCorner(const RECT& rc) { m_rcShadowCorner = rc; }
  // The shadow's window once the skinned window is shown with "showshadow", else null.
  HWND GetShadowWindow() const;
  DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
  void SetDefaultFontColor(DWORD dwColor) { m_dwDefaultFontColor = dwColor; }
  DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
  void SetDefaultDisabledColor(DWORD dwColor) { m_dwDefaultDisabledColor = dwColor; }
  // The window's extra attributes from the skin that the kit does not use itself.
  void SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  std::wstring GetWindowAttribute(LPCTSTR pstrName) const;

  // --- fonts and images ---
  // Font ids are the skin's; -1 is the default font.
  HFONT AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT GetFont(int id);
  const TFontInfo* GetFontInfo(int id);
  // A decoded image, cached by name. The name is a resource id, a path under the resource
  // folder (or in the resource zip) or an absolute path. Null when it cannot be read, is no
  // image, or claims more pixels than the manager's limit (a missing image: the control draws
  // what it has without it).
  const TImageInfo* GetImage(const std::wstring& name);
  // The largest image (width times height) this manager decodes; a window that shows only small
  // images (a pushed icon) sets a smaller one. Applies to images not cached yet.
  void SetImagePixelLimit(uint64_t pixels) { m_imagePixelLimit = pixels; }
  uint64_t GetImagePixelLimit() const { return m_imagePixelLimit; }
  // Width and height of a cached or loadable image; false when it cannot be loaded.
  bool GetImageSize(const std::wstring& name, SIZE& size);
  void RemoveAllImages();
  // Caches an image decoded elsewhere under name, in place of what was cached under it; false
  // (and nothing cached) when it is no image. Painting the name draws it without a decode.
  bool AddImage(const std::wstring& name, CDecodedImage image);
  // Drops what is cached under name: the file behind it may go, or come again under that name.
  void RemoveImage(const std::wstring& name);
  // Names cached, missing images included.
  size_t GetImageCount() const { return m_images.size(); }
  // Default attribute lists per control class, from the skin's Default elements.
  void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
  std::wstring GetDefaultAttributeList(LPCTSTR pStrControlName) const;

  // --- the control tree ---
  bool AttachDialog(CControlUI* pControl);
  CControlUI* GetRoot() const { return m_pRoot; }
  bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
  void ReapObjects(CControlUI* pControl);
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindControl(LPCTSTR pstrName) const;
  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* pControl);
  void NeedUpdate() { m_bUpdateNeeded = true; }
  void Invalidate();
  void Invalidate(const RECT& rcItem);
  // Lays the tree out now (when needed) and raises "windowinit" the first time.
  void UpdateLayout();
  // Paints the whole client area into hDC (pixel checks, WM_PRINTCLIENT).
  void PaintTo(HDC hDC);

  bool AddNotifier(INotifyUI* pControl);
  bool RemoveNotifier(INotifyUI* pControl);
  void SendNotify(TNotifyUI& Msg, bool bAsync = false);
  void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool bAsync = false);
  bool AddPreMessageFilter(IMessageFilterUI* pFilter);
  bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
  bool AddMessageFilter(IMessageFilterUI* pFilter);
  bool RemoveMessageFilter(IMessageFilterUI* pFilter);
  bool AddTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator);
  bool RemoveTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator);
  // A control whose tree is being deleted must not get events or notifications any more.
  void ForgetControl(CControlUI* pControl);

  // Handles the window's messages for the tree; true when lRes is the answer.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  // Leaves the hover state of every control, as when the mouse leaves the window.
  void MouseLeave();
  // Runs the hover step for the control at pt, as after the hover time (tests call it directly).
  void MouseHover(POINT pt);

 private:
  void DrawTree(HDC hDC, const RECT& rcPaint);
  void ShowToolTip(CControlUI* pHover, POINT pt);
  void DestroyToolTips();
  void SetHot(CControlUI* pControl, POINT pt);

  HWND m_hWndPaint = nullptr;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  bool m_bUpdateNeeded = false;
  bool m_bFirstLayout = true;
  bool m_bMouseTracking = false;
  bool m_bMouseCapture = false;

  SIZE m_szInitWindowSize = {0, 0};
  SIZE m_szMinWindow = {0, 0};
  SIZE m_szMaxWindow = {0, 0};
  SIZE m_szRoundCorner = {0, 0};
  RECT m_rcSizeBox = {0, 0, 0, 0};
  RECT m_rcCaption = {0, 0, 0, 0};
  bool m_bShowShadow = false;
  std::wstring m_sShadowImage;
  RECT m_rcShadowCorner = {0, 0, 0, 0};
  DWORD m_dwDefaultFontColor = 0xFF000000;
  DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
  std::map<std::wstring, std::wstring> m_windowAttributes;

  HWND m_hwndTooltip = nullptr;
  CWindowWnd* m_pUserTooltip = nullptr;
  std::unique_ptr<CShadowUI> m_shadow;

  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_preMessageFilters;
  std::vector<IMessageFilterUI*> m_messageFilters;
  std::vector<ITranslateAccelerator*> m_translateAccelerators;
  std::vector<TNotifyUI> m_asyncNotify;
  std::map<std::wstring, std::wstring> m_defaultAttrs;
  std::map<int, TFontInfo> m_fonts;
  TFontInfo m_defaultFont;
  std::map<std::wstring, std::unique_ptr<TImageInfo>> m_images;
  uint64_t m_imagePixelLimit = kDefaultImagePixelLimit;
};

}  // namespace DuiLib
