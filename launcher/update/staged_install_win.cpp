#include "staged_install.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "foundation/directory_listing.h"
#include "foundation/drives.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "foundation/zip_unpacker.h"

namespace GAMELAUNCHER {
namespace {

// Room kept free beyond the unpacked archive: ver.ini, the journal, the file system's own needs.
constexpr uint64_t kRoomMargin = 4ull << 20;

const wchar_t kVersionFile[] = L"ver.ini";

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring StagedFolder(const std::wstring& work) { return work + L"staged\\"; }
std::wstring ReplacedFolder(const std::wstring& work) { return work + L"replaced\\"; }

std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsVersionFile(const std::wstring& rel) { return _wcsicmp(rel.c_str(), kVersionFile) == 0; }

// The journal of the moves: one line per step, written before the step is taken.
//   R <rel>  the target's rel is moved aside into the replaced folder
//   A <rel>  staged\rel is moved into the target
//   D <rel>  the target's folder rel is created
//   E        every move is done
class Journal {
public:
    explicit Journal(const std::wstring& path)
        : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    bool ok() const { return file_ && file_.get() != INVALID_HANDLE_VALUE; }
    void Close() { file_.reset(); }
    // Goes straight to the system: a killed process leaves every line it wrote.
    bool Write(wchar_t kind, const std::wstring& rel) {
        std::string line(1, static_cast<char>(kind));
        if (!rel.empty()) line += " " + WideToUtf8(rel);
        line += "\n";
        DWORD written = 0;
        return ok() && WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
               written == line.size();
    }

private:
    Handle file_;
};

struct JournalLine {
    wchar_t kind;
    std::wstring rel;
};

// The journal's lines; a cut last line (the process ended within the write) is dropped.
std::vector<JournalLine> ReadJournal(const std::wstring& path) {
    std::vector<JournalLine> lines;
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return lines;
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.empty()) continue;
        lines.push_back({static_cast<wchar_t>(line[0]), line.size() > 2 ? Utf8ToWide(line.substr(2)) : L""});
    }
    return lines;
}

// Takes the moves back, last first; every step looks at what is there, so an undo that was itself
// cut short can run again. False when a step could not be taken.
bool UndoMoves(const std::vector<JournalLine>& lines, const std::wstring& work, const std::wstring& target,
               InstallFiles& files) {
    const std::wstring staged = StagedFolder(work), replaced = ReplacedFolder(work);
    bool ok = true;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::wstring& rel = it->rel;
        if (rel.empty()) continue;
        switch (it->kind) {
            case L'A':
                // Moved in when it is in the target and no longer staged.
                if (Exists(target + rel) && !Exists(staged + rel) && !files.Move(target + rel, staged + rel)) {
                    WriteLog(L"[update] cannot take back %s: %d", (target + rel).c_str(),
                             static_cast<int>(GetLastError()));
                    ok = false;
                }
                break;
            case L'R':
                if (Exists(replaced + rel) && !files.Move(replaced + rel, target + rel)) {
                    WriteLog(L"[update] cannot restore %s: %d", (target + rel).c_str(),
                             static_cast<int>(GetLastError()));
                    ok = false;
                }
                break;
            case L'D':
                RemoveDirectoryW(WithoutTrailingBackslash(target + rel).c_str());
                break;
            default:
                break;
        }
    }
    return ok;
}

void RemoveStaging(const std::wstring& work) {
    DeleteDirectory(StagedFolder(work), 1);
    DeleteDirectory(ReplacedFolder(work), 1);
    DeleteFileW(MovesJournalPath(work).c_str());
}

// rel of every file and folder below staged (folders parents first, then the files).
void ListStaged(const std::wstring& staged, std::vector<std::wstring>& folders, std::vector<std::wstring>& fileRels) {
    const std::wstring root = WithoutTrailingBackslash(staged);
    std::vector<std::wstring> paths;
    ListSubdirectoriesRecursive(root, paths, L"*");
    for (const std::wstring& p : paths) folders.push_back(p.substr(root.size() + 1));
    ListFilesRecursive(root, paths, L"*", L"*");
    for (const std::wstring& p : paths) fileRels.push_back(p.substr(root.size() + 1));
    // ver.ini goes last: until it names the new version, the next start knows the moves unfinished.
    std::stable_partition(fileRels.begin(), fileRels.end(), [](const std::wstring& r) { return !IsVersionFile(r); });
}

// The top-level entries (files and folders, links as they are) of folder.
std::vector<std::wstring> TopLevelEntries(const std::wstring& folder) {
    const std::wstring root = WithoutTrailingBackslash(folder);
    std::vector<std::wstring> entries, paths;
    ListFilesInDirectory(root, paths, L"*");
    for (const std::wstring& p : paths) entries.push_back(p.substr(root.size() + 1));
    paths.clear();
    ListSubdirectories(root, paths, L"*");
    for (const std::wstring& p : paths) entries.push_back(p.substr(p.find_last_of(L"\\/") + 1));
    std::stable_partition(entries.begin(), entries.end(), [](const std::wstring& r) { return !IsVersionFile(r); });
    return entries;
}

// The new ver.ini beside the new files: the target's own (or the archive's) with the new keys.
bool PrepareVersionFile(const StagedInstallPlan& plan, const std::wstring& staged) {
    if (plan.version.empty() && plan.verCode.empty()) return true;
    const std::wstring prepared = staged + kVersionFile;
    const std::wstring current = plan.target + kVersionFile;
    if (!Exists(prepared) && !plan.replaceAll && Exists(current) && !CopyFileW(current.c_str(), prepared.c_str(), TRUE))
        return false;
    if (!plan.version.empty() &&
        !WritePrivateProfileStringW(L"General", L"version", plan.version.c_str(), prepared.c_str()))
        return false;
    if (!plan.verCode.empty() &&
        !WritePrivateProfileStringW(L"General", L"ver_code", plan.verCode.c_str(), prepared.c_str()))
        return false;
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, prepared.c_str());
    return PathIsExistingFile(prepared);
}

bool MoveIn(const StagedInstallPlan& plan, InstallFiles& files, Journal& journal) {
    const std::wstring staged = StagedFolder(plan.work), replaced = ReplacedFolder(plan.work);
    if (!CreateDirectoryTree(replaced)) return false;
    if (plan.replaceAll) {
        const std::wstring workName = WithoutTrailingBackslash(plan.work);
        for (const std::wstring& rel : TopLevelEntries(plan.target)) {
            if (_wcsicmp((plan.target + rel).c_str(), workName.c_str()) == 0) continue;
            if (!journal.Write(L'R', rel) || !files.Move(plan.target + rel, replaced + rel)) return false;
        }
        for (const std::wstring& rel : TopLevelEntries(staged)) {
            if (!journal.Write(L'A', rel) || !files.Move(staged + rel, plan.target + rel)) return false;
        }
        return true;
    }
    std::vector<std::wstring> folders, fileRels;
    ListStaged(staged, folders, fileRels);
    for (const std::wstring& rel : folders) {
        if (DirectoryExists(WithoutTrailingBackslash(plan.target + rel))) continue;
        if (!journal.Write(L'D', rel) || !CreateDirectoryW((plan.target + rel).c_str(), nullptr)) return false;
    }
    for (const std::wstring& rel : fileRels) {
        if (Exists(plan.target + rel)) {
            const size_t slash = rel.find_last_of(L'\\');
            if (slash != std::wstring::npos && !CreateDirectoryTree(replaced + rel.substr(0, slash))) return false;
            if (!journal.Write(L'R', rel) || !files.Move(plan.target + rel, replaced + rel)) return false;
        }
        if (!journal.Write(L'A', rel) || !files.Move(staged + rel, plan.target + rel)) return false;
    }
    return true;
}

}  // namespace

bool InstallFiles::Move(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

uint64_t InstallFiles::FreeBytes(const std::wstring& folder) { return GetDiskFreeBytes(folder); }

std::shared_ptr<InstallFiles> RealInstallFiles() { return std::make_shared<InstallFiles>(); }

std::wstring MovesJournalPath(const std::wstring& work) { return work + L"moves.txt"; }

InterruptedMoves RecoverInterruptedMoves(const std::wstring& work, const std::wstring& target, InstallFiles& files) {
    const std::wstring journal = MovesJournalPath(work);
    if (work.empty() || target.empty() || !PathIsExistingFile(journal)) return InterruptedMoves::None;
    const std::vector<JournalLine> lines = ReadJournal(journal);
    if (!lines.empty() && lines.back().kind == L'E') {
        RemoveStaging(work);
        return InterruptedMoves::Completed;
    }
    if (!UndoMoves(lines, work, target, files)) return InterruptedMoves::Failed;
    RemoveStaging(work);
    return InterruptedMoves::Undone;
}

int StagedInstall(const StagedInstallPlan& plan, InstallFiles& files) {
    if (RecoverInterruptedMoves(plan.work, plan.target, files) == InterruptedMoves::Failed)
        return StagedInstallCode::kUndoFailed;
    RemoveStaging(plan.work);
    const std::wstring staged = StagedFolder(plan.work);

    // The room for the unpacked archive is checked before a byte is written; an archive whose
    // directory cannot be read is left to the unpacker, which fails with its own code.
    uint64_t need = 0;
    if (GetZipUnpackedSize(plan.archive, need)) {
        const uint64_t free = files.FreeBytes(plan.work);
        if (free < need + kRoomMargin) {
            WriteLog(L"[update] not enough room for %s: %llu bytes needed, %llu free", plan.archive.c_str(),
                     static_cast<unsigned long long>(need + kRoomMargin), static_cast<unsigned long long>(free));
            return StagedInstallCode::kNoRoom;
        }
    }
    if (!CreateDirectoryTree(staged)) return StagedInstallCode::kMoveFailed;
    const int code = files.Unpack(plan.archive, staged, plan.unpack);
    if (code != 0) {
        RemoveStaging(plan.work);
        return code;
    }
    if (plan.writeVersion && !PrepareVersionFile(plan, staged)) {
        WriteLog(L"[update] cannot prepare %s: %d", (staged + kVersionFile).c_str(), static_cast<int>(GetLastError()));
        RemoveStaging(plan.work);
        return StagedInstallCode::kVersionNotWritten;
    }

    Journal journal(MovesJournalPath(plan.work));
    if (!journal.ok()) {
        RemoveStaging(plan.work);
        return StagedInstallCode::kMoveFailed;
    }
    if (!MoveIn(plan, files, journal) || !journal.Write(L'E', std::wstring())) {
        WriteLog(L"[update] moving the new files into %s failed: %d", plan.target.c_str(),
                 static_cast<int>(GetLastError()));
        journal.Close();
        if (!UndoMoves(ReadJournal(MovesJournalPath(plan.work)), plan.work, plan.target, files)) {
            // The journal stays: the next start undoes the rest.
            return StagedInstallCode::kUndoFailed;
        }
        RemoveStaging(plan.work);
        return StagedInstallCode::kMoveFailed;
    }
    journal.Close();
    RemoveStaging(plan.work);
    return 0;
}

}  // namespace GAMELAUNCHER
