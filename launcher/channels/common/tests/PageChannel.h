#pragma once
// A channel that logs in through the web login page the way the hall channels do: code 0 with a
// user is a login, code 1 a closed page. LoginWithCookie also keeps the cookie's second text, and
// route chooses the web-window helper that opens the page.
#include <string>

#include "StandardChannelState.h"

class PageChannel : public GAMELAUNCHER::StandardChannelState {
  public:
    explicit PageChannel(GAMELAUNCHER::ChannelSeams seams = GAMELAUNCHER::ChannelSeams())
        : StandardChannelState(L"[test hall]", std::wstring(), seams) {}
    bool Login(const std::string& url) { return OpenWebLoginPage(url, true, true); }
    bool LoginWithCookie(const std::string& url) {
        return OpenWebLoginPage(url, true, true, [this](std::string, std::string value) {
            cookie = value;
            return true;
        });
    }
    CORVEXDLL::tagPFUserInfo user;
    std::string cookie;
    // The web-window helper that opens the page (none: the library's login window).
    std::optional<WebWndChannel> route;

  protected:
    std::optional<WebWndChannel> LoginPageRoute() const override { return route; }
    bool OnWebLoginResult(const int& code, const std::string&, const CORVEXDLL::tagPFUserInfo& info) override {
        ReportWebLoginResult();
        if (code == 1) {
            FailWebLogin("from web close");
            return false;
        }
        if (code != 0) return false;
        user = info;
        if (user.user_id.empty()) return false;
        m_ready = true;
        return true;
    }
};
