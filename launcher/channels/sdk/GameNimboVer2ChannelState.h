#pragma once
// The Nimbo Ver2 channel (op_id 3390): the second edition for the Nimbo platform. It reads no
// command line and starts the game at once, without an update. Once the game's window exists the
// partner's game engine is attached to it; the engine's game param names the player, and goes to
// the game when the game asks for it ("GameNimboVer2_BindSession"). Payments open the engine's
// small payment window; the engine is released when the launcher ends.
#include <string>

#include "CNimboGameEngineHelper.h"
#include "StandardChannelState.h"

namespace GAMELAUNCHER {

class GameNimboVer2ChannelState : public StandardChannelState {
  public:
    explicit GameNimboVer2ChannelState(ChannelSeams seams = ChannelSeams(), std::wstring engineFolder = GetExeDirectory());

    void Uninit() override {}
    bool NeedGameUpdate() override { return false; }
    void OnChannelNotify() override;
    void HandleAcMsg(const std::string& action, const std::string& params) override;
    void OpenPayPage(const std::string& params) override;
    void OnNotifyExit() override;
    std::string BuildGameParams() override;

    // Answers the game's bind request (asked) or a remembered one (after the engine came up).
    void BindSession(bool asked);
    // The answer to the game: the styled JSON of cmd and info.
    static std::string BindMessage(const std::string& gameParam);

    // The process-wide remembered bind request.
    static bool BindPending();
    static void ForgetBindRequest();  // tests

  protected:
    ArgsRule ArgumentRule() const override;
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::Nothing; }
    CustomDatRow CustomRow() const override { return CustomDatRow{true, false, false}; }
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;

    CNimboGameEngineHelper m_engine;
};

}  // namespace GAMELAUNCHER
