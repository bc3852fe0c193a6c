#pragma once
// The Ostra Glimmora channel (op_id 3833): the game loader starts the launcher for a partner game
// platform with the player's token on the command line; the token is the login. At exit the loader
// ("<own stem>_main.exe") is started again with the game-exit notice.
#include <string>

#include "StandardChannelState.h"

namespace GAMELAUNCHER {

// The single argument handed to the loader when the launcher exits.
extern const wchar_t* const kGameExitNotice;

class GameHallOstraGlimmoraChannelState : public StandardChannelState {
  public:
    explicit GameHallOstraGlimmoraChannelState(ChannelSeams seams = ChannelSeams());
    ~GameHallOstraGlimmoraChannelState() override;

    void Uninit() override {}
    bool NeedGameUpdate() override { return true; }
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnNotifyExit() override;
    void OnChannelNotify() override {}
    void OpenPayPage(const std::string& params) override;
    std::string BuildGameParams() override;

    // The exit notice for a launcher at this path: starts <folder><stem>_main.exe with the notice.
    // False (and one log line) when the path has no folder or no extension or the start fails.
    bool NotifyExitFrom(const std::wstring& ownPath);

    const std::wstring& Token() const { return m_token; }
    const std::wstring& Source() const { return m_source; }
    const std::wstring& Pzext() const { return m_pzext; }

  protected:
    std::vector<std::wstring> PrefixKeys() const override;
    std::vector<std::wstring> SecretKeys() const override;
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;

  private:
    std::wstring m_token;
    std::wstring m_source;
    std::wstring m_pzext;
};

}  // namespace GAMELAUNCHER
