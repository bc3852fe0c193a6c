/*
 * Starts each kind of update on a fresh handler and returns that handler as the run to stop or
 * watch. The handler reports through the callbacks already in params.
 */
#include "update_runner.h"

#include "incre_upgrade_handler.h"
#include "upgrade_handler.h"

namespace GAMELAUNCHER {

HandlerUpdateRunner::HandlerUpdateRunner(UpdateReporter reporter, std::function<std::wstring()> settingsPath)
    : reporter_(std::move(reporter)), settingsPath_(std::move(settingsPath)) {}

std::shared_ptr<UpdateRun> HandlerUpdateRunner::StartGameUpdate(std::shared_ptr<UpdateParams> params) {
    auto handler = std::make_shared<IncreUpgradeHandler>();
    handler->SetReporter(reporter_);
    // Asked for at each start, so a path that changed since the last run counts.
    const std::wstring settings = settingsPath_ ? settingsPath_() : std::wstring();
    if (!settings.empty()) handler->SetSettingsPath(settings);
    UpdateParams& p = *params;
    handler->Start(params, p.result_callback, p.progress_callback, p.speed_callback, p.state_callback,
                   p.status_text_callback);
    return handler;
}

std::shared_ptr<UpdateRun> HandlerUpdateRunner::StartPatchUpdate(std::shared_ptr<UpdateParams> params) {
    auto handler = std::make_shared<UpgradeHandler>();
    handler->SetReporter(reporter_);
    UpdateParams& p = *params;
    // The callbacks are passed by value, so the handler can move the copies back into the record
    // they came from.
    handler->StartPatchUpdate(params, p.result_callback, p.progress_callback, p.speed_callback,
                              p.state_callback, p.status_text_callback);
    return handler;
}

}  // namespace GAMELAUNCHER
