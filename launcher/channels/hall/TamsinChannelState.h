#pragma once
// The Tamsin channel (op_id 17): the player logs in on the partner's login page in the web-view
// component, at the address the run configuration names. The page answers with "uid=...&sid=...";
// the user id and the server id go to the game with the whole answer. The command line carries
// nothing the channel uses.
#include <string>

#include "StandardChannelState.h"

namespace GAMELAUNCHER {

class TamsinChannelState : public StandardChannelState {
  public:
    explicit TamsinChannelState(ChannelSeams seams = ChannelSeams());
    ~TamsinChannelState() override;

    void Uninit() override {}
    bool NeedGameUpdate() override;
    void OnNotifyExit() override {}
    void OnChannelNotify() override {}
    void OpenPayPage(const std::string& params) override;
    std::string BuildGameParams() override;

    bool Login();
    bool OnWebLoginResult(const int& code, const std::string& text,
                          const CORVEXDLL::tagPFUserInfo& info) override;

    // The "uid" and "sid" of a login answer: pairs key=value joined by "&", keys exact, a value
    // ending at a line feed; a later pair replaces an earlier one. A key that is absent leaves its
    // output as it was.
    static void ReadLoginAnswer(const std::string& text, std::string& uid, std::string& sid);

    const CORVEXDLL::tagPFUserInfo& User() const { return m_user; }

  protected:
    std::optional<WebWndChannel> LoginPageRoute() const override { return WebWndChannel::kTamsin; }
    ArgsRule ArgumentRule() const override;
    RestartNoticeRule RestartNotice() const override;
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::UrlWindow; }
    CustomDatRow CustomRow() const override { return CustomDatRow{true, true, true}; }
    // Whatever the arguments, the login runs.
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;
    int TooFewArguments(int count) override;

  private:
    CORVEXDLL::tagPFUserInfo m_user;
};

}  // namespace GAMELAUNCHER
