#pragma once
// What the incremental and the patch handler share about a run: the callbacks it reports through,
// handed to the update record, and the thread of its own it runs on.
#include <cstdint>
#include <functional>
#include <future>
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

}  // namespace GAMELAUNCHER
