#pragma once
// An update runner for the run controller's tests: the game update runs a script on a thread of
// its own (the real one needs the update service and packages), the patch run is the real one.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "UpdateHandOff.h"

namespace qvtest {

class ScriptedUpdateRunner : public GAMELAUNCHER::UpdateRunner {
public:
    // What a scripted run does with its record; its value is the run's result.
    using Script =
        std::function<GAMELAUNCHER::LauncherResult(GAMELAUNCHER::UpdateParams&, const std::atomic<bool>& stop)>;

    void SetScript(Script script) {
        std::lock_guard<std::mutex> hold(lock_);
        script_ = std::move(script);
    }

    std::shared_ptr<GAMELAUNCHER::UpdateRun> StartGameUpdate(
        std::shared_ptr<GAMELAUNCHER::UpdateParams> params) override {
        Script script;
        {
            std::lock_guard<std::mutex> hold(lock_);
            script = script_;
        }
        auto run = std::make_shared<Run>(params);
        std::thread([run, params, script] {
            GAMELAUNCHER::LauncherResult result = GAMELAUNCHER::UpdateResult::Stopped;
            params->update_stop_event->unset();
            if (script) result = script(*params, run->stop);
            params->update_stop_event->set();
            if (run->stop.load()) result = GAMELAUNCHER::UpdateResult::Stopped;
            if (params->result_callback) params->result_callback(result);
        }).detach();
        return run;
    }

    std::shared_ptr<GAMELAUNCHER::UpdateRun> StartPatchUpdate(
        std::shared_ptr<GAMELAUNCHER::UpdateParams> params) override {
        return real_->StartPatchUpdate(std::move(params));
    }

private:
    // A scripted run: Stop reports state 0 when the script had set a state, as the handler does.
    class Run : public GAMELAUNCHER::UpdateRun {
    public:
        explicit Run(std::shared_ptr<GAMELAUNCHER::UpdateParams> params) : params_(std::move(params)) {
            auto onState = params_->state_callback;
            params_->state_callback = [this, onState](uint16_t s) {
                state = s;
                if (onState) onState(s);
            };
        }
        void Stop() override {
            if (state.exchange(0) != 0 && params_->state_callback) params_->state_callback(0);
            stop = true;
            params_->update_stop_event->set();
        }
        bool IsDownloading() override { return false; }
        GAMELAUNCHER::DownloadProgress Progress() override { return {}; }
        void StopDownload() override {}

        std::atomic<bool> stop{false};
        std::atomic<uint16_t> state{0};

    private:
        std::shared_ptr<GAMELAUNCHER::UpdateParams> params_;
    };

    std::mutex lock_;
    Script script_;
    std::shared_ptr<GAMELAUNCHER::UpdateRunner> real_ = GAMELAUNCHER::LauncherUpdateRunner();
};

}  // namespace qvtest
