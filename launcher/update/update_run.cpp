/*
 * Keeps an update run's shown state, its stop and pause flags and the record's stop event in step,
 * and reports changes through the record's callbacks. A run passes BeginRun, Guarded and EndRun in
 * that order; params_ must be set before BeginRun.
 */
#include "update_run.h"

#include <exception>

#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {

void UpdateRunState::Pause() {
    pause_ = true;
    SetState(UpgradeState::Paused);
}

void UpdateRunState::Resume() {
    pause_ = false;
    SetState(UpgradeState::Downloading);
}

void UpdateRunState::SetState(uint16_t state) {
    // The exchange compares and sets in one step, so two threads that set the same state report it
    // once.
    if (state_.exchange(state) == state) return;
    if (params_ && params_->state_callback) params_->state_callback(state);
}

void UpdateRunState::ShowWaitingForAnotherInstall() {
    SetState(UpgradeState::Installing);
    if (params_ && params_->status_text_callback) params_->status_text_callback(kAnotherInstallRunsText);
}

void UpdateRunState::SignalStop() {
    if (state_.load() != 0) {
        state_ = 0;
        if (params_ && params_->state_callback) params_->state_callback(0);
    }
    stop_ = true;
    if (params_) params_->update_stop_event->set();
}

void UpdateRunState::BeginRun() {
    runThread_ = std::this_thread::get_id();
    params_->update_stop_event->unset();
    pause_ = false;
    stop_ = false;
    SetState(UpgradeState::Checking);
}

LauncherResult UpdateRunState::Guarded(const wchar_t* tag, const std::function<LauncherResult()>& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        WriteLog(L"%ls update run failed: %ls", tag, Utf8ToWide(e.what()).c_str());
    } catch (...) {
        WriteLog(L"%ls update run failed", tag);
    }
    // After an exception the run still has a value, which EndRun can report.
    return UpdateResult::DownloadFailed;
}

void UpdateRunState::EndRun(const wchar_t* tag, LauncherResult value) {
    // Set before the callback, so that a callback that throws cannot keep the event from being
    // set.
    params_->update_stop_event->set();
    try {
        if (params_->result_callback) params_->result_callback(value);
    } catch (...) {
        WriteLog(L"%ls update result callback failed", tag);
    }
}

}  // namespace GAMELAUNCHER
