#pragma once
// The messengers of the channels whose partner hall names a window of its own on the command line
// ("--winid"): they keep that window's handle and send it the WM_COPYDATA records (kind 1 when the
// login is done or the game has ended, kind 2 with a text), and open the channel's pages in the
// web-view component through the shell the channel hands them. The three halls differ only in
// names and in which page window they use. Each is one process-wide object, created on first use,
// used on the UI thread only.
#include <windows.h>

#include <string>

#include "ChannelShell.h"

namespace GAMELAUNCHER {

class YLLoginWnd;

class HallMessenger {
  public:
    // The hall window: the "--winid" text read as a signed decimal number; 0 when there is none.
    void SetHallWindow(const std::wstring& winidText);
    void SetHallWindow(HWND hall) { m_hall = hall; }
    HWND HallWindow() const { return m_hall; }

    // Kind 1 with the text "1". Kind 2 with the text (at most 259 UTF-16 units are sent). Nothing
    // is sent while the handle is 0; the hall's answer is ignored, so both return true.
    bool NotifyDone();
    bool SendText(const std::wstring& text);

    // Forgets the hall window (tests).
    void Reset() { m_hall = nullptr; }

  protected:
    explicit HallMessenger(std::wstring tag) : m_tag(std::move(tag)) {}
    ~HallMessenger() = default;

    // The web-view component's URL window of 1200 x 850 and its own page window; web addresses only.
    bool OpenInUrlWindow(ChannelShell& shell, const std::string& url);
    bool OpenInWebView(ChannelShell& shell, const std::string& url);

    std::wstring m_tag;

  private:
    HWND m_hall = nullptr;
};

// The Ostra hall (op_id 566).
class OstraHallMessenger : public HallMessenger {
  public:
    static OstraHallMessenger& GetInstance();
    // The login page in the web-view component; the result reaches the callback before the call
    // returns.
    void OpenLoginPage(ChannelShell& shell, const std::string& url, const WebLoginResultFn& onResult);
    void OpenUrl(ChannelShell& shell, const std::string& url) { OpenInUrlWindow(shell, url); }
    void OpenPayUrl(ChannelShell& shell, const std::string& url) { OpenInUrlWindow(shell, url); }

  private:
    OstraHallMessenger() : HallMessenger(L"[ostragame hall]") {}
};

// The Pellow hall (op_id 90). Its login window is the channel's own.
class PellowHallMessenger : public HallMessenger {
  public:
    static PellowHallMessenger& GetInstance();
    // Both return false, as the hall's channel expects of a page that opens asynchronously.
    bool OpenUrl(ChannelShell& shell, const std::string& url) {
        OpenInUrlWindow(shell, url);
        return false;
    }
    bool OpenPayUrl(ChannelShell& shell, const std::string& url) { return OpenUrl(shell, url); }
    // The login run: shows the hall's login window with the address modally and returns once it
    // has closed; the result reaches the callback inside. The window is made once: the run
    // happens once per process (a later call returns at once).
    void OpenLoginWindow(std::wstring address, const WebLoginResultFn& onResult);
    bool HasLoginWindow() const { return m_loginWnd != nullptr; }
    // Forgets the login window, so that a test can run the login again.
    void ResetLoginWindow();

  private:
    PellowHallMessenger() : HallMessenger(L"[ostragame hall]") {}
    YLLoginWnd* m_loginWnd = nullptr;  // kept until the process ends
};

// The Dunmore hall (op_id 3202): its pay pages use the web view's own page window.
class DunmoreHallMessenger : public HallMessenger {
  public:
    static DunmoreHallMessenger& GetInstance();
    bool NotifyGameExit() { return NotifyDone(); }
    void OpenPage(ChannelShell& shell, const std::string& url) { OpenInWebView(shell, url); }
    void OpenPageSized(ChannelShell& shell, const std::string& url) { OpenInUrlWindow(shell, url); }

  private:
    DunmoreHallMessenger() : HallMessenger(L"[Ostragame hall]") {}
};

}  // namespace GAMELAUNCHER
