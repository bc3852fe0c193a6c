#pragma once
// The run controller's hand-off to the update: the update record it fills from the run parameters
// for each run, and the launcher's own update runner.
#include <memory>

#include "ChannelParams.h"
#include "update_params.h"
#include "update_runner.h"

namespace GAMELAUNCHER {

// The record of one update run (or the start-up ticker) over the run parameters as they stand: its
// addresses, folders, versions and callbacks are copied, its stop event is the parameters' own,
// and what the run writes (game folder, version, elapsed seconds, download size) reaches the
// parameters at once, where the reports read it.
std::shared_ptr<UpdateParams> UpdateParamsFor(const std::shared_ptr<ChannelParams>& params);

// The update handlers, reporting through the application's reports, with the hardConfig.ini of
// the data root.
std::shared_ptr<UpdateRunner> LauncherUpdateRunner();

}  // namespace GAMELAUNCHER
