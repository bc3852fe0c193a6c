#pragma once
// The patch update handler: downloads the patch installer that the run configuration names
// ("patch_update"), unpacks the archive it carries into the folder above the game folder, starts
// the installer, waits for it to end, removes the downloaded file and counts the installs in the
// game folder's p_u.ini. Its trust is checked before anything of it is unpacked. The run controller
// offers it as the repair when the game did not start.
//
// A downloaded program is started only when its signature is valid and of an accepted signer, or
// when its SHA-256 is the one the trust setting expects (default: any signer that Windows trusts).
//
// The same handler also offers a full-game run: it asks the update service for the current game
// archive, downloads it (with its MD5 check) unless an earlier run left it complete, unpacks it
// into the install folder and records the new version. hardConfig.ini in the launcher's folder
// keeps [UnzipInfo] "unzip_status": "0" while an archive is being unpacked, "1" after a complete
// full-game update, so that an interrupted unpack is redone even when the version already matches.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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
#include "foundation/http_client.h"
#include "foundation/md5.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "foundation/zip_unpacker.h"
#include "download_stall_watchdog.h"
#include "game_install_path.h"
#include "install_lock.h"
#include "patch_trust.h"
#include "progress_handler.h"
#include "staged_install.h"
#include "tranche/tranche.h"
#include "update_paths.h"
#include "update_result.h"
#include "update_params.h"
#include "update_run.h"
#include "update_runner.h"
#include "update_settings.h"
#include "version_description.h"

namespace GAMELAUNCHER {

class UpgradeHandler : public ProgressSource,
                       public UpdateRun,
                       public UpdateRunState,
                       public std::enable_shared_from_this<UpgradeHandler> {
public:
    using ResultCallback = UpdateRunCallbacks::Result;
    using ProgressCallback = UpdateRunCallbacks::Progress;
    using SpeedCallback = UpdateRunCallbacks::Speed;
    using StateCallback = UpdateRunCallbacks::State;
    using StatusTextCallback = UpdateRunCallbacks::StatusText;

    // What [UnzipInfo] "unzip_status" reads as when it was never written.
    static constexpr const wchar_t* kUnzipStatusUnset = L"12321";
    // The game-information request must not hold the run forever: Stop cannot cancel it.
    static constexpr int kGameInfoTimeoutSeconds = 30;

    UpgradeHandler() = default;

    virtual ~UpgradeHandler();

    UpgradeHandler(const UpgradeHandler&) = delete;
    UpgradeHandler& operator=(const UpgradeHandler&) = delete;

    void SetReporter(UpdateReporter reporter) { reporter_ = std::move(reporter); }
    // Without one, the policy is read from hardConfig.ini in the launcher folder when the patch is checked.
    void SetTrustPolicy(PatchTrustPolicy policy) { trust_ = std::move(policy); }
    // The launcher's folder: where the full-game run keeps hardConfig.ini, and a folder that no
    // temporary folder may hold. Default: the executable's folder. Set before a run.
    void SetLauncherFolder(const std::wstring& folder);
    void SetInstallFiles(std::shared_ptr<InstallFiles> files) { files_ = std::move(files); }
    // How long the patch waits for another install into the game folder before it goes on
    // without its unpack.
    void SetInstallLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

    std::shared_future<LauncherResult> StartPatchUpdate(std::shared_ptr<UpdateParams> params, ResultCallback onResult,
                                                        ProgressCallback onProgress, SpeedCallback onSpeed,
                                                        StateCallback onState, StatusTextCallback onText);

    std::shared_future<LauncherResult> StartFullUpdate(std::shared_ptr<UpdateParams> params, ResultCallback onResult,
                                                       ProgressCallback onProgress, SpeedCallback onSpeed,
                                                       StateCallback onState, StatusTextCallback onText);

    void Stop() override;
    // What the stall watchdog watches: the patch (or game archive) download of the run.
    bool IsDownloading() override;
    DownloadProgress Progress() override { return DownloadProgress{downloaded_.load(), total_.load()}; }
    void StopDownload() override;

    std::shared_ptr<UpdateParams> GetParams() const { return params_; }

    int GetStep() override { return step_.load(); }
    long long GetDownloaded() override { return downloaded_.load(); }
    long long GetTotal() override { return total_.load(); }

    // The install folder of the full-game run: the incremental handler's rule with the
    // hardConfig.ini of the launcher's folder.
    std::wstring GetGameInstallPath(const std::wstring& folderName);

    std::wstring ReadUnzipStatus();
    void WriteUnzipStatus(const std::wstring& status);

private:
    using RunBody = LauncherResult (UpgradeHandler::*)();
    // Runs on the engine's task thread with the download's result; its value is the run's.
    using DownloadDone = std::function<LauncherResult(UpgradeHandler&, tranche::Result)>;

    std::shared_future<LauncherResult> StartRun(std::shared_ptr<UpdateParams> params, ResultCallback onResult,
                                                ProgressCallback onProgress, SpeedCallback onSpeed,
                                                StateCallback onState, StatusTextCallback onText, RunBody body,
                                                std::shared_future<LauncherResult>& future);

    // One run on its own thread: a fresh ticker, the run's body, then the stop event and the
    // result callback.
    LauncherResult RunTask(RunBody body);

    // The folder a run downloads into: beside the game folder, named after the version it brings.
    static std::wstring TemporaryFolder(const std::wstring& parent, const std::string& externalVersion,
                                        int32_t interiorVersion);

    void StartTicker();

    // Downloads url into file with the engine (as many threads as the machine has cores; configure
    // adds the run's own options) and waits until the result callback has run; a paused run keeps
    // waiting. 101 when the run was stopped, else done's value; a download whose result came
    // without its callback (the engine could not start it) is done's failure.
    LauncherResult DownloadAndWait(const std::string& url, const std::wstring& file,
                                   const std::function<void(tranche::Tranche&)>& configure, DownloadDone done);

    void OnDownloadProgress(long long total, long long done);

    void OnDownloadSpeed(long long speed);

    // ---- The patch run ----

    LauncherResult RunPatchUpdate();

    LauncherResult OnPatchDownloaded(tranche::Result result, const std::wstring& file, const std::wstring& target,
                                     const std::wstring& countFile, int count);

    LauncherResult InstallPatch(const std::wstring& archive, const std::wstring& target);

    // The last steps of a run whose archive has done its work: its temporary files go, the step
    // shows 100, the state is "installed" and the run reports its success. `files` names the
    // files in the deletion reports, `label` is the run's unpack label.
    LauncherResult EndInstalled(const std::wstring& archive, const std::string& files, const std::string& label);

    // ---- The full-game run ----

    LauncherResult RunFullDownload();

    LauncherResult OnGameDownloaded(tranche::Result result, const std::wstring& archive, const std::wstring& game,
                                    const FullGameInfo& info, long long began);

    LauncherResult UnzipGame(const std::wstring& archive, const std::wstring& target);

    void FinishFullUpdate(const FullGameInfo& info);

    // The service's current game archive; false when the request or its answer failed.
    bool RequestGameInfo(FullGameInfo& info);

    // ---- Shared by both runs ----

    // The downloaded file, then its folder with everything in it, when that folder is one a run
    // may delete.
    void RemoveTemporaryFiles(const std::wstring& archive);

    // Before each entry: its index of all entries as the ticker's step and text.
    static void OnUnzipProgress(const unsigned& index, const unsigned& count, std::wstring name, void* context);

    std::shared_ptr<ProgressHandler> CurrentTicker();
    void TickerSetStep(int step);
    void TickerStop();

    // Takes the install lock of the game folder (waiting while another install holds it); false
    // when the wait ran out or the run was stopped.
    bool TakeInstallLock(InstallLock& lock, const std::wstring& game);

    std::wstring LauncherDirectory() const;
    std::wstring SettingsFile() const { return LauncherDirectory() + L"hardConfig.ini"; }

    void Report(const std::string& id, const std::string& label, int code, const std::string& result);

    std::shared_future<LauncherResult> fullFuture_;
    std::shared_future<LauncherResult> patchFuture_;
    std::atomic<int> step_{0};
    std::atomic<long long> total_{0};
    std::atomic<long long> downloaded_{0};
    // The engine's name of a failed download's result, with what its last request met.
    std::string DownloadFailureCause(tranche::Result result);

    std::mutex lock_;  // guards download_ and ticker_ (Stop comes from another thread)
    std::shared_ptr<tranche::Tranche> download_;
    std::shared_ptr<ProgressHandler> ticker_;
    std::optional<PatchTrustPolicy> trust_;
    std::wstring launcherFolder_;
    UpdateReporter reporter_ = DefaultUpdateReporter();
    std::shared_ptr<InstallFiles> files_ = RealInstallFiles();
    std::chrono::milliseconds lockWait_{std::chrono::minutes(10)};
};

}  // namespace GAMELAUNCHER
