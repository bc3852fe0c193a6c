#pragma once
// The Pellow hall channel (op_id 90). The hall starts the launcher with the options of the Ostra
// hall (its window handle, the player's token); the player logs in on the partner's OAuth page,
// shown modally in the channel's own Internet Explorer login window. The code the partner's
// redirect carries back is exchanged for the partner's login data and the player's account, which
// go to the game with the code as the hall user. The hall window hears of the login's failure,
// of the game's verification and of the end, as the Ostra hall does; this channel shares that
// hall's option reading, login result and hall notices.
#include <string>

#include "GameHallOstraChannelState.h"

namespace GAMELAUNCHER {

class GameHallPellowChannelState : public GameHallOstraChannelState {
  public:
    explicit GameHallPellowChannelState(ChannelSeams seams = ChannelSeams());
    ~GameHallPellowChannelState() override;

    // Longest wait for the exchange service.
    static constexpr int kExchangeTimeoutSeconds = 30;

    std::string BuildGameParams() override;
    bool Login() override { return AdvanceLogin(); }

    // The whole login: the hall window, the login window run, the code exchange. False when it
    // failed.
    bool AdvanceLogin();
    // The code exchange; true when the answer gave the login data and the account.
    bool ExchangeLoginCode(std::string code);
    // The login page: the page of custom.dat with the partner's redirect address and tag.
    static std::string LoginPageAddress(const std::string& page);

  protected:
    RestartNoticeRule RestartNotice() const override;
    HallMessenger& Messenger() const override;
    void OpenHallPayPage(const std::string& url) override;
};

}  // namespace GAMELAUNCHER
