#pragma once
// The Epic Games Store edition (op_id 3747): the Epic Games launcher starts the game's executable
// without arguments; no partner library, no identity. The launcher updates the game, starts it with
// keys from the run configuration and hides itself; its window starts the launch from its wait
// timer. When the game's files change (game command 408) the launcher ends and leaves the Epic
// Games launcher's address of the game to be opened after its loop (ChannelContext), so the store
// starts the game again.
#include <string>

#include "StoreEditionChannelState.h"

namespace GAMELAUNCHER {

class EpicChannelState : public StoreEditionChannelState {
  public:
    explicit EpicChannelState(ChannelSeams seams = ChannelSeams());
    ~EpicChannelState() override;

    std::string BuildGameParams() override;

  protected:
    ArgsRule ArgumentRule() const override;
};

}  // namespace GAMELAUNCHER
