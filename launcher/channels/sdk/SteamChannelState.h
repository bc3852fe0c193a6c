#pragma once
// The Steam edition (op_id 2942): the player's identity comes from the Steam client (its
// authentication ticket, Steam id and game language), not from the command line. While the game
// runs, "Steam_LoginBind" binds the Steam account to a union account (MrvAccountBinder) and the
// result goes back to the game. No game update and no payment here. Without a Steam client (this
// build ships none) the start-up fails.
#include <string>

#include "StandardChannelState.h"

namespace GAMELAUNCHER {

class MrvAccountBinder;

class SteamChannelState : public StandardChannelState {
  public:
    // "Steam_LoginBind" goes to the binder (the program's binder by default).
    explicit SteamChannelState(ChannelSeams seams = ChannelSeams());
    SteamChannelState(ChannelSeams seams, MrvAccountBinder& binder);
    ~SteamChannelState() override;

    bool Init(ChannelContext* ctx, std::shared_ptr<ChannelParams> params) override;
    bool HandleArgs(int* err, ChannelContext* ctx) override;
    bool NeedGameUpdate() override { return false; }
    void SetStatus(uint16_t index) override { (void)index; }
    void HandleAcMsg(const std::string& action, const std::string& params) override;
    void OnRevGameClosed() override;
    void OnRevKickedOut() override;
    std::string BuildGameParams() override;

    // The binding's result: -100 ends the game; any other code goes to the game as one line.
    void OnBindResult(const int& code, const std::string& data);
    // That line: {"steam_callback":"Steam_LoginBind","code":N,"data":"..."} written styled and
    // without its line feeds.
    static std::string BindResultMessage(int code, const std::string& data);

    const std::string& Ticket() const { return m_ticket; }
    const std::string& UserId() const { return m_userId; }
    const std::string& Locale() const { return m_locale; }

  protected:
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::Channel; }
    void OpenUrlInChannel(const std::string& url) override;
    RestartNoticeRule RestartNotice() const override;
    void BeforeRestartExit() override;
    LaunchKeyRule LaunchKeys() const override;
    CustomDatRow CustomRow() const override { return CustomDatRow{false, false, true}; }

  private:
    MrvAccountBinder& m_binder;
    std::string m_ticket;
    std::string m_userId;
    std::string m_locale;
};

}  // namespace GAMELAUNCHER
