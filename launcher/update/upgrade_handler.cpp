/*
 * Runs two kinds of update on a thread of their own: a patch installer fetched from a URL, and the
 * full game package that a version request names. StartRun fills the shared record and starts
 * RunTask, which puts BeginRun and EndRun around the chosen body. Both bodies fetch through
 * DownloadAndWait, whose done callback installs the file and gives the result. lock_ guards
 * download_ and ticker_, which Stop reaches from other threads, while the waiting loops watch
 * stop_. A Start call must come before whatever reads params_.
 */
#include <windows.h>
#include <shellapi.h>

#include "upgrade_handler.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_client.h"
#include "foundation/md5.h"
#include "foundation/protected_folder.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "foundation/url_for_log.h"
#include "foundation/zip_unpacker.h"
#include "download_failure.h"
#include "game_install_path.h"
#include "package_files.h"
#include "update_paths.h"
#include "ver_code.h"

namespace GAMELAUNCHER {
namespace {

// What the run's own log lines begin with.
const wchar_t kTag[] = L"[launcher app]";

// The installer's exit code for "installed; a restart completes it" (ERROR_SUCCESS_REBOOT_REQUIRED).
constexpr DWORD kInstallerRestartNeeded = 3010;

}  // namespace

// Replaces the executable's folder as the one that LauncherDirectory gives to the checks on
// temporary folders, which must not delete the folder the launcher is in.
void UpgradeHandler::SetLauncherFolder(const std::wstring& folder) {
    launcherFolder_ = AppendTrailingBackslash(folder);
}

// The run's task holds a shared_ptr to the handler, so the last reference may be dropped on the
// run thread itself. Waiting there could mean that the thread waits for itself, so only other
// threads wait for the futures.
UpgradeHandler::~UpgradeHandler() {
    const bool onRunThread = std::this_thread::get_id() == runThread_.load();
    if (patchFuture_.valid() && !onRunThread) patchFuture_.wait();
    if (fullFuture_.valid() && !onRunThread) fullFuture_.wait();
    std::shared_ptr<tranche::Tranche> download;
    std::shared_ptr<ProgressHandler> ticker;
    {
        // Moved out under the lock but destroyed after it: the engine's destructor waits for its
        // task to end, which must not happen while lock_ is held.
        std::lock_guard<std::mutex> hold(lock_);
        download = std::move(download_);
        ticker = std::move(ticker_);
    }
}

std::shared_future<LauncherResult> UpgradeHandler::StartPatchUpdate(
    std::shared_ptr<UpdateParams> params, ResultCallback onResult, ProgressCallback onProgress,
    SpeedCallback onSpeed, StateCallback onState, StatusTextCallback onText) {
    return StartRun(std::move(params), std::move(onResult), std::move(onProgress), std::move(onSpeed),
                    std::move(onState), std::move(onText), &UpgradeHandler::RunPatchUpdate, patchFuture_);
}

std::shared_future<LauncherResult> UpgradeHandler::StartFullUpdate(
    std::shared_ptr<UpdateParams> params, ResultCallback onResult, ProgressCallback onProgress,
    SpeedCallback onSpeed, StateCallback onState, StatusTextCallback onText) {
    return StartRun(std::move(params), std::move(onResult), std::move(onProgress), std::move(onSpeed),
                    std::move(onState), std::move(onText), &UpgradeHandler::RunFullDownload, fullFuture_);
}

// The flag is raised before the engine is stopped, so that OnPatchDownloaded sees a stopped run
// and not a failed download. The pointers are copied under lock_ and used outside it, because the
// engine's callbacks take lock_ themselves, for instance through TickerStop, and a stop that
// waited for them would block.
void UpgradeHandler::Stop() {
    SignalStop();
    std::shared_ptr<tranche::Tranche> download;
    std::shared_ptr<ProgressHandler> ticker;
    {
        std::lock_guard<std::mutex> hold(lock_);
        download = download_;
        ticker = ticker_;
    }
    if (download) download->stop();
    if (ticker) ticker->Stop();
}

// True from the moment DownloadAndWait publishes the engine until it drops it. That normally
// includes the install, since done runs inside the engine's result callback.
bool UpgradeHandler::IsDownloading() {
    std::lock_guard<std::mutex> hold(lock_);
    return download_ != nullptr;
}

// Stops the engine without raising stop_, so the run itself is not stopped: whatever result the
// engine then delivers goes through done like that of any other download.
void UpgradeHandler::StopDownload() {
    std::shared_ptr<tranche::Tranche> download;
    {
        std::lock_guard<std::mutex> hold(lock_);
        download = download_;
    }
    if (download) download->stop();
}

std::wstring UpgradeHandler::GetGameInstallPath(const std::wstring& folderName) {
    return GameInstallPathFor(*params_, SettingsFile(), folderName);
}

// A missing or empty key reads as kUnzipStatusUnset, which RunFullDownload treats like "1": no
// unfinished unpack is on record.
std::wstring UpgradeHandler::ReadUnzipStatus() {
    const std::wstring status = ReadIniText(SettingsFile(), L"UnzipInfo", L"unzip_status", 260);
    return status.empty() ? std::wstring(kUnzipStatusUnset) : status;
}

// "0" is written before the full package is unpacked and "1" after it succeeded. A launcher killed
// in between leaves "0", and the next full run then does not take a matching version as proof of a
// complete game.
void UpgradeHandler::WriteUnzipStatus(const std::wstring& status) {
    WriteIniText(SettingsFile(), L"UnzipInfo", L"unzip_status", status);
}

// The record and its callbacks are set on the caller's thread before the run thread exists, so the
// run finds them complete. The handler must be owned by a shared_ptr and params must not be null.
// future is the member that the destructor later waits for, and the reference held by the task
// keeps the handler alive during the run.
std::shared_future<LauncherResult> UpgradeHandler::StartRun(std::shared_ptr<UpdateParams> params,
                                                            ResultCallback onResult,
                                                            ProgressCallback onProgress,
                                                            SpeedCallback onSpeed, StateCallback onState,
                                                            StatusTextCallback onText, RunBody body,
                                                            std::shared_future<LauncherResult>& future) {
    params_ = std::move(params);
    UpdateRunCallbacks::HandTo(*params_, std::move(onResult), std::move(onProgress), std::move(onSpeed),
                               std::move(onState), std::move(onText));
    std::shared_ptr<UpgradeHandler> self = this->shared_from_this();
    future = RunOnOwnThread([self, body] { return self->RunTask(body); });
    return future;
}

// The result callback hears the value in EndRun before the future becomes ready, so code that
// waits for the future wakes after the callback has returned.
LauncherResult UpgradeHandler::RunTask(RunBody body) {
    BeginRun();
    {
        // Each run gets a new ticker. After the swap this local holds the one of the earlier run,
        // and as it is declared before hold, it is released after the lock.
        auto ticker = std::make_shared<ProgressHandler>(params_);
        std::lock_guard<std::mutex> hold(lock_);
        ticker_.swap(ticker);
    }
    const LauncherResult value = Guarded(kTag, [this, body] { return (this->*body)(); });
    EndRun(kTag, value);
    return value;
}

// No separator is added after parent, which must already end in a backslash. Parent "D:\Games\"
// with version "1.2" and 104 gives "D:\Games\1.2_104\"; the patch run passes an empty version and
// 0, which gives "D:\Games\_0\" each time.
std::wstring UpgradeHandler::TemporaryFolder(const std::wstring& parent, const std::string& externalVersion,
                                             int32_t interiorVersion) {
    return parent + Utf8ToWide(externalVersion) + L"_" + std::to_wstring(interiorVersion) + L"\\";
}

void UpgradeHandler::StartTicker() {
    std::lock_guard<std::mutex> hold(lock_);
    if (ticker_) ticker_->Start(0, 0, 60, 0, this);
}

// Blocks the run thread until done has given a result, the run is stopped, or the engine has ended
// without calling back. As done normally runs in the engine's result callback, the install happens
// there while this loop only polls.
LauncherResult UpgradeHandler::DownloadAndWait(const std::string& url, const std::wstring& file,
                                               const std::function<void(tranche::Tranche&)>& configure,
                                               DownloadDone done) {
    // Shared by the callback and the wait loop. It lives in a shared_ptr because a stop lets the
    // loop leave while the callback may still be running. DownloadFailed is the value that remains
    // when done throws or the handler is gone.
    struct Job {
        std::atomic<int> result{UpdateResult::DownloadFailed};
        std::atomic<bool> busy{true};
    };
    auto job = std::make_shared<Job>();
    auto download = std::make_shared<tranche::Tranche>();
    // The download starts from nothing: figures of an earlier one are not its own.
    total_ = 0;
    downloaded_ = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Published before the start, so that Stop and StopDownload on another thread find the
        // engine.
        download_ = download;
    }
    download->setThreadNum(static_cast<int>(std::thread::hardware_concurrency()));
    if (configure) configure(*download);
    // The engine is held by download_, so a strong reference to the handler in its callbacks would
    // close a cycle, and neither would be freed.
    std::weak_ptr<UpgradeHandler> weak = this->shared_from_this();
    std::shared_future<tranche::Result> delivered = download->start(
        url, WideToUtf8(file),
        [weak, job, done](tranche::Result result) {
            try {
                if (auto self = weak.lock()) job->result = done(*self, result);
            } catch (...) {
            }
            // Lowered after result is stored, so the loop does not read a value still to come. It
            // is lowered after an exception as well; otherwise the failure would look like a
            // callback that never ran, and done would be called a second time.
            job->busy = false;
        },
        [weak](long long total, long long downloaded) {
            if (auto self = weak.lock()) self->OnDownloadProgress(total, downloaded);
        },
        [weak](long long speed) {
            try {
                if (auto self = weak.lock()) self->OnDownloadSpeed(speed);
            } catch (...) {
            }
        });
    // The engine's result comes through the callback, which runs before the future is ready; a
    // future that is ready while the callback never ran (a start the engine could not make) ends
    // the wait as well, and so does a stop, paused or not.
    bool uncalled = false;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Tested before the pause, since a paused run could not be stopped otherwise. A result
        // that arrives during a pause is picked up after Resume.
        if (stop_.load()) break;
        if (pause_.load()) continue;
        if (!job->busy.load()) break;
        // busy is read once more after the future is found ready: the callback may have finished
        // since the test above, and then its result counts.
        if (delivered.valid() &&
            delivered.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready && job->busy.load()) {
            uncalled = true;
            break;
        }
    }
    // Stop may have run before download_ was set and found no engine to stop. This call ends the
    // download in that case too.
    if (stop_.load()) download->stop();
    // Dropped here, on the run thread: the engine's destructor waits for its task to end.
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Cleared only while it still points to this download, so an engine published by another
        // run stays reachable.
        if (download_ == download) download_.reset();
    }
    download.reset();
    // A stop outranks the value that done may already have given.
    if (stop_.load()) return UpdateResult::Stopped;
    if (uncalled) {
        // The callback never ran, so done is called here on the run thread. A success that no
        // callback confirmed is passed on as UNKNOWN_ERROR, which keeps done from installing the
        // file.
        const tranche::Result result = delivered.get();
        return done(*this, result == tranche::SUCCESSED ? tranche::UNKNOWN_ERROR : result);
    }
    return job->result.load();
}

// The copied pointer keeps the engine alive while its failure is described. When done runs on the
// run thread, DownloadAndWait has already dropped download_, so DescribeDownloadFailure is handed
// a null engine and must accept it.
std::string UpgradeHandler::DownloadFailureCause(tranche::Result result) {
    std::shared_ptr<tranche::Tranche> download;
    {
        std::lock_guard<std::mutex> hold(lock_);
        download = download_;
    }
    return DescribeDownloadFailure(result, download.get());
}

// The fraction is cut, not rounded, so 999 of 1000 bytes show 99 and 100 appears only when all
// bytes are there. An unknown total of 0 gives 0 instead of a division by zero, and a count above
// the total stays at 100.
void UpgradeHandler::OnDownloadProgress(long long total, long long done) {
    total_ = total;
    downloaded_ = done;
    const double percent = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
    step_ = percent >= 100.0 ? 100 : static_cast<int>(percent);
}

void UpgradeHandler::OnDownloadSpeed(long long speed) {
    if (params_->speed_callback) params_->speed_callback(speed);
}

// Prepares the folders, settles moves left by an earlier run and downloads the installer;
// OnPatchDownloaded does the rest. No version is asked for, so the state goes to "check succeeded"
// at once. For a game in "D:\Games\Foo\" the patch is unpacked into "D:\Games\", the folder above
// it.
LauncherResult UpgradeHandler::RunPatchUpdate() {
    const std::wstring game = AppendTrailingBackslash(Utf8ToWide(params_->game_root_path));
    const std::wstring countFile = game + L"p_u.ini";
    // The number of patches installed so far. It stays 0 when p_u.ini is missing or its value does
    // not start with a number.
    int count = 0;
    if (PathIsExistingFile(countFile))
        count = _wtoi(ReadIniText(countFile, L"General", L"update_times").c_str());
    TickerSetStep(0);
    SetState(UpgradeState::CheckSucceeded);
    const std::wstring target = GetParentDirectory(game);
    CreateFolderTreeProtectingTop(game);
    const std::wstring temp = TemporaryFolder(target, std::string(), 0);
    CreateFolderTreeProtectingTop(temp);
    // Both folders are created first and tested before anything is fetched, so a run that could
    // not install ends here without a download.
    const std::wstring denied = FirstFolderWriteDenied({game, temp}, *files_);
    if (!denied.empty()) {
        WriteLog(L"[launcher app] this account may not write %ls", denied.c_str());
        return UpdateResult::FolderNotWritable;
    }
    // A patch whose moves a killed launcher left half done is put back before anything else: the
    // game is not left a mix of two versions until a next patch downloads (its files wait here).
    {
        InstallLock lock;
        // The lock lasts for this block only and does not hold up other installs during the
        // download; InstallPatch takes it again. A busy lock or a failed undo is logged and the
        // run goes on.
        if (!TakeInstallLock(lock, game)) {
            WriteLog(L"[launcher app] unfinished moves of a patch into %s wait for another install",
                     target.c_str());
        } else if (RecoverInterruptedMoves(temp, AppendTrailingBackslash(target), *files_) ==
                   InterruptedMoves::Failed) {
            WriteLog(L"[launcher app] cannot undo the unfinished moves of a patch into %s", target.c_str());
        }
    }
    // The installer's folder is deleted after the run: only a plain file name from the URL may
    // become part of the path. A URL ending in "/" names no file, which the engine refuses.
    const std::string& url = params_->patch_update;
    // "a/b/setup.exe" gives the segment "setup.exe". "a/b/" gives an empty one, and file is then
    // the folder alone: PatchFileNameFromUrl is skipped because it would answer "patch.exe" and
    // hide that the URL names no file.
    const size_t slash = url.rfind('/');
    const std::string segment = slash == std::string::npos ? url : url.substr(slash + 1);
    const std::wstring file =
        temp + (segment.empty() ? std::wstring() : Utf8ToWide(PatchFileNameFromUrl(url)));
    StartTicker();
    SetState(UpgradeState::Downloading);
    Report("80011", "start download patch update", 0, "");
    // Unlike the full package, the patch is fetched without a hash for the engine to verify;
    // InstallPatch decides on the finished file. The lambda captures by value, because after a
    // stop the engine's callback may outlast this call.
    return DownloadAndWait(
        url, file,
        [](tranche::Tranche& d) { d.setSlicePolicy(tranche::SlicePolicy::FixedSize, 104857600LL); },
        [file, target, countFile, count](UpgradeHandler& self, tranche::Result result) {
            return self.OnPatchDownloaded(result, file, target, countFile, count);
        });
}

// The done step of the patch download. Its return value becomes the run's result unless the run is
// stopped in the meantime.
LauncherResult UpgradeHandler::OnPatchDownloaded(tranche::Result result, const std::wstring& file,
                                                 const std::wstring& target, const std::wstring& countFile,
                                                 int count) {
    // A stopped run installs nothing more, and a download it cancelled itself is no failure.
    if (stop_.load()) return UpdateResult::Stopped;
    if (result != tranche::SUCCESSED) {
        WriteLog(L"[launcher app] download patch update failed: %d (%ls)", static_cast<int>(result),
                 Utf8ToWide(DownloadFailureCause(result)).c_str());
        Report("80012", "download patch update", 104, "download patch update failed");
        TickerStop();
        return UpdateResult::DownloadFailed;
    }
    Report("80012", "download patch update", 0, "download patch update success");
    TickerStop();
    TickerSetStep(0);
    const LauncherResult value = InstallPatch(file, target);
    // Only a successful install is counted: with update_times=2 read at the start of the run, 3 is
    // stored here, and a failed one leaves 2.
    if (value == UpdateResult::Updated)
        WriteIniText(countFile, L"General", L"update_times", std::to_wstring(count + 1));
    return value;
}

// The same file is used in two ways: it is unpacked as an archive into target, and it is started
// as the installer program. The trust check comes before both.
LauncherResult UpgradeHandler::InstallPatch(const std::wstring& archive, const std::wstring& target) {
    SetState(UpgradeState::Installing);
    // Trust is decided before anything of the patch is unpacked: the archive goes into the
    // folder above the game folder (often the launcher's own), where a refused patch must
    // leave nothing. A refused patch takes its temporary folder with it.
    long verifyCode = 0;
    // A policy set on the handler goes before the one in the settings file.
    const PatchTrustPolicy policy = trust_ ? *trust_ : ReadPatchTrustPolicy(SettingsFile());
    const PatchTrust trust = CheckPatchTrust(archive, policy, &verifyCode);
    if (!MayStartPatch(trust)) {
        WriteLog(L"[launcher app] patch not trusted (%d, 0x%08lx): %s", static_cast<int>(trust),
                 static_cast<unsigned long>(verifyCode), archive.c_str());
        Report("80014", "install patch update", 105, "install patch update failed");
        WriteLog(L"%s", L"[launcher app] install patch update failed");
        RemoveTemporaryFiles(archive);
        return UpdateResult::UnzipFailed;
    }
    Report("80013", "unzip patch update", 0, "");
    WriteLog(L"%s", L"[launcher app] unzip patch update");
    // Unpacked beside the target and moved in only when complete, so a failed unpack leaves the
    // folder as it was.
    StagedInstallPlan plan;
    plan.archive = archive;
    plan.unpack = [this](const std::wstring& from, const std::wstring& folder, UnpackRecord& record) {
        // The unpacker only says yes or no; the record tells a full drive from other failures, so
        // that StagedInstall gets a code of its own for it.
        if (UnpackPackage(from, folder, &UpgradeHandler::OnUnzipProgress, this, &record)) return 0;
        return record.diskFull ? ZLIBZIP::kDiskFull : -1;
    };
    plan.target = AppendTrailingBackslash(target);
    // The work folder is the one the archive is in. It has the same name in each patch run, so the
    // journal of moves that were cut short lies where RunPatchUpdate looks for it at the next
    // start.
    plan.work = GetParentDirectory(archive);
    int staged = -1;
    {
        // The patch goes into the folder above the game folder: no install into the game may run
        // meanwhile.
        InstallLock lock;
        if (TakeInstallLock(lock, AppendTrailingBackslash(Utf8ToWide(params_->game_root_path))))
            staged = StagedInstall(plan, *files_);
    }
    if (staged != 0) {
        Report("80014", "unzip patch update", 105, "unzip patch update failed");
        WriteLog(L"%s", L"[launcher app] unzip patch update failed");
    }
    WriteLog(L"%s", L"[launcher app] install patch update");
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // Without this flag hProcess stays null, and there would be nothing to wait for and no exit
    // code to read. The handle obtained this way must be closed here.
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
    DWORD exitCode = 0;
    const bool ended = GetExitCodeProcess(info.hProcess, &exitCode) && exitCode != STILL_ACTIVE;
    // This gives up only the launcher's handle: an installer that is still open after a stop keeps
    // running.
    CloseHandle(info.hProcess);
    // Only an installer that says it succeeded (3010: it did, a restart finishes it) has installed.
    if (ended && exitCode != 0 && exitCode != kInstallerRestartNeeded) {
        WriteLog(L"[launcher app] patch installer ended with %lu", static_cast<unsigned long>(exitCode));
        Report("80014", "install patch update", 105, "install patch update failed");
        WriteLog(L"%s", L"[launcher app] install patch update failed");
        return UpdateResult::UnzipFailed;
    }
    return EndInstalled(archive, "patch temporary files", "unzip patch update");
}

// The common end of a patch and a full install. The package is removed before the state becomes
// "installed". A folder that has to be kept does not change the result, as RemoveTemporaryFiles
// gives none back. files and label become part of the event texts, so other wording changes what
// the reporter receives.
LauncherResult UpgradeHandler::EndInstalled(const std::wstring& archive, const std::string& files,
                                            const std::string& label) {
    Report("80205", "start delet " + files, 0, "start delet " + files + " success");
    WriteLog(L"%s", (L"[launcher app] start delet " + Utf8ToWide(files)).c_str());
    RemoveTemporaryFiles(archive);
    Report("80206", "end delet " + files, 0, "end delet " + files + " success");
    WriteLog(L"%s", (L"[launcher app] end delet " + Utf8ToWide(files)).c_str());
    TickerSetStep(100);
    SetState(UpgradeState::Installed);
    Report("80014", label, 0, label + " success");
    WriteLog(L"%s", (L"[launcher app] " + Utf8ToWide(label) + L" success").c_str());
    return UpdateResult::Updated;
}

// Asks which package is current, ends early when the game already has it, and otherwise unpacks a
// package left by an earlier run or downloads a new one. The folders are chosen only after the
// answer, because the temporary folder's name contains the offered version.
LauncherResult UpgradeHandler::RunFullDownload() {
    TickerSetStep(0);
    // The request sends the installed version: a ver.ini number that is not a whole one is never
    // sent as its leading digits ("1.0.4" as version 1 brings the full game over the installed one).
    const std::wstring verIni = AppendTrailingBackslash(Utf8ToWide(params_->game_root_path)) + L"ver.ini";
    const std::wstring verCode = ReadIniText(verIni, L"General", L"ver_code");
    // Only the reading's outcome matters here; the request and the comparison below use
    // params_->ver_code.
    int32_t installed = 0;
    if (ReadVerCode(WideToUtf8(verCode), installed) == VerCodeReading::NotAWholeNumber) {
        WriteLog(L"[launcher app] ver.ini's ver_code \"%ls\" is not a whole number: nothing is asked (ver.ini "
                 L"must hold the installed interior version in digits only, such as ver_code=104), in %ls",
                 verCode.c_str(), verIni.c_str());
        SetState(UpgradeState::CheckFailed);
        return UpdateResult::VersionCheckFailed;
    }
    FullGameInfo info;
    // version_request_attempts counts the repeats after the first call: 2 gives three calls, 0
    // gives one, and a negative number still gives one.
    const int calls = std::max(1, params_->version_request_attempts + 1);
    bool answered = false;
    for (int i = 0; i < calls && !answered; ++i) {
        // Started afresh for each call, so that fields from a refused answer do not mix with the
        // next one.
        info = FullGameInfo();
        answered = RequestGameInfo(info);
    }
    if (!answered) {
        SetState(UpgradeState::CheckFailed);
        return UpdateResult::VersionCheckFailed;
    }
    SetState(UpgradeState::CheckSucceeded);

    // "0" means an unpack was interrupted: the game folder may be half old, half new, so the
    // matching version alone does not make it current.
    const std::wstring status = ReadUnzipStatus();
    // The versions are compared for equality only. With 104 installed, an offered 103 is installed
    // just as 105 is, and an offered 104 is installed again while the status is "0".
    if (info.interiorVersion == params_->ver_code && (status == kUnzipStatusUnset || status == L"1")) {
        TickerSetStep(100);
        return UpdateResult::AlreadyLatest;
    }

    const std::wstring installPath = GetGameInstallPath(Utf8ToWide(params_->sguid));
    // An empty install path stays empty and does not go through AppendTrailingBackslash, so the
    // check below can still tell that there is no folder.
    const std::wstring game = installPath.empty() ? std::wstring() : AppendTrailingBackslash(installPath);
    const std::wstring temp =
        game.empty() ? std::wstring()
                     : TemporaryFolder(GetParentDirectory(game), info.externalVersion, info.interiorVersion);
    // The temporary folder is deleted whole after the unpack: it must be a folder of ours, never
    // one relative to the current folder (no install folder, or one at a drive root) nor one
    // that holds the launcher.
    if (game.empty() || !IsFolderSafeToEmpty(temp, LauncherDirectory())) {
        WriteLog(L"[launcher app] no usable install folder for the game: %s", game.c_str());
        return UpdateResult::DownloadFailed;
    }
    // From here on the record names the folder chosen above, which may differ from the one the run
    // started with; ver.ini was read from the earlier value.
    params_->game_root_path = WideToUtf8(game);
    params_->Wrote(UpdateParams::Written::GameFolder);
    CreateFolderTreeProtectingTop(game);
    CreateFolderTreeProtectingTop(temp);
    const std::wstring denied = FirstFolderWriteDenied({game, temp}, *files_);
    if (!denied.empty()) {
        WriteLog(L"[launcher app] this account may not write %ls", denied.c_str());
        return UpdateResult::FolderNotWritable;
    }
    // The file name is fixed and the folder carries the version, so a package left by an earlier
    // run for the same version is found here again.
    const std::wstring archive = temp + L"game.zip";

    std::string wanted = info.md5;
    // The hashes are compared as text, so upper-case digits in the answer are lowered first. The
    // unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (PathIsExistingFile(archive)) {
        const std::string have = GetFileMd5(archive);
        // Without the test for an empty hash, a file whose hash could not be computed would match
        // an answer without an MD5 and be unpacked. A package that does not match is left to the
        // download below, which writes to the same path.
        if (!have.empty() && have == wanted) {
            WriteUnzipStatus(L"0");
            const LauncherResult value = UnzipGame(archive, game);
            if (value == UpdateResult::Updated) FinishFullUpdate(info);
            // No DownloadAndWait is involved on this path, so its rule that a stop outranks the
            // result is applied here.
            return stop_.load() ? UpdateResult::Stopped : value;
        }
    }

    StartTicker();
    SetState(UpgradeState::Downloading);
    Report("80011", "start download game", 0, "");
    const long long began = UnixSeconds();
    const std::string md5 = info.md5;
    return DownloadAndWait(
        info.url, archive,
        [md5](tranche::Tranche& d) {
            // Verification is left to the engine: OnGameDownloaded does not hash the file again
            // before it unpacks.
            d.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, md5);
        },
        [archive, game, info, began](UpgradeHandler& self, tranche::Result result) {
            return self.OnGameDownloaded(result, archive, game, info, began);
        });
}

LauncherResult UpgradeHandler::OnGameDownloaded(tranche::Result result, const std::wstring& archive,
                                                const std::wstring& game, const FullGameInfo& info,
                                                long long began) {
    // The field holds the length of the step that just ended: here the download, failed or not,
    // and later the unpack, when UnzipGame overwrites it. A download from second 1000 to second
    // 1090 gives "90".
    params_->unzip_seconds = std::to_string(UnixSeconds() - began);
    params_->Wrote(UpdateParams::Written::StepSeconds);
    if (result != tranche::SUCCESSED) {
        WriteLog(L"[launcher app] download game failed: %d (%ls)", static_cast<int>(result),
                 Utf8ToWide(DownloadFailureCause(result)).c_str());
        Report("80012", "download game", 104, "download failed");
        SetState(UpgradeState::DownloadFailed);
        TickerStop();
        return UpdateResult::DownloadFailed;
    }
    Report("80012", "download game", 0, "download success");
    SetState(UpgradeState::DownloadSucceeded);
    TickerStop();
    TickerSetStep(0);
    WriteUnzipStatus(L"0");
    const LauncherResult value = UnzipGame(archive, game);
    if (value == UpdateResult::Updated) FinishFullUpdate(info);
    return value;
}

// Unpacks straight into the game folder, without the staging that InstallPatch uses, so both
// callers must write the status "0" first. After a failure the package stays, since only
// EndInstalled removes it, and the next run can use it again if its MD5 matches.
LauncherResult UpgradeHandler::UnzipGame(const std::wstring& archive, const std::wstring& target) {
    SetState(UpgradeState::Installing);
    Report("80013", "unzip game", 0, "");
    WriteLog(L"%s", L"[launcher app] unzip update");
    const long long began = UnixSeconds();
    const bool unpacked = UnpackPackage(archive, target, &UpgradeHandler::OnUnzipProgress, this);
    params_->unzip_seconds = std::to_string(UnixSeconds() - began);
    params_->Wrote(UpdateParams::Written::StepSeconds);
    if (!unpacked) {
        Report("80014", "unzip game", 105, "unzip game failed");
        WriteLog(L"%s", L"[launcher app] unzip game failed");
        SetState(UpgradeState::InstallFailed);
        return UpdateResult::UnzipFailed;
    }
    return EndInstalled(archive, "temporary files", "unzip game");
}

// To be called only after UnzipGame returned Updated. The new ver_code is what a later request
// sends and compares, and the status "1" written last marks the unpack as complete.
void UpgradeHandler::FinishFullUpdate(const FullGameInfo& info) {
    params_->ver_code = info.interiorVersion;
    params_->version = info.externalVersion;
    params_->Wrote(UpdateParams::Written::Version);
    WriteUnzipStatus(L"1");
}

// Makes one attempt. A failed connection, an error status and an unusable answer all give false,
// so the loop in RunFullDownload repeats the request after each of them.
bool UpgradeHandler::RequestGameInfo(FullGameInfo& info) {
    const std::string url = BuildGameInfoUrl(params_->version_info_url, params_->game_id, params_->op_id,
                                             params_->ver_code, static_cast<uint32_t>(GetTickCount()));
    HttpClient client;
    // An error page is no answer, whatever it holds.
    client.SetOnlySuccessStatusAnswers(true);
    std::string body;
    const int http = client.Get(url, body, std::wstring(), std::string(), kGameInfoTimeoutSeconds);
    if (http != HttpResult::Ok) {
        WriteLog(L"[launcher app] game information request failed: %d (%ls), address %ls", http,
                 Utf8ToWide(client.LastFailureCause()).c_str(), Utf8ToWide(UrlWithoutQuery(url)).c_str());
        return false;
    }
    switch (ParseGameInfoAnswer(body, info)) {
        case VersionAnswerStatus::Ok:
            return true;
        // externalVersion becomes part of the temporary folder's name, and that folder is later
        // deleted whole, so an answer with an unusable version is refused like a failed one.
        case VersionAnswerStatus::UnsafeVersion:
            WriteLog(L"[launcher app] game information with an unusable version: %s",
                     Utf8ToWide(body.substr(0, 1500)).c_str());
            return false;
        default:
            WriteLog(L"[launcher app] game information answer failed: %s",
                     Utf8ToWide(body.substr(0, 1500)).c_str());
            return false;
    }
}

// The package goes first, whatever happens to its folder. The folder is deleted only when it holds
// no moves journal and passes the check against the launcher's folder and drive roots.
void UpgradeHandler::RemoveTemporaryFiles(const std::wstring& archive) {
    ShellDeletePath(archive.c_str());
    const std::wstring folder = GetParentDirectory(archive);
    if (PathIsExistingFile(MovesJournalPath(folder))) {
        // Moves that could not be undone: the next patch run undoes them from this journal.
        WriteLog(L"[launcher app] temporary folder kept with its unfinished moves: %s", folder.c_str());
    } else if (IsFolderSafeToEmpty(folder, LauncherDirectory())) {
        DeleteUpdateFolder(folder);
    } else {
        WriteLog(L"[launcher app] temporary folder kept: %s", folder.c_str());
    }
}

// Called by the unpacker with the handler as context. Exceptions are dropped, so a failed progress
// text does not break off the unpack. File 3 of 8 gives 37.5, shown as step 37 with a text such as
// "[3/8] data.pak"; a count of 0 is left out before the division.
void UpgradeHandler::OnUnzipProgress(const unsigned& index, const unsigned& count, std::wstring name,
                                     void* context) {
    try {
        auto* self = static_cast<UpgradeHandler*>(context);
        if (!self || count < 1) return;
        std::shared_ptr<ProgressHandler> ticker = self->CurrentTicker();
        if (!ticker) return;
        const double percent = static_cast<double>(index) / static_cast<double>(count) * 100.0;
        ticker->SetStep(percent >= 100.0 ? 100 : static_cast<int>(percent));
        ticker->SetText(L"[" + std::to_wstring(index) + L"/" + std::to_wstring(count) + L"] " +
                        GetFileNameFromPath(name));
    } catch (...) {
    }
}

// Returns a shared copy, so the caller can use the ticker after lock_ is released, even if a new
// run swaps in another one.
std::shared_ptr<ProgressHandler> UpgradeHandler::CurrentTicker() {
    std::lock_guard<std::mutex> hold(lock_);
    return ticker_;
}

void UpgradeHandler::TickerSetStep(int step) {
    if (auto ticker = CurrentTicker()) ticker->SetStep(step);
}

void UpgradeHandler::TickerStop() {
    if (auto ticker = CurrentTicker()) ticker->Stop();
}

// The caller owns lock and must keep it in scope for as long as the folder is being changed. An
// empty game path counts as taken, since there is no folder to guard. The wait is bounded by
// lockWait_ and watches stop_, so a false result can also mean that the run was stopped.
bool UpgradeHandler::TakeInstallLock(InstallLock& lock, const std::wstring& game) {
    if (game.empty()) return true;
    const InstallLock::Outcome outcome = lock.Take(
        game, lockWait_, [this] { return stop_.load(); }, [this] { ShowWaitingForAnotherInstall(); });
    if (outcome == InstallLock::Outcome::Taken) return true;
    WriteLog(L"[launcher app] another install into %s runs", game.c_str());
    return false;
}

std::wstring UpgradeHandler::LauncherDirectory() const {
    return launcherFolder_.empty() ? LauncherFolder() : launcherFolder_;
}

// Events are dropped when no reporter is set. Calls come from the run thread and from the engine's
// result callback, so the reporter must not depend on one particular thread.
void UpgradeHandler::Report(const std::string& id, const std::string& label, int code,
                            const std::string& result) {
    if (reporter_) reporter_(id, label, code, result, "pc_clientreport", "");
}

}  // namespace GAMELAUNCHER
