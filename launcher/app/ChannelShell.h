#pragma once
// How the channels reach the shell, the web-view component and the reporter: one seam, which a
// channel state receives when it is made (ChannelSeams), so tests hand in recorders and nothing
// is opened, ended or sent.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "PFUserInfo.h"
#include "WebWndHelper.h"

namespace GAMELAUNCHER {

// How long a login page's opening waits, beyond the component's call, for an answer the component
// delivers from the UI thread's messages.
constexpr unsigned kLoginPageAnswerLimitMs = 5000;

// The result callback of a web login page: the code, a text and the user the page reported.
using WebLoginResultFn =
    std::function<bool(const int& code, const std::string& text, const CORVEXDLL::tagPFUserInfo& info)>;
// The cookie callback some pages call with two texts; the channel keeps the second one.
using WebLoginCookieFn = std::function<bool(std::string text, std::string cookie)>;

struct ChannelShell {
    // Opens a web address in the user's browser: callers hand it what WebAddressForShell made of
    // the address (the real shell takes that road again and opens nothing else).
    std::function<void(const std::wstring& url)> openUrl;
    // Starts a program without waiting for it; false when it could not be started (the system
    // error is left in GetLastError).
    std::function<bool(const std::wstring& file, const std::wstring& params, const std::wstring& folder)>
        startProgram;
    // Ends the first running process of that executable name (case ignored); false when none.
    std::function<bool(const std::wstring& exeName)> endProcessByName;
    // Opens a login page in the web-view component's login window and returns once the page has
    // reported its result through the callback: the component answers before its call returns;
    // one that answers from its messages after the call gets kLoginPageAnswerLimitMs more.
    // Without the component nothing opens and no result comes.
    std::function<void(const std::string& url, const WebLoginResultFn& onResult,
                       const WebLoginCookieFn& onCookie)>
        openLoginPage;
    // The same through the channel's web-window helper, which opens the page the channel's way
    // (the page call, or the login window with the title).
    std::function<void(WebWndChannel channel, const std::string& url, const std::string& title,
                       const WebLoginResultFn& onResult, const WebLoginCookieFn& onCookie)>
        openHelperLoginPage;
    // Hands a text to the web-view component (a login cookie, before the page that needs it opens).
    std::function<void(const std::string& text)> sendText;
    // The web-view component's URL window of that size (the channels pass 1200 x 850, flag 0).
    std::function<void(const std::string& url, int width, int height, int flag)> openUrlWindow;
    // The web-view component's own page window (pay pages of some halls).
    std::function<void(const std::string& url)> openWebViewPage;
    // The web-view component's keyed window: with useKey the page opens under the key (one window
    // per key), otherwise in the URL window of 1200 x 850.
    std::function<void(const std::string& key, const std::string& url, bool useKey)> openKeyedWindow;
    // Shows a page in a new embedded-browser pop-up over the parent window (top-most without one).
    std::function<void(HWND parent, const std::wstring& url)> openPayWindow;
    // Sleeps on the UI thread (the short pause after the page processes were ended); the clock
    // seam's sleep in the program.
    std::function<void(unsigned ms)> sleep;
    // A system message box (MessageBoxW); returns the button pressed.
    std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, unsigned type)>
        messageBox;
    // One client event record to the collection endpoint.
    std::function<void(const std::string& eventId, const std::string& label, const std::string& result)>
        report;

    // The system's shell and the web-view component.
    static ChannelShell& Real();
    // The system's shell over that web-view component, which must outlive the shell (tests: the
    // library in a folder of their own).
    static ChannelShell OverWebView(RuzeWndHost& webView);
};

// The web-view routes for addresses from the game, a page or a partner: only what decodes to an
// absolute http:// or https:// address is handed on (a web view shows a local file as readily as a
// page); anything else is logged under the tag and dropped. The address goes on undecoded. False
// when dropped.
bool OpenWebAddressInUrlWindow(ChannelShell& shell, const std::wstring& tag, const std::string& url,
                               int width = 1200, int height = 850, int flag = 0);
bool OpenWebAddressInWebView(ChannelShell& shell, const std::wstring& tag, const std::string& url);
bool OpenWebAddressInKeyedWindow(ChannelShell& shell, const std::wstring& tag, const std::string& key,
                                 const std::string& url, bool useKey);

}  // namespace GAMELAUNCHER
