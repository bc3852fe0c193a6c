#pragma once
// What the Epic and Jovix editions share: the launcher hides itself once the game has started, the
// game's end ends the launcher, web pages open with the shell whatever the open mode, and the
// launch keys leave out the game's display name and the collection address.
#include <string>

#include "StandardChannelState.h"

namespace GAMELAUNCHER {

class StoreEditionChannelState : public StandardChannelState {
  public:
    explicit StoreEditionChannelState(ChannelSeams seams = ChannelSeams());
    ~StoreEditionChannelState() override;

    bool NeedGameUpdate() override { return true; }
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnRevGameClosed() override;
    void OnRevKickedOut() override;
    void Uninit() override {}
    void OnChannelNotify() override {}

  protected:
    RestartNoticeRule RestartNotice() const override;
    LaunchKeyRule LaunchKeys() const override;
    CustomDatRow CustomRow() const override { return CustomDatRow{false, false, true}; }
    // The keys both editions add: "bind_flag" (decimal text), "bind_domain" and "exe_extra_parame".
    void AddBindKeys(Json::Value& launch) const;
};

}  // namespace GAMELAUNCHER
