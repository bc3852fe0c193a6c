#include "UpdateHandlers.h"

#include <chrono>
#include <thread>

namespace GAMELAUNCHER {
namespace {
std::mutex g_scriptLock;
UpdateScript g_increScript;
UpdateScript g_patchScript;

UpdateScript ScriptOf(UpdateScript& slot) {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    return slot;
}
}  // namespace

void IncreUpgradeHandler::SetScript(UpdateScript script) {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    g_increScript = std::move(script);
}

void UpgradeHandler::SetScript(UpdateScript script) {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    g_patchScript = std::move(script);
}

std::future<LauncherResult> IncreUpgradeHandler::Start(std::shared_ptr<ChannelParams> params,
                                                       ResultCallback onResult, ProgressCallback onProgress,
                                                       SpeedCallback onSpeed, StateCallback onState,
                                                       StatusTextCallback onText) {
    params_ = params;
    params->result_callback = onResult;
    params->progress_callback = onProgress;
    params->speed_callback = onSpeed;
    params->state_callback = [this, onState](uint16_t s) {
        state_ = s;
        if (onState) onState(s);
    };
    params->status_text_callback = [onText](const std::wstring& t) {
        if (onText) onText(t);
    };
    auto self = shared_from_this();
    // A detached task: the caller may drop the future at once without waiting for the run.
    auto promise = std::make_shared<std::promise<LauncherResult>>();
    std::future<LauncherResult> future = promise->get_future();
    std::thread([self, params, promise]() {
        LauncherResult result = 103;
        try {
            params->update_stop_event.unset();
            UpdateScript script = ScriptOf(g_increScript);
            if (script) result = script(*params, self->stop_);
            params->update_stop_event.set();
            if (self->stop_.load()) result = 101;
            if (params->result_callback) params->result_callback(result);
        } catch (...) {
            result = 101;
        }
        promise->set_value(result);
    }).detach();
    return future;
}

void IncreUpgradeHandler::Stop() {
    if (state_.load() != 0 && params_ && params_->state_callback) {
        state_ = 0;
        params_->state_callback(0);
    }
    stop_ = true;
    downloadStopped_ = true;
    if (params_) params_->update_stop_event.set();
}

void IncreUpgradeHandler::StopDownload() { downloadStopped_ = true; }

std::future<LauncherResult> UpgradeHandler::StartPatchUpdate(std::shared_ptr<ChannelParams> params,
                                                             ResultCallback onResult,
                                                             ProgressCallback onProgress,
                                                             SpeedCallback onSpeed, StateCallback onState,
                                                             StatusTextCallback onText) {
    params->result_callback = onResult;
    params->progress_callback = onProgress;
    params->speed_callback = onSpeed;
    params->state_callback = onState;
    params->status_text_callback = [onText](const std::wstring& t) {
        if (onText) onText(t);
    };
    auto self = shared_from_this();
    auto promise = std::make_shared<std::promise<LauncherResult>>();
    std::future<LauncherResult> future = promise->get_future();
    std::thread([self, params, promise]() {
        LauncherResult result = 0;
        try {
            std::atomic<bool> never{false};
            UpdateScript script = ScriptOf(g_patchScript);
            if (script) result = script(*params, never);
            if (params->result_callback) params->result_callback(result);
        } catch (...) {
        }
        promise->set_value(result);
    }).detach();
    return future;
}

}  // namespace GAMELAUNCHER
