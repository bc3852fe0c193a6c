#pragma once
// The Brisco hall's pay window: a plain window with the embedded Internet Explorer control that
// shows one pay page until the player closes it. Each pay request makes one; it deletes itself
// once destroyed. The page's new windows go as WebPageEvents says.
#include <windows.h>

#include <string>

#include "WebPageEvents.h"
#include "duilib/UIlib.h"

namespace GAMELAUNCHER {

class XKPayIEWnd : public DuiLib::WindowImplBase {
  public:
    // owner: the game's main window (may be null; kept, not used). address: UTF-8.
    XKPayIEWnd(HWND owner, std::string address);
    ~XKPayIEWnd() override;

    // Creates the window (700 x 500, owned by the owner, title "IEMainWnd") and centres it. The
    // window, which deletes itself once destroyed; null when it could not be made, and the object
    // is then deleted here.
    static XKPayIEWnd* Open(HWND owner, const std::string& address);

    static constexpr int kWidth = 700;
    static constexpr int kHeight = 500;

  protected:
    LPCTSTR GetWindowClassName() const override { return L"XKPayIEWnd"; }
    std::wstring GetSkinFile() override { return L"XML_MAIN_WINDOW_PAY_IE"; }
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;

  private:
    HWND m_owner;
    std::string m_address;
    WebPageEvents m_events;  // the page's new windows
};

}  // namespace GAMELAUNCHER
