#pragma once
// How the run controller starts the update: an interface, so that its tests hand in a scripted
// update, and the one that runs the update handlers.
#include <functional>
#include <memory>
#include <string>

#include "download_stall_watchdog.h"
#include "update_params.h"
#include "update_settings.h"

namespace GAMELAUNCHER {

// A started update run as the run controller holds it: stopped when the run is replaced or ends,
// watched by the download-stall watchdog.
class UpdateRun : public WatchedDownload {
public:
    virtual void Stop() = 0;

protected:
    ~UpdateRun() = default;
};

class UpdateRunner {
public:
    virtual ~UpdateRunner() = default;
    // The incremental update before the game starts. Its outcome goes to params' result callback.
    virtual std::shared_ptr<UpdateRun> StartGameUpdate(std::shared_ptr<UpdateParams> params) = 0;
    // The patch run (the runtime-library installer of params' patch_update).
    virtual std::shared_ptr<UpdateRun> StartPatchUpdate(std::shared_ptr<UpdateParams> params) = 0;
};

// The update handlers. Their events go to reporter; the incremental run reads the hardConfig.ini
// that settingsPath names when the run starts (empty: the handler's default).
class HandlerUpdateRunner : public UpdateRunner {
public:
    HandlerUpdateRunner(UpdateReporter reporter, std::function<std::wstring()> settingsPath);
    std::shared_ptr<UpdateRun> StartGameUpdate(std::shared_ptr<UpdateParams> params) override;
    std::shared_ptr<UpdateRun> StartPatchUpdate(std::shared_ptr<UpdateParams> params) override;

private:
    UpdateReporter reporter_;
    std::function<std::wstring()> settingsPath_;
};

}  // namespace GAMELAUNCHER
