#include "foundation/curl_download_task.h"

#include "incre_upgrade_handler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "foundation/drives.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_client.h"
#include "foundation/md5.h"
#include "foundation/protected_folder.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "foundation/url_for_log.h"
#include "download_failure.h"
#include "game_install_path.h"
#include "package_evidence.h"
#include "package_files.h"
#include "update_paths.h"
#include "ver_code.h"

namespace GAMELAUNCHER {
namespace {

// What the run's own log lines begin with.
const wchar_t kTag[] = L"[IncreUpgradeHandler]";

// The sub-packages joined into one archive, in the update's temporary folder.
const wchar_t kJoinedArchive[] = L"tmpGamePackageData.zip";

// The engine's verbose line that gives the hash it computed of a download.
const char* const kComputedHashLines[] = {"Temp file hash: ", "Temp file md5: "};

// The MD5 that the last attempt at a package computed when it differed from the answer's, in this
// process (a start and the player's retries): a wrong MD5 in the answer once had the whole package
// fetched four times per start, the same bytes each time.
struct FailedHashes {
    std::mutex lock;
    std::map<std::string, std::string> computed;  // by the answer's MD5 and the address
};
FailedHashes& LastFailedHashes() {
    static FailedHashes hashes;
    return hashes;
}

// The marks of unusable packages (hardConfig.ini "unusablemd5") met in this process: honoured once,
// and a later run of the same process (the player's retry) checks a mark kept from an earlier start
// once more; a mark this process wrote itself stands on fresh evidence.
struct UnusableMarks {
    std::mutex lock;
    std::set<std::string> honoured, confirmed;  // MD5s as the answer gives them
};
UnusableMarks& MarksMet() {
    static UnusableMarks marks;
    return marks;
}

}  // namespace

std::atomic<int>& FullPackageFailureCount() {
    static std::atomic<int> count{0};
    return count;
}

IncreUpgradeHandler::~IncreUpgradeHandler() {
    if (future_.valid() && std::this_thread::get_id() != runThread_.load()) future_.wait();
    std::lock_guard<std::mutex> hold(lock_);
    download_.reset();
    ticker_.reset();
    unzip_.reset();
}

std::shared_future<LauncherResult> IncreUpgradeHandler::Start(std::shared_ptr<UpdateParams> params,
                                                              ResultCallback onResult,
                                                              ProgressCallback onProgress,
                                                              SpeedCallback onSpeed, StateCallback onState,
                                                              StatusTextCallback onText) {
    params_ = std::move(params);
    UpdateRunCallbacks::HandTo(*params_, std::move(onResult), std::move(onProgress), std::move(onSpeed),
                               std::move(onState), std::move(onText));
    std::shared_ptr<IncreUpgradeHandler> self = this->shared_from_this();
    future_ = RunOnOwnThread([self] { return self->RunTask(); });
    return future_;
}

void IncreUpgradeHandler::Stop() {
    SignalStop();
    std::shared_ptr<tranche::Tranche> download;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (unzip_) unzip_->stopped = true;
        download = std::move(download_);
    }
    if (download) download->stop();
    StopProgress();
}

void IncreUpgradeHandler::StopDownload() {
    std::shared_ptr<tranche::Tranche> download;
    {
        std::lock_guard<std::mutex> hold(lock_);
        download = std::move(download_);
    }
    if (download) download->stop();
}

void IncreUpgradeHandler::PauseDownload() {
    if (auto download = CurrentDownload()) download->pause();
}

void IncreUpgradeHandler::ResumeDownload() {
    if (auto download = CurrentDownload()) download->resume();
}

DownloadProgress IncreUpgradeHandler::Progress() {
    return DownloadProgress{packageBytes_.load(), packageSize_.load()};
}

void IncreUpgradeHandler::SetProgressStep(int step) {
    std::lock_guard<std::mutex> hold(lock_);
    if (ticker_) ticker_->SetStep(step);
}

void IncreUpgradeHandler::StopProgress() {
    std::shared_ptr<ProgressHandler> ticker;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ticker = std::move(ticker_);
    }
    if (ticker) ticker->Stop();
    RetireTicker(std::move(ticker));
}

std::wstring IncreUpgradeHandler::GetGameInstallPath(const std::wstring& folderName) {
    return GameInstallPathFor(*params_, settingsPath_, folderName);
}

bool IncreUpgradeHandler::DownloadFile(const std::string& url, const std::wstring& packagePath,
                                       const std::wstring& installFolder, const std::string& md5) {
    (void)installFolder;
    // A stopped run fails every later attempt at once.
    lastAttemptSameBytes_ = false;
    if (stop_.load()) return false;
    auto status = std::make_shared<DownloadStatus>();
    auto download = std::make_shared<tranche::Tranche>();
    // An attempt starts from nothing: the figures of the one before are not its own.
    packageBytes_ = 0;
    packageSize_ = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        download_ = download;
    }
    download->setThreadNum(1);
    download->setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, md5);
    // Bytes that fail the MD5 stay where the package goes: a retry compares them with the answer
    // before it downloads (an answer corrected to the package's MD5 needs no new download).
    tranche::KeepBytesFailingTheirHash(*download, WideToUtf8(packagePath));
    download->setVerboseOutput([status](const std::string& line) {
        for (const char* prefix : kComputedHashLines) {
            if (line.compare(0, std::strlen(prefix), prefix) != 0) continue;
            std::string hash = line.substr(std::strlen(prefix));
            while (!hash.empty() && (hash.back() == '\n' || hash.back() == '.')) hash.pop_back();
            std::lock_guard<std::mutex> hold(status->lock);
            status->computedMd5 = hash;
        }
    });
    std::weak_ptr<IncreUpgradeHandler> weak = this->shared_from_this();
    const std::shared_future<tranche::Result> delivered = download->start(
        url, WideToUtf8(packagePath),
        [weak, status, packagePath, url, md5](tranche::Result result) {
            try {
                if (auto self = weak.lock())
                    self->OnPackageDownloaded(result, packagePath, url, md5, *status);
            } catch (...) {
                status->running = false;
            }
        },
        [weak](long long total, long long downloaded) {
            try {
                if (auto self = weak.lock()) self->OnPackageProgress(total, downloaded);
            } catch (...) {
            }
        },
        [weak](long long speed) {
            try {
                if (auto self = weak.lock()) self->OnPackageSpeed(speed);
            } catch (...) {
            }
        });
    while (status->running.load()) {
        if (stop_.load()) break;
        while (pause_.load() && !stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The callback runs before the future is ready: a ready future with the flag still up is
        // a download the engine could not start, and the attempt has failed.
        if (status->running.load() && delivered.valid() &&
            delivered.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready && status->running.load()) {
            WriteLog(L"[IncreUpgradeHandler] download of %s could not start: %d", Utf8ToWide(url).c_str(),
                     static_cast<int>(delivered.get()));
            break;
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (download_ == download) download_.reset();
    }
    lastAttemptSameBytes_ = status->sameBytesAgain.load();
    {
        std::lock_guard<std::mutex> hold(status->lock);
        lastComputedMd5_ = status->computedMd5;
    }
    // The last reference goes here, on the run thread: the engine's destructor stops a download
    // that is still running and waits for its end, which must not happen on its own threads.
    if (stop_.load()) {
        download->stop();
        return false;
    }
    return status->succeeded.load();
}

bool IncreUpgradeHandler::UnzipIncrementPackage(const std::wstring& packagePath,
                                                const std::wstring& tempFolder,
                                                const std::wstring& installFolder,
                                                const std::string& version) {
    SetState(UpgradeState::Installing);
    SetProgressStep(0);
    const long long t0 = UnixSeconds();
    Report("80013", "start unzip game increment package", 0, "", version);
    ArmUnzipRecord(packagePath, tempFolder, installFolder, Utf8ToWide(externalVersion_), Utf8ToWide(version), false);
    const int code = InstallStaged(packagePath, tempFolder, installFolder, false, Utf8ToWide(externalVersion_),
                                   Utf8ToWide(version));
    if (code != 0) {
        SetState(UpgradeState::InstallFailed);
        StopProgress();
        WriteLog(L"[IncreUpgradeHandler] uzip increment net file %s error: %d", packagePath.c_str(), code);
        Report("80014", "unzip game increment package", 105, "uzip failed", version);
        PushMonitorWarning("client", "user",
                           "uzip package file: " + WideToUtf8(packagePath) +
                               ", dest: " + WideToUtf8(installFolder) + "error code: " + std::to_string(code),
                           "104004", "", "游戏包解压失败",
                           "游戏增量包解压失败，错误码：" + std::to_string(code));
        return false;
    }
    // ver.ini came in with the files; the run goes on from the new version.
    ReadVersionIni();
    ClearUnzipRecord();
    ShellDeletePath(packagePath.c_str());
    params_->unzip_seconds = std::to_string(UnixSeconds() - t0);
    params_->Wrote(UpdateParams::Written::StepSeconds);
    Report("80014", "unzip game increment package", 0, "uzip success", version);
    return true;
}

bool IncreUpgradeHandler::UnzipFullPackage(GameVersionInfo& info, const std::wstring& tempFolder,
                                           const std::wstring& installFolder) {
    const long long t0 = UnixSeconds();
    params_->unzip_seconds.clear();
    params_->Wrote(UpdateParams::Written::StepSeconds);
    Report("80013", "start unzip game package", 0, "", info.interiorVersion);
    SetState(UpgradeState::Installing);
    SetProgressStep(0);
    std::string message;
    std::string description;
    bool ok = true;
    const std::wstring version = Utf8ToWide(info.externalVersion), verCode = Utf8ToWide(info.interiorVersion);
    if (!info.packagePath.empty()) {
        ArmUnzipRecord(info.packagePath, tempFolder, installFolder, version, verCode, true);
        const int code = InstallStaged(info.packagePath, tempFolder, installFolder, true, version, verCode);
        if (code != 0) {
            WriteLog(L"[launcher app] unzip game failed: %s", info.packagePath.c_str());
            message = "整包解压失败，解压错误码：" + std::to_string(code);
            description = "uzip package file: " + WideToUtf8(info.packagePath) +
                          ", dest: " + WideToUtf8(installFolder) + "error code: " + std::to_string(code);
            ok = false;
        } else {
            ClearUnzipRecord();
            ShellDeletePath(info.packagePath.c_str());
        }
    } else if (!UnzipPackageData(info.subPackages, tempFolder, installFolder, description, version, verCode)) {
        message = "游戏分包解压失败！";
        ok = false;
    }
    if (!ok) {
        Report("80014", "unzip game package", 105, "uzip failed", info.interiorVersion);
        SetState(UpgradeState::InstallFailed);
        StopProgress();
        PushMonitorWarning("client", "user", description, "104004", "", "游戏包解压失败", message);
        return false;
    }
    params_->unzip_seconds = std::to_string(UnixSeconds() - t0);
    params_->Wrote(UpdateParams::Written::StepSeconds);
    Report("80014", "unzip game package", 0, "uzip success", info.interiorVersion);
    return true;
}

bool IncreUpgradeHandler::UnzipPackageData(const std::vector<PackageEntry>& subPackages,
                                           const std::wstring& tempFolder, const std::wstring& installFolder,
                                           std::string& description, const std::wstring& version,
                                           const std::wstring& verCode) {
    lastInstallCode_ = 0;
    joinedPartSizes_.clear();
    if (subPackages.empty()) {
        description = "uzip package of no vector data!";
        return false;
    }
    std::wstring archive;
    const bool joined = subPackages.size() > 1;
    if (!joined) {
        archive = subPackages.front().localPath;
    } else {
        archive = tempFolder + kJoinedArchive;
        // A joined archive recorded by an earlier try is complete; its parts are gone.
        const bool kept =
            PathIsExistingFile(archive) && _wcsicmp(ReadUnzipInfo(L"uzipfile").c_str(), archive.c_str()) == 0;
        if (!kept) {
            std::vector<std::wstring> parts;
            uint64_t size = 0;
            for (const PackageEntry& e : subPackages) {
                parts.push_back(e.localPath);
                size += GetFileSize64(e.localPath);
            }
            // The joined archive is a second copy of the parts until they go: a disk without its
            // room fails here, before anything of the game is touched.
            const uint64_t free = files_->FreeBytes(tempFolder);
            if (free < size) {
                description = "uzip package of no room for file:" + WideToUtf8(archive) + ", need " +
                              std::to_string(size) + ", free " + std::to_string(free);
                WriteLog(L"uzip no room: %s", archive.c_str());
                lastInstallCode_ = StagedInstallCode::kNoRoom;
                NoteRoomNeeded(tempFolder, size);
                return false;
            }
            if (!JoinSubPackages(parts, archive, description)) return false;
            // The parts go below: their sizes are what shows later whether the archive is still theirs.
            for (const std::wstring& part : parts) joinedPartSizes_.push_back(GetFileSize64(part));
        }
    }
    ArmUnzipRecord(archive, tempFolder, installFolder, version, verCode, true);
    // Joined and its size checked against theirs: the parts' room goes to the unpack.
    if (joined) {
        for (const PackageEntry& e : subPackages)
            if (PathIsExistingFile(e.localPath)) ShellDeletePath(e.localPath.c_str());
    }
    const int code = InstallStaged(archive, tempFolder, installFolder, true, version, verCode);
    if (code != 0) {
        description = "uzip package file: " + WideToUtf8(archive) + ", dest: " + WideToUtf8(installFolder) +
                      "error code: " + std::to_string(code);
        WriteLog(L"[IncreUpgradeHandler] uzip file %s error: %d", archive.c_str(), code);
        return false;
    }
    ClearUnzipRecord();
    for (const PackageEntry& e : subPackages)
        if (PathIsExistingFile(e.localPath)) ShellDeletePath(e.localPath.c_str());
    if (PathIsExistingFile(archive)) ShellDeletePath(archive.c_str());
    return true;
}

LauncherResult IncreUpgradeHandler::RunTask() {
    BeginRun();
    {
        std::lock_guard<std::mutex> hold(lock_);
        RetireTicker(std::move(ticker_));
        ticker_ = std::make_shared<ProgressHandler>(params_);
    }
    LauncherResult value = Guarded(kTag, [this] { return Run(); });
    // Released before the result is heard: the next run may start from the result callback.
    locks_.clear();
    StopProgress();
    if (stop_.load()) value = UpdateResult::Stopped;
    EndRun(kTag, value);
    // The player waited for the unpack and the moves only: the game starts on these two.
    if (value == UpdateResult::Updated || value == UpdateResult::AlreadyLatest) CleanUpAfterTheResult();
    return value;
}

LauncherResult IncreUpgradeHandler::Run() {
    SetProgressStep(0);
    // The folder a pending unpack goes into, else the game folder: nothing of it is read or
    // changed before its lock is held.
    const std::wstring pendingFolder = ReadUnzipInfo(L"uzipdestfloder");
    const LauncherResult locked = LockGameFolder(pendingFolder.empty() ? GameFolder() : pendingFolder);
    if (locked != UpdateResult::Updated) return locked;
    pendingKept_ = false;
    const LauncherResult pending = FinishPendingUnzip();
    if (pending != UpdateResult::Updated) {
        SetState(UpgradeState::InstallFailed);
        StopProgress();
        return pending;
    }

    if (!unusableVerCode_.empty() && verCodeOfAnInstall_) {
        // Written down as 0, so that a later start still asks for the full package when this one
        // does not bring it in (its install arms another "vercode" in the record).
        const std::wstring dotted = unusableVerCode_;
        const bool written = WriteVersionIni(std::wstring(), L"0");
        WriteLog(L"[IncreUpgradeHandler] ver.ini's ver_code \"%ls\" is not a whole number; an update wrote it from "
                 L"an earlier version answer: asked as an install without a version (interior_version=0), whose "
                 L"full package brings a whole number, in %ls (%ls)",
                 dotted.c_str(), (GameFolder() + L"ver.ini").c_str(),
                 written ? L"ver_code=0 written there" : L"ver.ini could not be written");
        if (written) ReadVersionIni();
    } else if (!unusableVerCode_.empty()) {
        return AskWithoutInstalling();
    }

    GameVersionInfo info;
    const int attempts = params_->version_request_attempts > 1 ? params_->version_request_attempts : 1;
    bool answered = false;
    for (int i = 0; i < attempts && !answered; ++i) answered = RequestVersionInfo(info);
    if (!answered) {
        SetState(UpgradeState::CheckFailed);
        return UpdateResult::VersionCheckFailed;
    }
    SetState(UpgradeState::CheckSucceeded);
    externalVersion_ = info.externalVersion;

    // Compared as numbers: "0104" against ver_code 104 once reinstalled the full package at every start.
    const bool versionsDiffer = !NamesVerCode(info.interiorVersion, params_->ver_code);
    // An answer may flag a full package with nothing to fetch (no URL, no usable sub-package);
    // emptying the game folder for it would only lose the game.
    const bool fullUsable =
        info.fullPackageOffered && (!info.packageUrl.empty() || !info.subPackages.empty());
    const bool full = fullUsable && versionsDiffer;
    // With a full package the increments come from the answer to its version.
    if (!full) DropAppliedIncrements(info);
    if (!versionsDiffer && info.increments.empty()) {
        // A kept unpack is of no use to a game that is current already.
        if (pendingKept_) DropPendingUnzip(ReadUnzipInfo(L"uzipfile"), ReadUnzipInfo(L"uzipfloder"));
        SetProgressStep(100);
        StopProgress();
        return UpdateResult::AlreadyLatest;
    }
    if (!VouchedForAndSized(info, full, !full)) {
        SetState(UpgradeState::CheckFailed);
        StopProgress();
        return UpdateResult::VersionCheckFailed;
    }

    const std::wstring installFolder =
        AppendTrailingBackslash(GetGameInstallPath(Utf8ToWide(params_->sguid)));
    // Without an install folder every path below would be relative to the current directory.
    if (installFolder.empty()) {
        WriteLog(L"[IncreUpgradeHandler] no install folder for the update");
        StopProgress();
        return UpdateResult::DownloadFailed;
    }
    // The update's folder goes beside the game's: a drive root has no place beside it.
    if (GetParentDirectory(installFolder).empty()) {
        WriteLog(L"[IncreUpgradeHandler] the game folder %s is a drive root: the update needs the game in a folder "
                 L"of its own",
                 installFolder.c_str());
        StopProgress();
        return UpdateResult::DownloadFailed;
    }
    const LauncherResult lockedInstall = LockGameFolder(installFolder);
    if (lockedInstall != UpdateResult::Updated) return lockedInstall;
    params_->game_root_path = WideToUtf8(installFolder);
    params_->Wrote(UpdateParams::Written::GameFolder);
    const std::wstring parent = GetParentDirectory(installFolder);
    CreateFolderTreeProtectingTop(installFolder);
    const std::wstring tempFolder =
        parent + Utf8ToWide(info.externalVersion) + L"_" + Utf8ToWide(info.interiorVersion) + L"\\";
    CreateFolderTreeProtectingTop(tempFolder);
    const std::wstring denied = FirstFolderWriteDenied({installFolder, tempFolder}, *files_);
    if (!denied.empty()) {
        WriteLog(L"[IncreUpgradeHandler] this account may not write %ls", denied.c_str());
        StopProgress();
        return UpdateResult::FolderNotWritable;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (ticker_) ticker_->Start(0, 0, 60, 0, this);
    }
    SetState(UpgradeState::Downloading);

    if (full) {
        WarnOfRollBack(info);
        const LauncherResult applied = ApplyFullPackage(info, tempFolder, installFolder);
        if (applied != UpdateResult::Updated) return applied;
    }

    for (PackageEntry& entry : info.increments) {
        if (stop_.load()) return UpdateResult::Stopped;
        const LauncherResult inc = ApplyIncrement(entry, tempFolder, installFolder);
        if (inc != UpdateResult::Updated) return inc;
    }

    // A journal still there names a staging folder its clean-up could not remove: the next start.
    if (!PathIsExistingFile(MovesJournalPath(tempFolder))) DeleteUpdateFolder(tempFolder);
    StopProgress();
    WriteLog(L"[IncreUpgradeHandler] update done: the game is at version %d (%ls)", static_cast<int>(params_->ver_code),
             Utf8ToWide(params_->version).c_str());
    return UpdateResult::Updated;
}

LauncherResult IncreUpgradeHandler::ApplyFullPackage(GameVersionInfo& info, const std::wstring& tempFolder,
                                                     const std::wstring& installFolder) {
    // The sub-packages are known by their MD5s together.
    std::string url = info.packageUrl, md5 = info.packageMd5;
    if (url.empty()) {
        for (const PackageEntry& e : info.subPackages) md5 += (md5.empty() ? "" : ",") + e.md5;
        if (!info.subPackages.empty()) url = info.subPackages.front().url;
    }
    if (KnownUnusable(url, md5)) return UpdateResult::PackageUnusable;
    const long long t0 = UnixSeconds();
    if (!info.packageUrl.empty()) {
        totalBytes_ = info.packageSize;
        params_->total_bytes = info.packageSize;
        params_->Wrote(UpdateParams::Written::DownloadSize);
        Report("80011", "start download all game package", 0, "", info.interiorVersion);
        info.packagePath = tempFolder + L"game_all_package_" + Utf8ToWide(info.interiorVersion);
        if (!IsCompletePackage(info.packagePath, info.packageMd5) &&
            !DownloadFile(info.packageUrl, info.packagePath, installFolder, info.packageMd5)) {
            if (stop_.load()) return UpdateResult::Stopped;
            const bool sameBytes = SameBytesAgain(info.packageUrl, info.packageMd5);
            WaitRetryPause();
            Report("80012", "download all game package", 104, "download failed", info.interiorVersion);
            SetState(UpgradeState::DownloadFailed);
            StopProgress();
            const int failures = ++FullPackageFailureCount();
            return failures <= 3 && !sameBytes ? UpdateResult::RetryUpdate : UpdateResult::DownloadFailed;
        }
    } else {
        totalBytes_ = info.subPackageTotal;
        params_->total_bytes = info.subPackageTotal;
        params_->Wrote(UpdateParams::Written::DownloadSize);
        Report("80011", "start download all game package", 0, "", info.interiorVersion);
        // The parts go once they are joined: an install of the joined archive that failed for the
        // machine left it recorded for the next try, complete.
        const std::wstring joined = tempFolder + kJoinedArchive;
        const bool joinedKept = info.subPackages.size() > 1 && PathIsExistingFile(joined) &&
                                _wcsicmp(ReadUnzipInfo(L"uzipfile").c_str(), joined.c_str()) == 0;
        for (size_t i = 0; i < info.subPackages.size(); ++i) {
            PackageEntry& entry = info.subPackages[i];
            entry.localPath = tempFolder + L"game_package_" + std::to_wstring(i);
            if (joinedKept || IsCompletePackage(entry.localPath, entry.md5)) {
                currentBytes_ = 0;
                finishedBytes_ += entry.size;
                continue;
            }
            if (!DownloadWithAttempts(entry.url, entry.localPath, installFolder, entry.md5)) {
                if (stop_.load()) return UpdateResult::Stopped;
                Report("80012", "download all game package", 104, "download failed", info.interiorVersion);
                SetState(UpgradeState::DownloadFailed);
                StopProgress();
                return UpdateResult::DownloadFailed;
            }
            currentBytes_ = 0;
            finishedBytes_ += entry.size;
        }
    }
    params_->unzip_seconds = std::to_string(UnixSeconds() - t0);
    params_->Wrote(UpdateParams::Written::StepSeconds);
    Report("80012", "download all game package", 0, "download success", info.interiorVersion);

    if (stop_.load()) return UpdateResult::Stopped;
    // The full package replaces the whole game folder's contents (they are swapped for the
    // unpacked package only once it is complete); never a drive root or the launcher's own folder.
    if (!IsFolderSafeToEmpty(installFolder, launcherFolder_.empty() ? LauncherFolder() : launcherFolder_)) {
        WriteLog(L"[IncreUpgradeHandler] refusing to empty the game folder %s", installFolder.c_str());
        SetState(UpgradeState::InstallFailed);
        StopProgress();
        return UpdateResult::UnzipFailed;
    }
    currentBytes_ = 0;
    finishedBytes_ = 0;
    totalBytes_ = 0;
    step_ = 0;
    if (!UnzipFullPackage(info, tempFolder, installFolder)) {
        std::wstring archive = info.packagePath;
        if (archive.empty() && !info.subPackages.empty())
            archive = info.subPackages.size() > 1 ? tempFolder + kJoinedArchive : info.subPackages.front().localPath;
        return InstallFailure(archive, tempFolder, url, md5,
                              info.packageUrl.empty() ? info.subPackages : std::vector<PackageEntry>());
    }
    ForgetUnusable(md5);
    WriteLog(L"[IncreUpgradeHandler] installed the full package %ls of version %ls",
             Utf8ToWide(info.packageUrl.empty() ? std::to_string(info.subPackages.size()) + " sub-packages"
                                                : UrlWithoutQuery(info.packageUrl))
                 .c_str(),
             Utf8ToWide(info.interiorVersion).c_str());

    ReadVersionIni();
    // The second answer says only what follows the full package: what the first one offered must
    // not be read (or logged) as offered again.
    info.packageUrl.clear();
    info.packageMd5.clear();
    info.packageSize = 0;
    info.subPackageTotal = 0;
    info.fullPackageOffered = false;
    info.subPackages.clear();
    info.increments.clear();
    if (!RequestVersionInfo(info)) {
        WriteLog(L"%s", L"get increment update data error!");
        info.increments.clear();
    } else {
        DropAppliedIncrements(info);
        // The full package is in: an increment without its MD5 is left out, as a failed request is.
        if (!VouchedForAndSized(info, false, true)) info.increments.clear();
    }
    externalVersion_ = info.externalVersion;
    return UpdateResult::Updated;
}

LauncherResult IncreUpgradeHandler::ApplyIncrement(PackageEntry& entry, const std::wstring& tempFolder,
                                                   const std::wstring& installFolder) {
    currentBytes_ = 0;
    finishedBytes_ = 0;
    step_ = 0;
    totalBytes_ = entry.size;
    SetProgressStep(0);
    SetState(UpgradeState::Downloading);
    const long long t0 = UnixSeconds();
    if (KnownUnusable(entry.url, entry.md5)) return UpdateResult::PackageUnusable;
    const std::wstring path = tempFolder + L"game_increate_" + Utf8ToWide(entry.version);
    entry.localPath = path;
    if (!IsCompletePackage(path, entry.md5)) {
        params_->total_bytes = entry.size;
        params_->Wrote(UpdateParams::Written::DownloadSize);
        params_->unzip_seconds.clear();
        params_->Wrote(UpdateParams::Written::StepSeconds);
        Report("80011", "start download increment game data", 0, "", entry.version);
        if (!DownloadWithAttempts(entry.url, path, installFolder, entry.md5)) {
            if (stop_.load()) return UpdateResult::Stopped;
            Report("80012", "download increment game data", 104, "download failed", entry.version);
            SetState(UpgradeState::DownloadFailed);
            StopProgress();
            return UpdateResult::DownloadFailed;
        }
        params_->unzip_seconds = std::to_string(UnixSeconds() - t0);
        params_->Wrote(UpdateParams::Written::StepSeconds);
        Report("80012", "download increment game data", 0, "download success", entry.version);
        currentBytes_ = 0;
        finishedBytes_ = 0;
        totalBytes_ = 0;
        step_ = 0;
    }
    // A stopped run unpacks nothing more.
    if (stop_.load()) return UpdateResult::Stopped;
    if (!UnzipIncrementPackage(path, tempFolder, installFolder, entry.version))
        return InstallFailure(path, tempFolder, entry.url, entry.md5);
    ForgetUnusable(entry.md5);
    WriteLog(L"[IncreUpgradeHandler] installed the increment package %ls of version %ls",
             Utf8ToWide(UrlWithoutQuery(entry.url)).c_str(), Utf8ToWide(entry.version).c_str());
    return UpdateResult::Updated;
}

bool IncreUpgradeHandler::DownloadWithAttempts(const std::string& url, const std::wstring& path,
                                               const std::wstring& installFolder, const std::string& md5) {
    for (int attempt = 0; attempt < 3 && !stop_.load(); ++attempt) {
        if (DownloadFile(url, path, installFolder, md5)) return true;
        if (stop_.load() || SameBytesAgain(url, md5)) break;
        WaitRetryPause();
    }
    return false;
}

bool IncreUpgradeHandler::SameBytesAgain(const std::string& url, const std::string& md5) {
    if (!lastAttemptSameBytes_) return false;
    WriteLog(L"[IncreUpgradeHandler] the package %ls gave the same bytes as the attempt before (MD5 %ls, the version "
             L"answer says %ls): not fetched again in this start; the answer's MD5 or the package on the server "
             L"must be corrected",
             Utf8ToWide(UrlWithoutQuery(url)).c_str(), Utf8ToWide(lastComputedMd5_).c_str(),
             Utf8ToWide(md5).c_str());
    return true;
}

LauncherResult IncreUpgradeHandler::LockGameFolder(const std::wstring& folder) {
    if (folder.empty()) return UpdateResult::Updated;
    const std::wstring normalised = InstallLock::NormalisedFolder(folder);
    for (const auto& lock : locks_)
        if (lock->Folder() == normalised) return UpdateResult::Updated;
    auto lock = std::make_unique<InstallLock>();
    // While another launcher of the game installs, this one says so.
    const InstallLock::Outcome outcome =
        lock->Take(folder, lockWait_, [this] { return stop_.load(); }, [this] { ShowWaitingForAnotherInstall(); });
    switch (outcome) {
        case InstallLock::Outcome::Taken:
            locks_.push_back(std::move(lock));
            // Another launcher's install may have brought the game to a new version since this
            // launcher read ver.ini, whether this run waited for it or it ended before.
            ReadVersionIni();
            return UpdateResult::Updated;
        case InstallLock::Outcome::Stopped:
            return UpdateResult::Stopped;
        case InstallLock::Outcome::TimedOut:
            break;
    }
    WriteLog(L"[IncreUpgradeHandler] another install into %s did not end in time", folder.c_str());
    StopProgress();
    return UpdateResult::InstallBusy;
}

int IncreUpgradeHandler::InstallStaged(const std::wstring& archive, const std::wstring& tempFolder,
                                       const std::wstring& installFolder, bool replaceAll,
                                       const std::wstring& version, const std::wstring& verCode) {
    auto context = ResetUnzipContext();
    // The install reports through its own bar; the ticker's loop reads no byte counts meanwhile.
    totalBytes_ = 0;
    UnzipProgressContext* raw = context.get();
    context->progress.reset(new InstallProgress([this, raw](int step, uint64_t done, uint64_t total) {
        ShowInstallProgress(*raw, step, done, total);
    }));
    StagedInstallPlan plan;
    plan.archive = archive;
    plan.unpack = [context](const std::wstring& from, const std::wstring& folder, UnpackRecord& record) {
        return UnzipPackageWithFallback(from, folder, &IncreUpgradeHandler::OnUnzipProgress, context.get(), &record);
    };
    plan.progress = [context](uint64_t done, uint64_t total) { context->progress->Moved(done, total); };
    plan.target = AppendTrailingBackslash(installFolder);
    plan.work = AppendTrailingBackslash(tempFolder);
    plan.replaceAll = replaceAll;
    plan.writeVersion = true;
    plan.version = version;
    plan.verCode = verCode;
    plan.lateCleanUp = true;
    StagingRoom room;
    lastInstallCode_ = StagedInstall(plan, *files_, &room);
    if (lastInstallCode_ == StagedInstallCode::kNoRoom && !room.folder.empty()) NoteRoomNeeded(room.folder, room.needed);
    return lastInstallCode_;
}

void IncreUpgradeHandler::NoteRoomNeeded(const std::wstring& folder, uint64_t needed) {
    const uint64_t free = files_->FreeBytes(folder);
    wchar_t volume[MAX_PATH] = {0};
    if (!GetVolumePathNameW(folder.c_str(), volume, MAX_PATH)) volume[0] = 0;
    params_->room_volume = volume[0] ? std::wstring(volume) : folder;
    params_->room_needed = needed > free ? needed - free : 0;
    params_->Wrote(UpdateParams::Written::RoomNeeded);
    WriteLog(L"[IncreUpgradeHandler] %s needs %llu more bytes free", params_->room_volume.c_str(),
             static_cast<unsigned long long>(params_->room_needed));
}

LauncherResult IncreUpgradeHandler::InstallFailure(const std::wstring& archive, const std::wstring& tempFolder,
                                                   const std::string& url, const std::string& md5,
                                                   const std::vector<PackageEntry>& parts) {
    const int code = lastInstallCode_;
    if (code == StagedInstallCode::kNoRoom) return UpdateResult::NoRoom;
    if (code == StagedInstallCode::kMoveFailed || code == StagedInstallCode::kUndoFailed) return UpdateResult::UnzipFailed;
    // The package passed its MD5: what it holds is what was published, and another download of it
    // at every start would fail the same way.
    const wchar_t* why = nullptr;
    if (code == ZLIBZIP::kUnsupportedMethod) {
        why = L"an entry of a compression method this launcher does not unpack (the line above names it)";
    } else if (code == ZLIBZIP::kUnsafeEntry || code == ZLIBZIP::kUncreatableName) {
        why = L"an entry whose name leads out of the game folder or Windows cannot make (the line above names it)";
    } else if (code != 0 && code != ZLIBZIP::kDiskFull && !ZipArchiveIsIntact(archive)) {
        why = L"data damaged as published (not a zip archive, or an entry that fails its CRC)";
    }
    if (!why) return UpdateResult::InstallFailed;
    // The verdict is kept by later starts: it must rest on the bytes the answer vouches for, read
    // again now. A package that an antivirus took away, holds or changed after its check failed
    // the same way, and was once marked damaged as published for good.
    if (!StillAsVouchedFor(archive, md5, parts)) {
        WriteLog(L"[IncreUpgradeHandler] the package %ls (MD5 %ls) was removed or changed after its download (an "
                 L"antivirus?), install code %d: what is left of it goes, and it is fetched again at the next try",
                 Utf8ToWide(UrlWithoutQuery(url)).c_str(), Utf8ToWide(md5).c_str(), code);
        DropPendingUnzip(archive, tempFolder);
        return UpdateResult::InstallFailed;
    }
    WriteLog(L"[IncreUpgradeHandler] the package %ls (MD5 %ls) cannot be installed, install code %d: %ls; the game "
             L"stays as it was and the package is not fetched again",
             Utf8ToWide(UrlWithoutQuery(url)).c_str(), Utf8ToWide(md5).c_str(), code, why);
    DropPendingUnzip(archive, tempFolder);
    WriteUnzipInfo(L"unusablemd5", Utf8ToWide(md5));
    WriteUnzipInfo(L"unusablecode", std::to_wstring(code));
    UnusableMarks& marks = MarksMet();
    std::lock_guard<std::mutex> hold(marks.lock);
    marks.confirmed.insert(md5);
    return UpdateResult::PackageUnusable;
}

bool IncreUpgradeHandler::StillAsVouchedFor(const std::wstring& archive, const std::string& md5,
                                            const std::vector<PackageEntry>& parts) const {
    if (parts.size() <= 1) return FileHasMd5(archive, parts.empty() ? md5 : parts.front().md5);
    // An archive joined by an earlier try has no evidence left (its parts are gone): fetched again.
    if (joinedPartSizes_.size() != parts.size()) return false;
    std::vector<std::string> md5s;
    for (const PackageEntry& e : parts) md5s.push_back(e.md5);
    return FileStretchesHaveMd5s(archive, joinedPartSizes_, md5s);
}

bool IncreUpgradeHandler::KnownUnusable(const std::string& url, const std::string& md5) {
    const std::string known = WideToUtf8(ReadUnzipInfo(L"unusablemd5"));
    if (known.empty() || !EqualsNoCase(known, md5)) return false;
    bool checkAgain = false;
    {
        UnusableMarks& marks = MarksMet();
        std::lock_guard<std::mutex> hold(marks.lock);
        checkAgain = marks.honoured.count(md5) != 0 && marks.confirmed.count(md5) == 0;
        marks.honoured.insert(md5);
    }
    if (checkAgain) {
        // Marked by an earlier start, whose evidence this start has not seen: the player's retry
        // fetches it once more (a launcher that took a package an antivirus removed for a damaged
        // one wrote such marks).
        WriteLog(L"[IncreUpgradeHandler] the package %ls (MD5 %ls) could not be installed at an earlier start, install "
                 L"code %ls: fetched and checked once more at the player's retry",
                 Utf8ToWide(UrlWithoutQuery(url)).c_str(), Utf8ToWide(md5).c_str(),
                 ReadUnzipInfo(L"unusablecode").c_str());
        return false;
    }
    WriteLog(L"[IncreUpgradeHandler] the package %ls (MD5 %ls) could not be installed before, install code %ls: not "
             L"fetched again; the version answer must offer a package of another MD5",
             Utf8ToWide(UrlWithoutQuery(url)).c_str(), Utf8ToWide(md5).c_str(), ReadUnzipInfo(L"unusablecode").c_str());
    SetState(UpgradeState::InstallFailed);
    StopProgress();
    return true;
}

void IncreUpgradeHandler::ForgetUnusable(const std::string& md5) {
    const std::string known = WideToUtf8(ReadUnzipInfo(L"unusablemd5"));
    if (known.empty() || !EqualsNoCase(known, md5)) return;
    WriteUnzipInfo(L"unusablemd5", L"");
    WriteUnzipInfo(L"unusablecode", L"");
}

bool IncreUpgradeHandler::IsCompletePackage(const std::wstring& path, const std::string& md5) {
    // The service may give the MD5 in upper case; a complete package must not be fetched again.
    return PathIsExistingFile(path) && FileHasMd5(path, md5);
}

void IncreUpgradeHandler::OnPackageDownloaded(tranche::Result result, const std::wstring& packagePath,
                                              const std::string& url, const std::string& md5,
                                              DownloadStatus& status) {
    if (result == tranche::SUCCESSED) {
        status.succeeded = true;
    } else if (stop_.load()) {
        // The run was stopped: the download it cancelled itself is no failure to report.
    } else if (result == tranche::HASH_VERIFY_NOT_PASS) {
        std::string computed;
        {
            std::lock_guard<std::mutex> hold(status.lock);
            computed = status.computedMd5;
        }
        if (!computed.empty()) {
            FailedHashes& hashes = LastFailedHashes();
            std::lock_guard<std::mutex> hold(hashes.lock);
            std::string& before = hashes.computed[md5 + " " + UrlWithoutQuery(url)];
            status.sameBytesAgain = EqualsNoCase(before, computed);
            before = computed;
        }
        // Both MD5s: the answer's beside the download's tells a stale answer from a damaged package.
        WriteLog(L"[IncreUpgradeHandler] downloaded game package verify not pass: %ls expected (the version answer), "
                 L"%ls computed (the download), address %ls",
                 Utf8ToWide(md5).c_str(), computed.empty() ? L"none" : Utf8ToWide(computed).c_str(),
                 Utf8ToWide(UrlWithoutQuery(url)).c_str());
        SetState(UpgradeState::HashMismatch);
        PushMonitorWarning(
            "client", "user",
            "游戏包下载地址：" + url + ", 本地路径：" + WideToUtf8(packagePath) + ", MD5校验错误：" + md5,
            "104003", "29", "游戏包资源MD5校验失败", "校验线上MD5值错误：" + md5);
    } else {
        // The engine's name of the result says which step failed; what its request met says why
        // (a 404 and a closed port otherwise read the same).
        std::shared_ptr<tranche::Tranche> download;
        {
            std::lock_guard<std::mutex> hold(lock_);
            download = download_;
        }
        const std::string why = DescribeDownloadFailure(result, download.get());
        WriteLog(L"[IncreUpgradeHandler] downloaded game package %ls error: %d (%ls)",
                 Utf8ToWide(UrlWithoutQuery(url)).c_str(), static_cast<int>(result), Utf8ToWide(why).c_str());
        SetState(UpgradeState::DownloadFailed);
        const std::string code = std::to_string(static_cast<int>(result));
        PushMonitorWarning(
            "client", "user",
            "游戏包下载地址：" + url + ", 本地路径：" + WideToUtf8(packagePath) + ", 错误码：" + code,
            "104002", code, "游戏包资源下载失败", "游戏下载失败，错误码：" + code);
    }
    status.running = false;
}

void IncreUpgradeHandler::OnPackageProgress(long long total, long long downloaded) {
    packageSize_ = total;
    packageBytes_ = downloaded;
    const long long all = totalBytes_.load();
    if (all <= 0) return;
    currentBytes_ = downloaded;
    const double percent =
        static_cast<double>(finishedBytes_.load() + downloaded) / static_cast<double>(all) * 100.0;
    step_ = percent >= 100.0 ? 100 : static_cast<int>(percent);
}

void IncreUpgradeHandler::OnPackageSpeed(long long bytesPerSecond) {
    if (params_ && params_->speed_callback) params_->speed_callback(bytesPerSecond);
}

void IncreUpgradeHandler::OnUnzipProgress(const unsigned& done, const unsigned& total, std::wstring name,
                                          void* context) {
    (void)name;
    auto* ctx = static_cast<UnzipProgressContext*>(context);
    if (ctx && ctx->progress && total >= done) ctx->progress->Unpacked(done, total);
}

void IncreUpgradeHandler::ShowInstallProgress(const UnzipProgressContext& context, int step, uint64_t done,
                                              uint64_t total) {
    try {
        if (context.stopped.load()) return;
        std::shared_ptr<ProgressHandler> ticker;
        {
            std::lock_guard<std::mutex> hold(lock_);
            ticker = ticker_;
        }
        if (!ticker) return;
        step_ = step;
        ticker->SetStep(step);
        wchar_t text[260] = {0};
        std::swprintf(text, 260, L"[%llu/%llu]", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total));
        ticker->SetText(text);
    } catch (const std::exception& e) {
        WriteLog(L"[IncreUpgradeHandler] progress report failed: %s", Utf8ToWide(e.what()).c_str());
    }
}

std::shared_ptr<IncreUpgradeHandler::UnzipProgressContext> IncreUpgradeHandler::ResetUnzipContext() {
    auto context = std::make_shared<UnzipProgressContext>();
    context->handler = this->shared_from_this();
    std::lock_guard<std::mutex> hold(lock_);
    unzip_ = context;
    return context;
}

std::shared_ptr<tranche::Tranche> IncreUpgradeHandler::CurrentDownload() {
    std::lock_guard<std::mutex> hold(lock_);
    return download_;
}

void IncreUpgradeHandler::RetireTicker(std::shared_ptr<ProgressHandler> ticker) {
    if (!ticker) return;
    std::lock_guard<std::mutex> hold(retiredLock_);
    retired_.push_back(std::move(ticker));
}

void IncreUpgradeHandler::Report(const char* id, const char* label, int code, const char* result,
                                 const std::string& extra) {
    if (reporter_) reporter_(id, label, code, result, "", extra);
}

void IncreUpgradeHandler::PushMonitorWarning(const char* source, const char* party,
                                             const std::string& description, const char* code,
                                             const std::string& errorCode, const char* title,
                                             const std::string& message) {
    if (!monitor_) return;
    std::vector<std::string> record = {params_->user_id,
                                       params_->op_id,
                                       params_->game_id,
                                       params_->game_name,
                                       "",
                                       "mrv_sdk",
                                       "download",
                                       "pc_normal",
                                       source,
                                       party,
                                       description,
                                       code,
                                       errorCode,
                                       title,
                                       "[" + params_->sguid + "] " + message,
                                       ""};
    monitor_(record);
}

void IncreUpgradeHandler::WaitRetryPause() {
    if (retryPause_.count() > 0) std::this_thread::sleep_for(retryPause_);
}

std::wstring IncreUpgradeHandler::GameFolder() const {
    return AppendTrailingBackslash(Utf8ToWide(params_->game_root_path));
}

}  // namespace GAMELAUNCHER
