#pragma once
// The Brisco hall channel (op_id 3361). The launcher reads no option: the address of the
// partner's login page comes from the enciphered res\data\xkchannel, the page is shown modally in
// the channel's own Internet Explorer login window, and the one-time code it hands back is
// exchanged at the maker's micro-login service for the player's account, a token and the
// partner's login data, which go to the game. Pay pages open in the channel's own IE window.
#include <string>

#include "StandardChannelState.h"

namespace GAMELAUNCHER {

class XKLoginWnd;

class GameHallBriscoChannelState : public StandardChannelState {
  public:
    explicit GameHallBriscoChannelState(ChannelSeams seams = ChannelSeams());
    ~GameHallBriscoChannelState() override;

    // Results of the code exchange.
    static constexpr int kExchangeOk = 0;
    static constexpr int kExchangeFailed = 1;
    static constexpr int kExchangeOpenPage = 211155;  // the player must open the answer's page
    // Longest wait for the micro-login service.
    static constexpr int kExchangeTimeoutSeconds = 30;

    void Uninit() override {}
    bool NeedGameUpdate() override;
    void OnNotifyExit() override {}
    void OpenPayPage(const std::string& params) override;
    std::string BuildGameParams() override;

    // The login page address from res\data\xkchannel, or "about:blank".
    std::string ReadLoginUrl() const;
    static std::string ReadLoginUrlFrom(const std::wstring& path);
    // The whole login: data file, modal login window, code exchange. False when it failed.
    bool WebLogin();
    bool OnWebLoginResult(const int& code, const std::string& text,
                          const CORVEXDLL::tagPFUserInfo& info) override;
    // The code exchange: kExchangeOk, kExchangeOpenPage (pageOut holds the page) or kExchangeFailed.
    int ExchangeLoginCode(const std::string& code, std::string& pageOut);

    const CORVEXDLL::tagPFUserInfo& User() const { return m_userInfo; }

  protected:
    ArgsRule ArgumentRule() const override;
    RestartNoticeRule RestartNotice() const override;
    CustomDatRow CustomRow() const override { return CustomDatRow{true, true, true}; }
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;
    // The data file of this install (res\data\xkchannel beside the launcher).
    virtual std::wstring LoginDataFile() const;

  private:
    CORVEXDLL::tagPFUserInfo m_userInfo;  // position 1 holds the login code
    XKLoginWnd* m_pLoginWnd = nullptr;    // the login frame; it deletes itself once closed
};

}  // namespace GAMELAUNCHER
