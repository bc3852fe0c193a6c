#pragma once
// The incremental update handler: before the game starts it finishes an unpack that an earlier run
// left pending, asks the update service for the current version, downloads the full package (one
// file, or sub-packages joined into one archive) or the increment packages with the download
// engine and their MD5 check, unpacks them into the game folder and records the new version in
// ver.ini. Everything runs on one detached thread per run over the update record of the run
// (update_params.h); the outcome goes to its result callback.
//
// What survives a killed launcher: the engine resumes a package download from its index; an
// unpack records itself in hardConfig.ini [UnZipDataInfo] before it starts, so the next run
// redoes it first. Packages are unpacked beside the game and moved in only when complete
// (staged_install.h), with the new ver.ini as the last file moved: the next run undoes moves that
// a killed launcher left half done (their journal lies in the recorded temporary folder), or
// finds them complete.
//
// The run, its downloads and its installs are in incre_upgrade_handler.cpp; the version checks
// (ver.ini, the version request) in incre_upgrade_version_check.cpp; the pending unpack's record
// and its finishing at the next start in incre_upgrade_pending_unzip.cpp.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/drives.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_client.h"
#include "foundation/md5.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "download_stall_watchdog.h"
#include "game_install_path.h"
#include "install_progress.h"
#include "install_lock.h"
#include "package_files.h"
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

// How many times in this process the single full package has failed to download. The first
// three failures make the run controller start the update again (106); later ones give up (104).
std::atomic<int>& FullPackageFailureCount();

// The size the server announces for a package (HEAD, within timeoutSeconds): only the progress
// display and the reports use it, so a failed request is no failure of the update (0 or -1, as the
// request gives). Each address is asked once in a process.
int64_t AnnouncedPackageSize(const std::string& url, int timeoutSeconds);

class IncreUpgradeHandler : public ProgressSource,
                            public UpdateRun,
                            public UpdateRunState,
                            public std::enable_shared_from_this<IncreUpgradeHandler> {
public:
    using ResultCallback = UpdateRunCallbacks::Result;
    using ProgressCallback = UpdateRunCallbacks::Progress;
    using SpeedCallback = UpdateRunCallbacks::Speed;
    using StateCallback = UpdateRunCallbacks::State;
    using StatusTextCallback = UpdateRunCallbacks::StatusText;

    IncreUpgradeHandler() : settingsPath_(DefaultSettingsPath()) {}

    virtual ~IncreUpgradeHandler();

    IncreUpgradeHandler(const IncreUpgradeHandler&) = delete;
    IncreUpgradeHandler& operator=(const IncreUpgradeHandler&) = delete;

    // Services and timings the run uses; set before Start (tests and the run controller).
    void SetSettingsPath(const std::wstring& path) { settingsPath_ = path; }
    void SetReporter(UpdateReporter reporter) { reporter_ = std::move(reporter); }
    void SetMonitorWarningSink(MonitorWarningSink sink) { monitor_ = std::move(sink); }
    void SetRetryPause(std::chrono::milliseconds pause) { retryPause_ = pause; }
    void SetLauncherFolder(const std::wstring& folder) { launcherFolder_ = folder; }
    void SetInstallFiles(std::shared_ptr<InstallFiles> files) { files_ = std::move(files); }
    // How long a run waits for another install into the game folder to end before it gives up
    // with UpdateResult::InstallBusy.
    void SetInstallLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
    // How long a run may spend asking the package servers for the packages' sizes, all together.
    void SetSizeProbeBudget(std::chrono::milliseconds budget) { sizeProbeBudget_ = budget; }

    std::shared_future<LauncherResult> Start(std::shared_ptr<UpdateParams> params, ResultCallback onResult,
                                             ProgressCallback onProgress, SpeedCallback onSpeed,
                                             StateCallback onState, StatusTextCallback onText);

    void Stop() override;

    // Stops the running package download only (the stall watchdog); the attempt then fails.
    void StopDownload() override;

    void PauseDownload();
    void ResumeDownload();

    // Whether a package download is in progress, and where it stands (what the stall watchdog
    // watches): the engine's own figures for the package, which reach its size before the check.
    bool IsDownloading() override { return CurrentDownload() != nullptr; }
    DownloadProgress Progress() override;

    int GetStep() override { return step_.load(); }
    long long GetDownloaded() override { return finishedBytes_.load() + currentBytes_.load(); }
    long long GetTotal() override { return totalBytes_.load(); }

    void SetProgressStep(int step);

    void StopProgress();

    std::wstring GetGameInstallPath(const std::wstring& folderName);

    // Through a temporary file that replaces ver.ini, so a killed launcher leaves the old or the
    // new one; false when it could not be written.
    bool WriteVersionIni(const std::wstring& version, const std::wstring& verCode);

    void ReadVersionIni();

    std::wstring ReadUnzipInfo(const wchar_t* key) { return ReadIniText(settingsPath_, L"UnZipDataInfo", key); }
    virtual void WriteUnzipInfo(const wchar_t* key, const std::wstring& value);

    // The version request (up to the first success) and its answer, read into info.
    bool RequestVersionInfo(GameVersionInfo& info);

    // Downloads one package with one engine thread and its MD5 check; blocks until it has ended.
    bool DownloadFile(const std::string& url, const std::wstring& packagePath, const std::wstring& installFolder,
                      const std::string& md5);

    bool UnzipIncrementPackage(const std::wstring& packagePath, const std::wstring& tempFolder,
                               const std::wstring& installFolder, const std::string& version);

    bool UnzipFullPackage(GameVersionInfo& info, const std::wstring& tempFolder, const std::wstring& installFolder);

    // The joined archive replaces the game folder's contents; ver.ini gets version and verCode.
    bool UnzipPackageData(const std::vector<PackageEntry>& subPackages, const std::wstring& tempFolder,
                          const std::wstring& installFolder, std::string& description,
                          const std::wstring& version = std::wstring(), const std::wstring& verCode = std::wstring());

private:
    struct DownloadStatus {
        std::atomic<bool> running{true};
        std::atomic<bool> succeeded{false};
        // The bytes failed the MD5 and are those the attempt before got (the same computed MD5).
        std::atomic<bool> sameBytesAgain{false};
        // The MD5 the engine computed of the download, for the log when it differs from the
        // expected one (the engine deletes such a download at once).
        std::mutex lock;
        std::string computedMd5;
    };

    // One install's progress: the unpack, then the moves and the clean-up, as one bar. Used on the
    // run thread only (the unpackers and the moves report there), but for the stopped flag.
    struct UnzipProgressContext {
        std::weak_ptr<IncreUpgradeHandler> handler;
        std::atomic<bool> stopped{false};
        std::unique_ptr<InstallProgress> progress;
    };

    LauncherResult RunTask();

    LauncherResult Run();

    // A log line when the answer's full package is older than the installed version.
    void WarnOfRollBack(const GameVersionInfo& info) const;
    // Increments at or below the installed ver_code are not applied again (a line for each).
    void DropAppliedIncrements(GameVersionInfo& info);
    // Whether every package the run fetches comes with a well-formed MD5; else the line that names
    // the field. Then the sizes of those packages are asked, within the run's one bound.
    bool VouchedForAndSized(GameVersionInfo& info, bool fullPackage, bool increments);
    int64_t SizeWithinBudget(const std::string& url);
    // ver.ini's ver_code is no whole number and nothing says an update wrote it: asked as an
    // install without a version, what the answer offers is logged and nothing is installed.
    LauncherResult AskWithoutInstalling();
    LauncherResult ApplyFullPackage(GameVersionInfo& info, const std::wstring& tempFolder,
                                    const std::wstring& installFolder);

    LauncherResult ApplyIncrement(PackageEntry& entry, const std::wstring& tempFolder,
                                  const std::wstring& installFolder);

    bool DownloadWithAttempts(const std::string& url, const std::wstring& path, const std::wstring& installFolder,
                              const std::string& md5);
    // Whether the failed attempt just made got the same bytes as the one before (with a line):
    // the answer's MD5 is wrong, not the transfer, and another download changes nothing.
    bool SameBytesAgain(const std::string& url, const std::string& md5);

    // One install at a time into a game folder: takes its lock (InstallLock) for the rest of the
    // run, waiting while another install holds it. Updated when taken (or already held), else the
    // run's result: stopped, or InstallBusy when the wait ran out.
    LauncherResult LockGameFolder(const std::wstring& folder);

    // An unpack that an earlier run recorded and did not finish is done again first (moves it left
    // half done are undone before). When it fails because of the archive itself (its bytes are
    // damaged), the archive and its folder go; when it fails for the machine (no room, a held
    // file) they stay with the record, so that the next try needs no new download. Either way the
    // version check below decides the rest. Updated to go on; UnzipFailed when half-done moves
    // could not be undone: the record then stays and the run goes no further.
    LauncherResult FinishPendingUnzip();

    // The pending unpack's archive (or its folder) and the record go.
    void DropPendingUnzip(const std::wstring& archive, const std::wstring& temp);

    // Unpacks archive beside the game and moves it in (staged_install.h); 0 or the failure's code.
    // On no room, the record of the run says how much more its drive needs.
    int InstallStaged(const std::wstring& archive, const std::wstring& tempFolder, const std::wstring& installFolder,
                      bool replaceAll, const std::wstring& version, const std::wstring& verCode);

    // The run's record of the drive that lacks room and how many bytes it needs in all.
    void NoteRoomNeeded(const std::wstring& folder, uint64_t needed);

    // Records an unpack in [UnZipDataInfo] before it starts: the archive's key, which arms the
    // record, is emptied first and written last, so a launcher ended among the writes never
    // leaves a record that mixes two unpacks.
    // The external version (ver.ini's "version") goes with it for an unpack finished at a later start.
    void ArmUnzipRecord(const std::wstring& archive, const std::wstring& tempFolder,
                        const std::wstring& installFolder, const std::wstring& version, const std::wstring& verCode,
                        bool replaceAll);

    // Keeps the folder keys while the install's journal stands (a staging folder the clean-up could
    // not remove): the next start finishes the clean-up.
    void ClearUnzipRecord();

    // After an update's result (the game starting): the clean-up of what its last install put
    // aside, under the install lock, bounded in time and ended between two files by Stop; what
    // it leaves, the next start finishes. Then the update's folder and the record's folder keys go.
    void CleanUpAfterTheResult();

    // The result of a failed install of archive (the package at url with md5; parts: the
    // sub-packages it was joined from, if any): no room; a held file (UnzipFailed); a package that
    // cannot be installed for what it holds, which goes with its folder and is remembered by its MD5
    // (PackageUnusable), only while its bytes still pass the answer's MD5: a package taken away or
    // changed after its check (an antivirus) goes and is fetched again (InstallFailed); else
    // InstallFailed, the package kept.
    LauncherResult InstallFailure(const std::wstring& archive, const std::wstring& tempFolder, const std::string& url,
                                  const std::string& md5, const std::vector<PackageEntry>& parts = {});

    // Whether the archive's bytes are still those the answer vouches for: the package's MD5, or
    // for sub-packages joined by this run each part's MD5 over its stretch of the archive.
    bool StillAsVouchedFor(const std::wstring& archive, const std::string& md5,
                           const std::vector<PackageEntry>& parts) const;

    // Whether the package of this MD5 could not be installed before (PackageUnusable): then the
    // run ends without fetching it, with a line that names it. A mark kept from an earlier start
    // is checked once more (fetched) when the player retries within the same start.
    bool KnownUnusable(const std::string& url, const std::string& md5);
    // A package of the marked MD5 installed after all: the mark goes.
    void ForgetUnusable(const std::string& md5);

    static bool IsCompletePackage(const std::wstring& path, const std::string& md5);

    void OnPackageDownloaded(tranche::Result result, const std::wstring& packagePath, const std::string& url,
                             const std::string& md5, DownloadStatus& status);

    void OnPackageProgress(long long total, long long downloaded);

    void OnPackageSpeed(long long bytesPerSecond);

    // The unpackers' progress: entries done of all entries, the first part of the bar.
    static void OnUnzipProgress(const unsigned& done, const unsigned& total, std::wstring name, void* context);

    // The install's bar as the ticker's step and text "[done/total]" of the phase, unless stopped.
    void ShowInstallProgress(const UnzipProgressContext& context, int step, uint64_t done, uint64_t total);

    std::shared_ptr<UnzipProgressContext> ResetUnzipContext();

    std::shared_ptr<tranche::Tranche> CurrentDownload();

    // A stopped ticker whose loop may still run is kept until the handler goes, so that dropping
    // it never blocks the caller's thread on the loop's last wait.
    void RetireTicker(std::shared_ptr<ProgressHandler> ticker);

    void Report(const char* id, const char* label, int code, const char* result, const std::string& extra);

    void PushMonitorWarning(const char* source, const char* party, const std::string& description,
                            const char* code, const std::string& errorCode, const char* title,
                            const std::string& message);

    void WaitRetryPause();

    std::wstring GameFolder() const;

    std::shared_future<LauncherResult> future_;
    std::atomic<int> step_{0};
    std::atomic<long long> totalBytes_{0};
    std::atomic<long long> finishedBytes_{0};
    std::atomic<long long> currentBytes_{0};
    // The running package download as the engine reports it (the stall watchdog's view).
    std::atomic<long long> packageBytes_{0};
    std::atomic<long long> packageSize_{0};
    std::mutex lock_;  // guards download_, ticker_ and unzip_
    std::shared_ptr<tranche::Tranche> download_;
    std::shared_ptr<ProgressHandler> ticker_;
    std::shared_ptr<UnzipProgressContext> unzip_;
    std::mutex retiredLock_;
    std::vector<std::shared_ptr<ProgressHandler>> retired_;
    std::wstring settingsPath_;
    std::wstring launcherFolder_;
    UpdateReporter reporter_ = DefaultUpdateReporter();
    MonitorWarningSink monitor_ = DefaultMonitorWarningSink();
    std::shared_ptr<InstallFiles> files_ = RealInstallFiles();
    std::chrono::milliseconds retryPause_{1000};
    std::chrono::milliseconds lockWait_{std::chrono::minutes(10)};
    std::chrono::milliseconds sizeProbeBudget_{5000};
    // When the run's size requests must end; set by its first one. Run thread only.
    std::chrono::steady_clock::time_point sizeProbeDeadline_{};
    bool sizeProbesBegun_ = false;
    bool lastAttemptSameBytes_ = false;  // of the last DownloadFile; run thread only
    std::string lastComputedMd5_;        // of the last DownloadFile whose bytes failed the MD5
    // The sizes of the sub-packages this run joined into its archive, in order; empty when the run
    // joined none (the archive then has no evidence of its own bytes).
    std::vector<uint64_t> joinedPartSizes_;
    std::string externalVersion_;  // of the current answer; run thread only
    int lastInstallCode_ = 0;      // of the last staged install; run thread only
    bool pendingKept_ = false;     // the pending unpack failed for the machine and was kept
    std::wstring unusableVerCode_;  // ver.ini's ver_code when it is not a whole number, else empty
    bool verCodeOfAnInstall_ = false;  // ... and hardConfig.ini shows that an update wrote it
    // The install locks the run holds (the pending unpack's folder, the install folder); taken and
    // released on the run thread.
    std::vector<std::unique_ptr<InstallLock>> locks_;
};

}  // namespace GAMELAUNCHER
