#pragma once
// The Jovix edition (op_id 3861): during the start the player logs in through the Jovix SDK in the
// modal start-login window (JovixStartLoginClass); the SDK's user id and token go to the game. A
// login window closed without a login ends the start without the start-up notice (exit code 151).
// Payments go to the SDK. The launcher hides itself once the game has started.
#include <functional>
#include <string>

#include "StoreEditionChannelState.h"

namespace GAMELAUNCHER {

class JovixChannelState : public StoreEditionChannelState {
  public:
    // The login window is the modal start-login window (JovixStartLoginClass), made with the
    // channel's seams.
    explicit JovixChannelState(ChannelSeams seams = ChannelSeams());
    // runLoginWindow runs the login window and returns its result (0: logged in).
    JovixChannelState(ChannelSeams seams, std::function<int()> runLoginWindow);
    ~JovixChannelState() override;

    bool HandleArgs(int* err, ChannelContext* ctx) override;
    void OpenPayPage(const std::string& params) override;
    void OnNotifyExit() override;
    std::string BuildGameParams() override;

    // The pay request's "server_id" and "role_id" texts (empty when missing or not JSON).
    static std::pair<std::string, std::string> PayArguments(const std::string& params);

  private:
    const std::function<int()> m_runLoginWindow;
};

}  // namespace GAMELAUNCHER
