/*
 * Connects the update handlers to the application: events go to its reporting, and the incremental
 * handler's settings path points into the data root. Each start method first copies its script
 * slot. An empty slot passes the call on to the base template; a filled one stores the callbacks
 * in the run parameters and runs the script on a detached thread. Both paths return a shared
 * future of the result. The slots are process-wide, so a script must be set before the start that
 * is to use it.
 */
#include "UpdateHandlers.h"

#include <mutex>
#include <thread>

#include "AppReporting.h"
#include "LauncherApp.h"
#include "foundation/path_text.h"

namespace GAMELAUNCHER {

// The full-game run has no caller yet; instantiating the whole handler keeps it compiling over the
// run parameters.
template class BasicUpgradeHandler<ChannelParams>;

namespace {

// Guards both script slots, which are shared by all handler instances.
std::mutex g_scriptLock;
UpdateScript g_increScript;
UpdateScript g_patchScript;

UpdateScript ScriptOf(const UpdateScript& slot) {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    // The copy is made before the lock is released, and the script later runs without the lock. A
    // SetScript during a run therefore neither waits for it nor changes it; it counts from the
    // next start.
    return slot;
}

// A scripted run on its own detached thread: the stop event, the script, the result callback.
std::shared_future<LauncherResult> RunScript(std::shared_ptr<void> keepAlive, std::shared_ptr<ChannelParams> params,
                                             UpdateScript script, const std::atomic<bool>& stop) {
    auto promise = std::make_shared<std::promise<LauncherResult>>();
    std::shared_future<LauncherResult> future = promise->get_future().share();
    // The thread is detached, so it must own what it uses. stop is held only by reference, and
    // keepAlive keeps the handler it was obtained from alive until the run ends.
    std::thread([keepAlive, params, script, promise, &stop]() {
        LauncherResult result = UpdateResult::Stopped;
        try {
            // The event stays unset while the script runs and is set again before the result
            // callback is called.
            params->update_stop_event.unset();
            result = script(*params, stop);
            params->update_stop_event.set();
            // A stop request overrides whatever the script returned, even a success.
            if (stop.load()) result = UpdateResult::Stopped;
            if (params->result_callback) params->result_callback(result);
        } catch (...) {
        }
        // Outside the try block, so that a throwing script still releases whoever waits on the
        // future, with the initial Stopped. The result callback has already run by the time the
        // future is ready.
        promise->set_value(result);
    }).detach();
    return future;
}

// The handlers' events go through the application's reporting, as every other event of the run.
UpdateReporter AppUpdateReporter() {
    return [](const std::string& id, const std::string& label, int code, const std::string& result,
              const std::string& logType, const std::string& extra) {
        appreport::Report(id, label, code, result, logType, extra);
    };
}

}  // namespace

UpgradeHandler::UpgradeHandler() { SetReporter(AppUpdateReporter()); }

IncreUpgradeHandler::IncreUpgradeHandler() {
    SetReporter(AppUpdateReporter());
    std::wstring root;
    LauncherApp::GetInstance().GetRootDirectory(root, "");
    // Without a root no path is set, as the bare file name would be relative to the working
    // directory.
    if (!root.empty()) SetSettingsPath(AppendTrailingBackslash(root) + L"hardConfig.ini");
}

// An empty script brings back the real update for later starts.
void IncreUpgradeHandler::SetScript(UpdateScript script) {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    g_increScript = std::move(script);
}

void UpgradeHandler::SetScript(UpdateScript script) {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    g_patchScript = std::move(script);
}

std::shared_future<LauncherResult> IncreUpgradeHandler::Start(std::shared_ptr<ChannelParams> params,
                                                              ResultCallback onResult, ProgressCallback onProgress,
                                                              SpeedCallback onSpeed, StateCallback onState,
                                                              StatusTextCallback onText) {
    UpdateScript script = ScriptOf(g_increScript);
    if (!script) {
        return BasicIncreUpgradeHandler<ChannelParams>::Start(std::move(params), std::move(onResult),
                                                              std::move(onProgress), std::move(onSpeed),
                                                              std::move(onState), std::move(onText));
    }
    // shared_from_this needs a handler that is owned by a shared_ptr; one on the stack cannot run
    // a script.
    auto self = std::static_pointer_cast<IncreUpgradeHandler>(shared_from_this());
    std::weak_ptr<IncreUpgradeHandler> weak = self;
    AdoptParams(params);
    params->result_callback = std::move(onResult);
    params->progress_callback = std::move(onProgress);
    params->speed_callback = std::move(onSpeed);
    // The state is tracked so that Stop can report 0 as the real run does.
    params->state_callback = [weak, onState](uint16_t s) {
        if (auto h = weak.lock()) h->RecordState(s);
        if (onState) onState(s);
    };
    params->status_text_callback = std::move(onText);
    return RunScript(self, params, script, StopFlag());
}

void IncreUpgradeHandler::Stop() {
    // Set before the base call and not cleared again, so DownloadStopped stays true for the rest
    // of this handler's life.
    downloadStopped_ = true;
    BasicIncreUpgradeHandler<ChannelParams>::Stop();
}

void IncreUpgradeHandler::StopDownload() {
    downloadStopped_ = true;
    BasicIncreUpgradeHandler<ChannelParams>::StopDownload();
}

std::shared_future<LauncherResult> UpgradeHandler::StartPatchUpdate(std::shared_ptr<ChannelParams> params,
                                                                    ResultCallback onResult,
                                                                    ProgressCallback onProgress, SpeedCallback onSpeed,
                                                                    StateCallback onState, StatusTextCallback onText) {
    UpdateScript script = ScriptOf(g_patchScript);
    if (!script) {
        return BasicUpgradeHandler<ChannelParams>::StartPatchUpdate(std::move(params), std::move(onResult),
                                                                    std::move(onProgress), std::move(onSpeed),
                                                                    std::move(onState), std::move(onText));
    }
    params->result_callback = std::move(onResult);
    params->progress_callback = std::move(onProgress);
    params->speed_callback = std::move(onSpeed);
    params->state_callback = std::move(onState);
    params->status_text_callback = std::move(onText);
    // The handler passes itself as keepAlive because the thread reads its stop flag.
    return RunScript(shared_from_this(), params, script, StopFlag());
}

}  // namespace GAMELAUNCHER
