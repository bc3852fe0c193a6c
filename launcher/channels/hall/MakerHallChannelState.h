#pragma once
// What the two editions of the maker's own hall share (Tovani hall, op_id 1, and QvT3, op_id 3235):
// the login page in the web-view component answering with the hall user and a cookie, the cookie
// handed to the web view before a page that needs it, the pay page in the web view's window keyed
// by the cookie, and the launch keys of the hall user block, the cookie and the extra parameters.
#include <string>

#include "SembraExchange.h"
#include "StandardChannelState.h"

namespace Json {
class Value;
}

namespace GAMELAUNCHER {

class MakerHallChannelState : public StandardChannelState {
  public:
    // The login connector's requests end after exchangeTimeLimitSeconds (tests lower it).
    explicit MakerHallChannelState(ChannelSeams seams = ChannelSeams(),
                                   int exchangeTimeLimitSeconds = SembraExchange::kTimeLimitSeconds);
    ~MakerHallChannelState() override;

    void Uninit() override {}
    bool NeedGameUpdate() override { return true; }
    void OnNotifyExit() override {}
    void OnChannelNotify() override {}
    // Only once logged in: the game's pay page in the web view's window (keyed by the cookie).
    void OpenPayPage(const std::string& params) override;

    // The page's second callback: the second text is the player's cookie.
    virtual bool OnWebLoginCookie(std::string text, std::string cookie);

    const CORVEXDLL::tagPFUserInfo& User() const { return m_user; }
    const std::string& Cookie() const { return m_cookie; }

  protected:
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::UrlWindow; }
    CustomDatRow CustomRow() const override { return CustomDatRow{true, true, false}; }

    // The page's result as both editions read it: logged and reported; code 1 (closed) fails the
    // login, code 0 takes the user and sets the ready flag, any other code changes nothing.
    bool TakeLoginResult(int code, const CORVEXDLL::tagPFUserInfo& info);
    // The cookie callback bound to OnWebLoginCookie.
    WebLoginCookieFn CookieCallback();
    // The cookie to the web view, with the pauses the component needs around it.
    void HandCookieToWebView();
    // The hall user block, "cookie" and "exe_extra_parame".
    void AddHallKeys(Json::Value& launch) const;

    // One request of the login connector within the channel's time limit; true when an answer came.
    bool FetchFromConnector(const std::string& connector, const std::string& code, std::string& body) const;

    CORVEXDLL::tagPFUserInfo m_user;
    std::string m_cookie;

  private:
    int m_exchangeTimeLimitSeconds;
};

}  // namespace GAMELAUNCHER
