// The incremental update's pending unpack: the [UnZipDataInfo] record an install arms before it
// starts, and the next start's finishing (or dropping) of an install that an earlier run left.
#include "incre_upgrade_handler.h"

#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/protected_folder.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "package_files.h"
#include "update_paths.h"

namespace GAMELAUNCHER {

void IncreUpgradeHandler::WriteUnzipInfo(const wchar_t* key, const std::wstring& value) {
    WriteIniText(settingsPath_, L"UnZipDataInfo", key, value);
}

LauncherResult IncreUpgradeHandler::FinishPendingUnzip() {
    const std::wstring archive = ReadUnzipInfo(L"uzipfile");
    const std::wstring dest = ReadUnzipInfo(L"uzipdestfloder");
    const std::wstring temp = ReadUnzipInfo(L"uzipfloder");
    const std::wstring work = temp.empty() ? std::wstring() : AppendTrailingBackslash(temp);
    const std::wstring target = dest.empty() ? std::wstring() : AppendTrailingBackslash(dest);
    const std::wstring launcher = launcherFolder_.empty() ? LauncherFolder() : launcherFolder_;
    // Moves that a killed launcher left half done come first: they are undone (the unpack below
    // then does them again), or found complete.
    bool completed = false;
    if (!work.empty() && !target.empty() && PathIsExistingFile(MovesJournalPath(work))) {
        SetState(UpgradeState::Installing);
        switch (RecoverInterruptedMoves(work, target, *files_)) {
            case InterruptedMoves::Failed:
                WriteLog(L"[IncreUpgradeHandler] cannot undo the unfinished moves into %s", target.c_str());
                return UpdateResult::UnzipFailed;
            case InterruptedMoves::Completed:
                completed = true;
                ReadVersionIni();
                break;
            default:
                break;
        }
    }
    if (!completed) {
        if (archive.empty()) return UpdateResult::Updated;
        if (!FileExists(archive)) {
            // Nothing can finish it any more; the version check decides what the game needs.
            WriteLog(L"[IncreUpgradeHandler] pending unzip of %s has no archive", archive.c_str());
            ClearUnzipRecord();
            return UpdateResult::Updated;
        }
        SetState(UpgradeState::Installing);
        const bool replaceAll = ReadUnzipInfo(L"uzipreplace") == L"1";
        int code = -1;
        if (target.empty()) {
            WriteLog(L"[IncreUpgradeHandler] pending unzip of %s names no folder", archive.c_str());
        } else if (replaceAll && !IsFolderSafeToEmpty(target, launcher)) {
            // A whole-folder swap never empties a drive root or the launcher's folder, however
            // the record came to name it.
            WriteLog(L"[IncreUpgradeHandler] refusing to empty the game folder %s", target.c_str());
        } else {
            // Without a recorded temporary folder the staging goes beside the archive.
            const std::wstring staging = work.empty() ? GetParentDirectory(archive) : work;
            code = InstallStaged(archive, staging, target, replaceAll, ReadUnzipInfo(L"uzipversion"),
                                 ReadUnzipInfo(L"vercode"));
        }
        if (code == 0) {
            ReadVersionIni();
        } else {
            WriteLog(L"[IncreUpgradeHandler] pending unzip of %s failed: %d", archive.c_str(), code);
            if (code == StagedInstallCode::kUndoFailed) return UpdateResult::UnzipFailed;
            // Room, a held file, the folder: a new download would change nothing. The archive
            // and the record stay for the install below or the next start.
            if (!target.empty() && ZipArchiveIsIntact(archive)) {
                pendingKept_ = true;
                return UpdateResult::Updated;
            }
        }
    }
    DropPendingUnzip(archive, temp);
    return UpdateResult::Updated;
}

void IncreUpgradeHandler::CleanUpAfterTheResult() {
    const std::wstring temp = ReadUnzipInfo(L"uzipfloder"), dest = ReadUnzipInfo(L"uzipdestfloder");
    if (temp.empty() || dest.empty() || !PathIsExistingFile(MovesJournalPath(AppendTrailingBackslash(temp)))) return;
    const auto began = std::chrono::steady_clock::now();
    // Not past this: a clean-up still running at the launcher's exit, or this long, ends between two
    // files, and the next start finishes it.
    const auto deadline = began + std::chrono::minutes(5);
    auto stopped = [this, deadline] { return stop_.load() || std::chrono::steady_clock::now() > deadline; };
    // Another install into the folder (another launcher of the game) finishes it itself.
    InstallLock lock;
    if (lock.Take(dest, std::chrono::seconds(2), stopped) != InstallLock::Outcome::Taken) return;
    // Its disk work gives way to the game's start.
    const bool background = SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN) != 0;
    const bool finished =
        FinishLateCleanUp(AppendTrailingBackslash(temp), AppendTrailingBackslash(dest), *files_, stopped);
    if (background) SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    if (!finished) {
        WriteLog(L"[IncreUpgradeHandler] the clean-up after the update stopped after %lld ms; the next start finishes "
                 L"it",
                 ms);
        return;
    }
    WriteLog(L"[IncreUpgradeHandler] the clean-up after the update took %lld ms", ms);
    DropPendingUnzip(ReadUnzipInfo(L"uzipfile"), temp);
}

void IncreUpgradeHandler::DropPendingUnzip(const std::wstring& archive, const std::wstring& temp) {
    // Only a folder of the update's own form is deleted whole: never a drive root, the
    // launcher's folder or a relative path that a damaged settings file might hold; nor one whose
    // journal names a staging folder still to be removed.
    if (!temp.empty() && !PathIsExistingFile(MovesJournalPath(AppendTrailingBackslash(temp))) &&
        IsFolderSafeToEmpty(temp, launcherFolder_.empty() ? LauncherFolder() : launcherFolder_)) {
        DeleteUpdateFolder(AppendTrailingBackslash(temp));
    } else if (!archive.empty()) {
        ShellDeletePath(archive.c_str());
    }
    ClearUnzipRecord();
}

void IncreUpgradeHandler::ArmUnzipRecord(const std::wstring& archive, const std::wstring& tempFolder,
                                         const std::wstring& installFolder, const std::wstring& version,
                                         const std::wstring& verCode, bool replaceAll) {
    const std::wstring keptArchive = ReadUnzipInfo(L"uzipfile"), keptFolder = ReadUnzipInfo(L"uzipfloder");
    WriteUnzipInfo(L"uzipfile", L"");
    // An earlier try kept for the next start (it failed for the machine) gives way to this one.
    if (!keptArchive.empty() && !keptFolder.empty() &&
        _wcsicmp(AppendTrailingBackslash(keptFolder).c_str(), AppendTrailingBackslash(tempFolder).c_str()) !=
            0 &&
        IsFolderSafeToEmpty(keptFolder, launcherFolder_.empty() ? LauncherFolder() : launcherFolder_)) {
        DeleteUpdateFolder(AppendTrailingBackslash(keptFolder));
    }
    WriteUnzipInfo(L"uzipfloder", tempFolder);
    WriteUnzipInfo(L"uzipdestfloder", installFolder);
    if (!verCode.empty()) WriteUnzipInfo(L"vercode", verCode);
    WriteUnzipInfo(L"uzipversion", version);
    WriteUnzipInfo(L"uzipreplace", replaceAll ? L"1" : L"");
    WriteUnzipInfo(L"uzipfile", archive);
}

void IncreUpgradeHandler::ClearUnzipRecord() {
    WriteUnzipInfo(L"uzipfile", L"");
    WriteUnzipInfo(L"uzipreplace", L"");
    WriteUnzipInfo(L"uzipversion", L"");
    const std::wstring temp = ReadUnzipInfo(L"uzipfloder");
    if (!temp.empty() && PathIsExistingFile(MovesJournalPath(AppendTrailingBackslash(temp)))) {
        WriteLog(L"[IncreUpgradeHandler] the install's staging in %s stays until its clean-up ends at a later start",
                 temp.c_str());
        return;
    }
    WriteUnzipInfo(L"uzipfloder", L"");
    WriteUnzipInfo(L"uzipdestfloder", L"");
}

}  // namespace GAMELAUNCHER
