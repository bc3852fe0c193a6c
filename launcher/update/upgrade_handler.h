#pragma once
// The patch update handler: downloads the patch installer that the run configuration names
// ("patch_update"), unpacks the archive it carries into the folder above the game folder, starts
// the installer, waits for it to end, removes the downloaded file and counts the installs in the
// game folder's p_u.ini. The run controller offers it as the repair when the game did not start.
//
// A downloaded program is started only when its signature is valid and of an accepted signer, or
// when its SHA-256 is the one the trust setting expects (default: any signer that Windows trusts).
//
// Written over the run-parameters record type like the incremental handler; members it uses:
// the five update callbacks, update_stop_event (and extra_stop_event for the ticker),
// patch_update and game_root_path. UpgradeHandler is this handler over GAMELAUNCHER::ChannelParams.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "foundation/zip_unpacker.h"
#include "patch_trust.h"
#include "progress_handler.h"
#include "tranche/tranche.h"
#include "update_paths.h"
#include "update_result.h"
#include "update_run.h"
#include "update_settings.h"

namespace GAMELAUNCHER {

template <class Params>
class BasicUpgradeHandler : public ProgressSource, public std::enable_shared_from_this<BasicUpgradeHandler<Params>> {
public:
    using Self = BasicUpgradeHandler<Params>;
    using Ticker = BasicProgressHandler<Params>;
    using ResultCallback = UpdateRunCallbacks::Result;
    using ProgressCallback = UpdateRunCallbacks::Progress;
    using SpeedCallback = UpdateRunCallbacks::Speed;
    using StateCallback = UpdateRunCallbacks::State;
    using StatusTextCallback = UpdateRunCallbacks::StatusText;

    BasicUpgradeHandler() = default;

    virtual ~BasicUpgradeHandler() {
        if (future_.valid() && std::this_thread::get_id() != runThread_.load()) future_.wait();
        std::shared_ptr<tranche::Tranche> download;
        std::shared_ptr<Ticker> ticker;
        {
            std::lock_guard<std::mutex> hold(lock_);
            download = std::move(download_);
            ticker = std::move(ticker_);
        }
    }

    BasicUpgradeHandler(const BasicUpgradeHandler&) = delete;
    BasicUpgradeHandler& operator=(const BasicUpgradeHandler&) = delete;

    void SetReporter(UpdateReporter reporter) { reporter_ = std::move(reporter); }
    // Without one, the policy is read from the launcher's settings file when the patch is checked.
    void SetTrustPolicy(PatchTrustPolicy policy) { trust_ = std::move(policy); }

    std::shared_future<LauncherResult> StartPatchUpdate(std::shared_ptr<Params> params, ResultCallback onResult,
                                                        ProgressCallback onProgress, SpeedCallback onSpeed,
                                                        StateCallback onState, StatusTextCallback onText) {
        params_ = std::move(params);
        UpdateRunCallbacks::HandTo(*params_, std::move(onResult), std::move(onProgress), std::move(onSpeed),
                                   std::move(onState), std::move(onText));
        std::shared_ptr<Self> self = this->shared_from_this();
        future_ = RunOnOwnThread([self] { return self->RunPatchTask(); });
        return future_;
    }

    void Stop() {
        if (state_.load() != 0) {
            state_ = 0;
            if (params_ && params_->state_callback) params_->state_callback(0);
        }
        stop_ = true;
        if (params_) params_->update_stop_event.set();
        std::shared_ptr<tranche::Tranche> download;
        std::shared_ptr<Ticker> ticker;
        {
            std::lock_guard<std::mutex> hold(lock_);
            download = download_;
            ticker = ticker_;
        }
        if (download) download->stop();
        if (ticker) ticker->Stop();
    }
    void Pause() {
        pause_ = true;
        SetState(UpgradeState::Paused);
    }
    void Resume() {
        pause_ = false;
        SetState(UpgradeState::Downloading);
    }
    uint16_t GetState() const { return state_.load(); }
    std::shared_ptr<Params> GetParams() const { return params_; }

    void SetState(uint16_t state) {
        if (state_.exchange(state) == state) return;
        if (params_ && params_->state_callback) params_->state_callback(state);
    }

    int GetStep() override { return step_.load(); }
    long long GetDownloaded() override { return downloaded_.load(); }
    long long GetTotal() override { return total_.load(); }

protected:
    const std::atomic<bool>& StopFlag() const { return stop_; }

private:
    // What the run and the engine's result callback share while the download runs.
    struct PatchRun {
        std::wstring file;
        std::wstring target;
        std::wstring countFile;
        int count = 0;
        std::atomic<int> result{UpdateResult::DownloadFailed};
        std::atomic<bool> busy{true};
    };

    LauncherResult RunPatchTask() {
        runThread_ = std::this_thread::get_id();
        params_->update_stop_event.unset();
        pause_ = false;
        stop_ = false;
        SetState(UpgradeState::Checking);
        {
            auto ticker = std::make_shared<Ticker>(params_);
            std::lock_guard<std::mutex> hold(lock_);
            ticker_.swap(ticker);
        }
        LauncherResult value = UpdateResult::DownloadFailed;
        try {
            value = RunPatchUpdate();
        } catch (const std::exception& e) {
            WriteLog(L"[launcher app] patch update failed: %s", Utf8ToWide(e.what()).c_str());
        } catch (...) {
            WriteLog(L"%s", L"[launcher app] patch update failed");
        }
        params_->update_stop_event.set();
        try {
            if (params_->result_callback) params_->result_callback(value);
        } catch (...) {
            WriteLog(L"%s", L"[launcher app] patch result callback failed");
        }
        return value;
    }

    LauncherResult RunPatchUpdate() {
        auto run = std::make_shared<PatchRun>();
        const std::wstring game = AppendTrailingBackslash(Utf8ToWide(params_->game_root_path));
        run->countFile = game + L"p_u.ini";
        if (PathIsExistingFile(run->countFile))
            run->count = _wtoi(ReadIniText(run->countFile, L"General", L"update_times").c_str());
        TickerSetStep(0);
        SetState(UpgradeState::CheckSucceeded);
        run->target = GetParentDirectory(game);
        if (!DirectoryExists(game)) CreateMultipleDirectory(game);
        const std::wstring temp = run->target + L"_0\\";
        if (!DirectoryExists(temp)) CreateMultipleDirectory(temp);
        // The installer's folder is deleted after the run: only a plain file name from the URL may
        // become part of the path. A URL ending in "/" names no file, which the engine refuses.
        const std::string& url = params_->patch_update;
        const size_t slash = url.rfind('/');
        const std::string segment = slash == std::string::npos ? url : url.substr(slash + 1);
        run->file = temp + (segment.empty() ? std::wstring() : Utf8ToWide(PatchFileNameFromUrl(url)));
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (ticker_) ticker_->Start(0, 0, 60, 0, this);
        }
        SetState(UpgradeState::Downloading);
        Report("80011", "start download patch update", 0, "");

        auto download = std::make_shared<tranche::Tranche>();
        {
            std::lock_guard<std::mutex> hold(lock_);
            download_ = download;
        }
        download->setThreadNum(static_cast<int>(std::thread::hardware_concurrency()));
        download->setSlicePolicy(tranche::SlicePolicy::FixedSize, 104857600LL);
        std::weak_ptr<Self> weak = this->shared_from_this();
        download->start(
            url, WideToUtf8(run->file),
            [weak, run](tranche::Result result) {
                try {
                    if (auto self = weak.lock()) self->OnPatchDownloaded(result, *run);
                } catch (...) {
                }
                run->busy = false;
            },
            [weak](long long total, long long done) {
                if (auto self = weak.lock()) self->OnPatchProgress(total, done);
            },
            [weak](long long speed) {
                try {
                    if (auto self = weak.lock()) self->OnPatchSpeed(speed);
                } catch (...) {
                }
            });
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (pause_.load() || run->busy.load());
        // Dropped here, on the run thread: the engine's destructor waits for its task to end.
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (download_ == download) download_.reset();
        }
        download.reset();
        return stop_.load() ? UpdateResult::Stopped : run->result.load();
    }

    void OnPatchProgress(long long total, long long done) {
        total_ = total;
        downloaded_ = done;
        const double percent = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
        step_ = percent >= 100.0 ? 100 : static_cast<int>(percent);
    }

    void OnPatchSpeed(long long speed) {
        if (params_->speed_callback) params_->speed_callback(speed);
    }

    void OnPatchDownloaded(tranche::Result result, PatchRun& run) {
        if (result != tranche::SUCCESSED) {
            Report("80012", "download patch update", 104, "download patch update failed");
            TickerStop();
            run.result = UpdateResult::DownloadFailed;
            return;
        }
        Report("80012", "download patch update", 0, "download patch update success");
        TickerStop();
        TickerSetStep(0);
        const LauncherResult value = InstallPatch(run.file, run.target);
        run.result = value;
        if (value == UpdateResult::Updated)
            WriteIniText(run.countFile, L"General", L"update_times", std::to_wstring(run.count + 1));
    }

    LauncherResult InstallPatch(const std::wstring& archive, const std::wstring& target) {
        SetState(UpgradeState::Installing);
        Report("80013", "unzip patch update", 0, "");
        WriteLog(L"%s", L"[launcher app] unzip patch update");
        if (!UnpackPackage(archive, target, &Self::OnUnzipProgress, this)) {
            Report("80014", "unzip patch update", 105, "unzip patch update failed");
            WriteLog(L"%s", L"[launcher app] unzip patch update failed");
        }
        WriteLog(L"%s", L"[launcher app] install patch update");
        long verifyCode = 0;
        const PatchTrustPolicy policy = trust_ ? *trust_ : ReadPatchTrustPolicy(DefaultSettingsPath());
        const PatchTrust trust = CheckPatchTrust(archive, policy, &verifyCode);
        if (!MayStartPatch(trust)) {
            WriteLog(L"[launcher app] patch not trusted (%d, 0x%08lx): %s", static_cast<int>(trust),
                     static_cast<unsigned long>(verifyCode), archive.c_str());
            Report("80014", "install patch update", 105, "install patch update failed");
            WriteLog(L"%s", L"[launcher app] install patch update failed");
            return UpdateResult::UnzipFailed;
        }
        SHELLEXECUTEINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpFile = archive.c_str();
        info.lpParameters = L"";
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info) || !info.hProcess) {
            Report("80014", "install patch update", 105, "install patch update failed");
            WriteLog(L"%s", L"[launcher app] install patch update failed");
            return UpdateResult::UnzipFailed;
        }
        // The installer asks the player; it has no time limit, but a stopped run stops waiting.
        while (WaitForSingleObject(info.hProcess, 200) == WAIT_TIMEOUT && !stop_.load()) {
        }
        CloseHandle(info.hProcess);
        Report("80205", "start delet patch temporary files", 0, "start delet patch temporary files success");
        WriteLog(L"%s", L"[launcher app] start delet patch temporary files");
        ShellDeletePath(archive.c_str());
        DeleteDirectory(GetParentDirectory(archive), 1);
        Report("80206", "end delet patch temporary files", 0, "end delet patch temporary files success");
        WriteLog(L"%s", L"[launcher app] end delet patch temporary files");
        TickerSetStep(100);
        SetState(UpgradeState::Installed);
        Report("80014", "unzip patch update", 0, "unzip patch update success");
        WriteLog(L"%s", L"[launcher app] unzip patch update success");
        return UpdateResult::Updated;
    }

    // Before each entry: its index of all entries as the ticker's step and text.
    static void OnUnzipProgress(const unsigned& index, const unsigned& count, std::wstring name, void* context) {
        try {
            auto* self = static_cast<Self*>(context);
            if (!self || count < 1) return;
            std::shared_ptr<Ticker> ticker = self->CurrentTicker();
            if (!ticker) return;
            const double percent = static_cast<double>(index) / static_cast<double>(count) * 100.0;
            ticker->SetStep(percent >= 100.0 ? 100 : static_cast<int>(percent));
            ticker->SetText(L"[" + std::to_wstring(index) + L"/" + std::to_wstring(count) + L"] " +
                            GetFileNameFromPath(name));
        } catch (...) {
        }
    }

    std::shared_ptr<Ticker> CurrentTicker() {
        std::lock_guard<std::mutex> hold(lock_);
        return ticker_;
    }
    void TickerSetStep(int step) {
        if (auto ticker = CurrentTicker()) ticker->SetStep(step);
    }
    void TickerStop() {
        if (auto ticker = CurrentTicker()) ticker->Stop();
    }

    void Report(const char* id, const char* label, int code, const char* result) {
        if (reporter_) reporter_(id, label, code, result, "pc_clientreport", "");
    }

    std::shared_future<LauncherResult> future_;
    std::shared_ptr<Params> params_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pause_{false};
    std::atomic<uint16_t> state_{0};
    std::atomic<int> step_{0};
    std::atomic<long long> total_{0};
    std::atomic<long long> downloaded_{0};
    std::mutex lock_;  // guards download_ and ticker_ (Stop comes from another thread)
    std::shared_ptr<tranche::Tranche> download_;
    std::shared_ptr<Ticker> ticker_;
    std::optional<PatchTrustPolicy> trust_;
    UpdateReporter reporter_ = DefaultUpdateReporter();
    std::atomic<std::thread::id> runThread_{};
};

}  // namespace GAMELAUNCHER
