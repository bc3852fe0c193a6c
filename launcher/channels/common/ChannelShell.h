#pragma once
// How the channels reach the shell, the web-view component and the reporter: one seam, so tests
// replace it with recorders and nothing is opened, ended or sent.
#include <windows.h>

#include <functional>
#include <string>

#include "PFUserInfo.h"

namespace GAMELAUNCHER {

// The result callback of a web login page: the code, a text and the user the page reported.
using WebLoginResultFn =
    std::function<bool(const int& code, const std::string& text, const CORVEXDLL::tagPFUserInfo& info)>;
// The cookie callback some pages call with two texts; the channel keeps the second one.
using WebLoginCookieFn = std::function<bool(std::string text, std::string cookie)>;

struct ChannelShell {
    // Opens a web address in the user's browser.
    std::function<void(const std::wstring& url)> openUrl;
    // Starts a program without waiting for it; false when it could not be started (the system
    // error is left in GetLastError).
    std::function<bool(const std::wstring& file, const std::wstring& params, const std::wstring& folder)>
        startProgram;
    // Ends the first running process of that executable name (case ignored); false when none.
    std::function<bool(const std::wstring& exeName)> endProcessByName;
    // Opens a login page in the web-view component and returns once the page has reported its
    // result through the callback (or after a long time limit). Without the component nothing
    // opens and no result comes.
    std::function<void(const std::string& url, const WebLoginResultFn& onResult,
                       const WebLoginCookieFn& onCookie)>
        openLoginPage;
    // Shows a page in a new embedded-browser pop-up over the parent window (top-most without one).
    std::function<void(HWND parent, const std::wstring& url)> openPayWindow;
    // Sleeps on the UI thread (the short pause after the page processes were ended).
    std::function<void(unsigned ms)> sleep;
    // One client event record to the collection endpoint.
    std::function<void(const std::string& eventId, const std::string& label, const std::string& result)>
        report;

    static ChannelShell& Current();
    static void SetForTesting(const ChannelShell* shell);  // null restores the real shell
};

}  // namespace GAMELAUNCHER
