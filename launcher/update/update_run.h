#pragma once
// What the incremental and the patch handler share about a run: the callbacks it reports through,
// handed to the update record, the thread of its own it runs on, and the state, flags and first and
// last steps of a run.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "update_params.h"
#include "update_result.h"

namespace GAMELAUNCHER {

struct UpdateRunCallbacks {
    using Result = std::function<void(LauncherResult)>;
    using Progress = std::function<void(int, int64_t, int64_t)>;
    using Speed = std::function<void(int64_t)>;
    using State = std::function<void(uint16_t)>;
    using StatusText = std::function<void(std::wstring)>;

    static void HandTo(UpdateParams& params, Result onResult, Progress onProgress, Speed onSpeed, State onState,
                       StatusText onText) {
        params.result_callback = std::move(onResult);
        params.progress_callback = std::move(onProgress);
        params.speed_callback = std::move(onSpeed);
        params.state_callback = std::move(onState);
        params.status_text_callback = std::move(onText);
    }
};

// Runs task on a detached thread; the future carries its result.
inline std::shared_future<LauncherResult> RunOnOwnThread(std::function<LauncherResult()> task) {
    std::packaged_task<LauncherResult()> job(std::move(task));
    std::shared_future<LauncherResult> result = job.get_future().share();
    std::thread(std::move(job)).detach();
    return result;
}

// The state of a handler's runs: the state it shows (each change reaches the update record's state
// callback), the stop and pause flags its loops check, and the thread the run is on. A handler's
// run begins with BeginRun on its own thread and ends with EndRun; Stop begins with SignalStop.
class UpdateRunState {
public:
    void Pause();
    void Resume();
    uint16_t GetState() const { return state_.load(); }
    void SetState(uint16_t state);

protected:
    UpdateRunState() = default;
    ~UpdateRunState() = default;

    // While another install into the game folder holds its lock: the state "installing" and the
    // status text that says another install of the game runs.
    void ShowWaitingForAnotherInstall();
    // A state other than 0 goes back to 0 (and is reported); the stop flag and the record's stop
    // event are set.
    void SignalStop();
    // On the run's thread: the stop event is cleared, the flags are lowered and the state is
    // "checking".
    void BeginRun();
    // The run's body; an exception from it is logged under tag and the run has failed its download.
    static LauncherResult Guarded(const wchar_t* tag, const std::function<LauncherResult()>& body);
    // The stop event is set and the result callback hears value; an exception from the callback
    // is logged under tag.
    void EndRun(const wchar_t* tag, LauncherResult value);

    std::shared_ptr<UpdateParams> params_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pause_{false};
    std::atomic<uint16_t> state_{0};
    std::atomic<std::thread::id> runThread_{};
};

}  // namespace GAMELAUNCHER
