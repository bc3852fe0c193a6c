#include "staged_install.h"

#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/directory_listing.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "foundation/zip_unpacker.h"
#include "install_journal.h"
#include "keep_both.h"
#include "package_files.h"

namespace GAMELAUNCHER {
namespace {

// Room kept free beyond the unpacked archive: ver.ini, the journal, the file system's own needs.
constexpr uint64_t kRoomMargin = 4ull << 20;
// A folder's path leaves this many characters of the limit for a name in it.
constexpr size_t kFolderReserve = 12;
// The longest name of a staging folder ("~" and two digits).
constexpr size_t kStagingNameLength = 3;

const wchar_t kVersionFile[] = L"ver.ini";

std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The lines of this many files moved one by one go to the disk in one write and flush.
constexpr size_t kJournalBatch = 256;

bool IsNameTaken(unsigned long error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

bool IsDriveFull(unsigned long error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// A drive whose allocation unit cannot be read is taken for the common one.
constexpr uint64_t kDefaultCluster = 4096;

std::wstring FoldedName(const std::wstring& name) {
    std::wstring folded = name;
    std::replace(folded.begin(), folded.end(), L'/', L'\\');
    ToLowerW(folded);
    return folded;
}

// Clears the read-only flag of a file there is; true when there is none.
bool MakeWritable(const std::wstring& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    return SetFileAttributesW(file.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0;
}

bool IsVersionFile(const std::wstring& rel) { return _wcsicmp(rel.c_str(), kVersionFile) == 0; }

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(WithoutTrailingBackslash(a).c_str(), WithoutTrailingBackslash(b).c_str()) == 0;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The names tried for a staging folder, shortest first, none longer than longest.
std::vector<std::wstring> StagingNames(size_t longest) {
    std::vector<std::wstring> names;
    if (longest >= 1) names.push_back(L"~");
    for (int i = 0; longest >= 2 && i < 10; ++i) names.push_back(L"~" + std::to_wstring(i));
    for (int i = 0; longest >= 3 && i < 100; ++i) names.push_back((i < 10 ? L"~0" : L"~") + std::to_wstring(i));
    return names;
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
    // A read-only ver.ini (the game copied from a disc, a tool that marks it) is copied with its
    // flag, which would refuse the new keys: the new one is written whatever the old one's flag.
    if (!MakeWritable(prepared)) return false;
    if (!plan.version.empty() &&
        !WritePrivateProfileStringW(L"General", L"version", plan.version.c_str(), prepared.c_str()))
        return false;
    if (!plan.verCode.empty() &&
        !WritePrivateProfileStringW(L"General", L"ver_code", plan.verCode.c_str(), prepared.c_str()))
        return false;
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, prepared.c_str());
    return PathIsExistingFile(prepared);
}

// Counts the units of the moves and of the clean-up after them for the plan's progress.
class MoveProgress {
public:
    explicit MoveProgress(const std::function<void(uint64_t, uint64_t)>& report) : report_(report) {}
    void SetTotal(uint64_t total) {
        total_ = total;
        Report();
    }
    // One unit more; the count stays short of the total (an estimate for the clean-up of a full
    // package) until Finish.
    void Step() {
        if (done_ + 1 < total_) ++done_;
        Report();
    }
    void Finish() {
        done_ = total_;
        Report();
    }
    void Grow(uint64_t more) {
        total_ += more;
        Report();
    }

private:
    void Report() {
        if (report_) report_(done_, total_);
    }

    const std::function<void(uint64_t, uint64_t)>& report_;
    uint64_t done_ = 0;
    uint64_t total_ = 0;
};

// One part of the target with the folders its files wait in and go aside to, all on one volume:
// the target's own files, and those of each linked folder in it (a junction to another drive).
struct Part {
    std::wstring rel;  // below the target, with a trailing backslash; empty for the target's own part
    int folder = -1;   // journal index of the folder the part's files go into
    int staged = -1;   // of the folder they wait in
    int aside = -1;    // of the folder what they replace goes to
    bool transferred = false;  // its files come over from the unpack folder, which lies elsewhere
};

// One install: every folder it uses is declared in the journal before anything is put in it.
class StagedRun {
public:
    StagedRun(const StagedInstallPlan& plan, InstallFiles& files, std::vector<ZipEntry> entries, uint64_t freeBefore,
              StagingRoom* room)
        : plan_(plan),
          files_(files),
          entries_(std::move(entries)),
          freeBefore_(freeBefore),
          room_(room),
          journal_(MovesJournalPath(plan.work), files),
          progress_(plan.progress),
          deletes_(plan.lateCleanUp ? 0 : 1) {}

    int Run() {
        int code = MakeStagingFolders();
        if (code == 0) code = CheckArchivePaths();
        if (code == 0) code = Unpack();
        if (code == 0) code = PlanParts();
        if (code == 0) code = CheckAgainstArchive();
        if (code == 0) code = TransferParts();
        if (code != 0) {
            RemoveStaging();
            return code;
        }
        FlushStaged();
        if (!MoveIn() || !journal_.Done()) {
            const DWORD error = GetLastError();
            WriteLog(L"[update] moving the new files into %s failed: %d", plan_.target.c_str(), static_cast<int>(error));
            journal_.Close();
            InstallJournal written;
            ReadInstallJournal(MovesJournalPath(plan_.work), plan_.work, plan_.target, written);
            // The journal stays when the moves cannot all be undone: the next start undoes the rest.
            if (!UndoInstallJournal(written, files_)) return StagedInstallCode::kUndoFailed;
            RemoveStaging();
            if (IsDriveFull(error)) return NoRoomDuringTheMoves();
            return StagedInstallCode::kMoveFailed;
        }
        journal_.Close();
        // Its last line says the moves are done: on the disk before the caller clears the pending
        // record and deletes the archive.
        if (!files_.Flush(MovesJournalPath(plan_.work)))
            WriteLog(L"[update] cannot flush %s", MovesJournalPath(plan_.work).c_str());
        if (!plan_.lateCleanUp) RemoveStaging([this] { progress_.Step(); });
        progress_.Finish();
        return 0;
    }

private:
    const std::wstring& Folder(int index) const { return journal_.FolderAt(index); }

    // A new staging folder in parent under a name no longer than longest (and none of avoid), in
    // the role given for folder serves; its journal index, or -1.
    int NewStagingFolder(const std::wstring& parent, size_t longest, const std::vector<std::wstring>& avoid, char role,
                         int serves) {
        // A game folder right below a drive root has its staging at the root: anywhere else the
        // paths in it would be longer than the game's.
        if (parent.empty()) return -1;
        for (const std::wstring& name : StagingNames(std::min(longest, kStagingNameLength))) {
            if (std::any_of(avoid.begin(), avoid.end(),
                            [&](const std::wstring& a) { return _wcsicmp(a.c_str(), name.c_str()) == 0; }))
                continue;
            const std::wstring path = parent + name;
            if (!journal_.Making(path)) return -1;
            if (CreateDirectoryW(path.c_str(), nullptr)) {
                const int index = journal_.Staging(path + L"\\", role, serves);
                if (index < 0) RemoveDirectoryW(path.c_str());
                return index;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) return -1;
        }
        return -1;
    }

    // A staging folder of the given name in the temporary folder, where a target's parent takes none.
    int StagingFolderInWork(const wchar_t* name, char role, int serves) {
        const std::wstring path = plan_.work + name + L"\\";
        if (!CreateDirectoryTree(path)) return -1;
        return journal_.Staging(path, role, serves);
    }

    // The unpack folder and the target's own staging: beside the target, under names no longer
    // than its own, so that no path in them is longer than the game's.
    int MakeStagingFolders() {
        if (!journal_.ok()) return StagedInstallCode::kMoveFailed;
        Part own;
        own.folder = journal_.Target(plan_.target);
        if (own.folder < 0) return StagedInstallCode::kMoveFailed;
        const std::wstring target = WithoutTrailingBackslash(plan_.target);
        const size_t slash = target.find_last_of(L"\\/");
        const std::wstring parent = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
        const size_t nameLength = target.size() - parent.size();
        unpack_ = NewStagingFolder(parent, nameLength, {}, 'n', own.folder);
        if (unpack_ < 0) unpack_ = StagingFolderInWork(L"staged", 'n', own.folder);
        if (unpack_ < 0) return StagedInstallCode::kMoveFailed;
        if (IsLinkToFolder(target)) {
            // A target that is a link or a mount point stages its files inside itself (below).
            own.transferred = true;
        } else {
            own.staged = unpack_;
            own.aside = NewStagingFolder(parent, nameLength, {}, 'a', own.folder);
            if (own.aside < 0) own.aside = StagingFolderInWork(L"replaced", 'a', own.folder);
            if (own.aside < 0) return StagedInstallCode::kMoveFailed;
        }
        parts_.push_back(own);
        return 0;
    }

    // Whether rel (a file, or a folder with a trailing backslash) fits the system's limit below each
    // of the folders; a log line names an entry that does not.
    bool Fits(const std::wstring& rel, const std::vector<int>& folders, const std::wstring& entry) {
        const bool folder = !rel.empty() && rel.back() == L'\\';
        const std::wstring name = WithoutTrailingBackslash(rel);
        const size_t slash = name.find_last_of(L'\\');
        const size_t folderPart = folder ? name.size() : (slash == std::wstring::npos ? 0 : slash);
        const size_t limit = files_.PathLimit();
        for (int index : folders) {
            const std::wstring& base = Folder(index);
            const size_t length = base.size() + name.size();
            if ((!folder && length > limit) ||
                (folderPart > 0 && base.size() + folderPart + kFolderReserve > limit)) {
                WriteLog(L"[update] the entry %s cannot be installed: %s would take %u characters, and a path may "
                         L"take %u (a folder's %u)",
                         entry.c_str(), (base + name).c_str(), static_cast<unsigned>(length),
                         static_cast<unsigned>(limit), static_cast<unsigned>(limit - kFolderReserve));
                return false;
            }
        }
        return true;
    }

    // Every path of the archive, where it will be unpacked and where it goes, before a byte is
    // written.
    int CheckArchivePaths() {
        std::vector<int> folders = {parts_[0].folder, unpack_};
        if (parts_[0].aside >= 0) folders.push_back(parts_[0].aside);
        for (const ZipEntry& entry : entries_) {
            std::wstring rel = entry.name;
            std::replace(rel.begin(), rel.end(), L'/', L'\\');
            if (!Fits(rel, folders, entry.read)) return StagedInstallCode::kPathTooLong;
        }
        return 0;
    }

    int Unpack() {
        const std::wstring& folder = Folder(unpack_);
        // Each file is written to the disk through the handle that wrote it: once ver.ini names the
        // new version, a power cut must not leave new files of zeros behind it.
        record_.flush = true;
        const int code = files_.Unpack(plan_.archive, folder, plan_.unpack, record_);
        if (code != 0 && (record_.diskFull || code == ZLIBZIP::kDiskFull)) return NoRoomAfterUnpack(folder);
        if (code != 0) return code;
        if (plan_.writeVersion && !PrepareVersionFile(plan_, folder)) {
            WriteLog(L"[update] cannot prepare %s: %d", (folder + kVersionFile).c_str(),
                     static_cast<int>(GetLastError()));
            return StagedInstallCode::kVersionNotWritten;
        }
        return 0;
    }

    // The drive filled up during the moves (another program wrote to it after the unpack): the
    // journal's lines, a folder made, found no room. The install needs its staging's room again,
    // and its margin once more: the staging is gone by now, and its room alone was not enough.
    int NoRoomDuringTheMoves() {
        const uint64_t needed = StagingRoomFor(entries_, files_.ClusterBytes(plan_.work)) + kRoomMargin;
        WriteLog(L"[update] the drive of %s filled up during the moves into %s: %llu bytes needed there",
                 plan_.work.c_str(), plan_.target.c_str(), static_cast<unsigned long long>(needed));
        if (room_) *room_ = {plan_.work, needed};
        return StagedInstallCode::kNoRoom;
    }

    // The drive filled up during the unpack, past the estimate: what it took there until then and
    // the estimate of what it had not written yet.
    int NoRoomAfterUnpack(const std::wstring& folder) {
        const uint64_t free = files_.FreeBytes(folder);
        uint64_t needed = freeBefore_ > free ? freeBefore_ - free : 0;
        std::set<std::wstring> written;
        for (const UnpackRecord::File& file : record_.Files()) written.insert(FoldedName(file.rel));
        std::vector<ZipEntry> rest;
        for (const ZipEntry& entry : entries_)
            if (!written.count(FoldedName(entry.name))) rest.push_back(entry);
        needed += StagingRoomFor(rest, files_.ClusterBytes(folder));
        WriteLog(L"[update] the drive of %s filled up while %s was unpacked: %llu bytes needed there", folder.c_str(),
                 plan_.archive.c_str(), static_cast<unsigned long long>(needed));
        // The update's folder lies on the same drive and, unlike the unpack's, is still there.
        if (room_) *room_ = {plan_.work, needed};
        return StagedInstallCode::kNoRoom;
    }

    // What the unpack wrote (folders parents first, then the files) and the prepared ver.ini, which
    // goes last: until it names the new version, the next start knows the moves unfinished.
    void ListStaged() {
        for (const std::wstring& rel : record_.Folders()) folders_.push_back(rel);
        bool version = false;
        for (const UnpackRecord::File& file : record_.Files()) {
            files_list_.push_back(file.rel);
            if (!file.flushed) unflushed_.insert(Lower(file.rel));
            version = version || IsVersionFile(file.rel);
        }
        if (!version && PathIsExistingFile(Folder(unpack_) + kVersionFile)) files_list_.push_back(kVersionFile);
        // Written anew after the unpack.
        unflushed_.insert(Lower(kVersionFile));
        std::stable_partition(files_list_.begin(), files_list_.end(),
                              [](const std::wstring& r) { return !IsVersionFile(r); });
        for (const std::vector<std::wstring>* list : {&folders_, &files_list_})
            for (const std::wstring& rel : *list) stagedNames_.insert(Lower(rel));
    }

    // The part a staged file or folder belongs to: the deepest linked folder it lies in.
    const Part& PartOf(const std::wstring& rel) const {
        const Part* best = &parts_[0];
        for (const Part& part : parts_)
            if (part.rel.size() > best->rel.size() && StartsWithNoCase(rel, part.rel)) best = &part;
        return *best;
    }

    bool IsLinkedFolder(const std::wstring& rel) const {
        return std::any_of(parts_.begin() + 1, parts_.end(),
                           [&](const Part& part) { return _wcsicmp(part.rel.c_str(), (rel + L"\\").c_str()) == 0; });
    }

    // The names right below rel among the unpacked entries.
    std::vector<std::wstring> UnpackedNamesBelow(const std::wstring& rel) const {
        std::vector<std::wstring> names;
        for (const std::vector<std::wstring>* list : {&folders_, &files_list_}) {
            for (const std::wstring& entry : *list) {
                if (!StartsWithNoCase(entry, rel)) continue;
                names.push_back(entry.substr(rel.size(), entry.find(L'\\', rel.size()) - rel.size()));
            }
        }
        return names;
    }

    // What the unpack holds and where each part of it goes; fails before any move for what cannot
    // be installed.
    int PlanParts() {
        ListStaged();
        if (!plan_.replaceAll) {
            for (const std::wstring& rel : folders_) {
                if (!IsLinkToFolder(plan_.target + rel)) continue;
                Part linked;
                linked.rel = rel + L"\\";
                linked.transferred = true;
                linked.folder = journal_.Target(plan_.target + linked.rel);
                if (linked.folder < 0) return StagedInstallCode::kMoveFailed;
                parts_.push_back(linked);
            }
            // An empty folder where the archive has a file goes aside like a replaced file; one
            // with files in it (the player's saves) is never taken for a file.
            for (const std::wstring& rel : files_list_) {
                const std::wstring path = plan_.target + rel;
                if (GetPathKind(path) == 2 && !PathIsDirectoryEmptyW(path.c_str())) {
                    WriteLog(L"[update] %s is a folder with files in it where the package has a file; nothing was "
                             L"changed",
                             path.c_str());
                    return StagedInstallCode::kFolderInTheWay;
                }
            }
        }
        for (Part& part : parts_) {
            if (!part.transferred) continue;
            const std::wstring inside = Folder(part.folder);
            const std::vector<std::wstring> avoid = UnpackedNamesBelow(part.rel);
            part.staged = NewStagingFolder(inside, kStagingNameLength, avoid, 'n', part.folder);
            part.aside = part.staged < 0 ? -1 : NewStagingFolder(inside, kStagingNameLength, avoid, 'a', part.folder);
            if (part.aside < 0) {
                WriteLog(L"[update] cannot make a staging folder in %s: %d", inside.c_str(),
                         static_cast<int>(GetLastError()));
                return StagedInstallCode::kMoveFailed;
            }
        }
        for (const std::wstring& rel : files_list_) {
            const Part& part = PartOf(rel);
            if (part.transferred && !Fits(rel.substr(part.rel.size()), {part.staged, part.aside}, rel))
                return StagedInstallCode::kPathTooLong;
        }
        return 0;
    }

    // The files the unpack's record holds are as many as the archive's, of as many bytes (ver.ini
    // aside: it is written anew), and a swap's top-level entries hold all of them: an unpack that
    // stopped part way would otherwise install part of the package as a success. (Names are not
    // compared: the two unpackers read names not marked UTF-8 in different code pages.)
    int CheckAgainstArchive() {
        ZipContents archive;
        if (!entries_.empty()) {
            archive = ZipContentsOf(entries_);
        } else if (!ReadZipContents(plan_.archive, archive)) {
            WriteLog(L"[update] cannot read the entries of %s", plan_.archive.c_str());
            return StagedInstallCode::kIncomplete;
        }
        std::wstring version = kVersionFile;
        ToLowerW(version);
        const auto archiveVersion = archive.sizes.find(version);
        const bool hasVersion = archiveVersion != archive.sizes.end();
        const uint64_t expected = archive.sizes.size() - (hasVersion ? 1 : 0);
        const uint64_t expectedBytes = archive.bytes - (hasVersion ? archiveVersion->second : 0);
        uint64_t listed = 0, bytes = 0;
        for (const UnpackRecord::File& file : record_.Files()) {
            if (IsVersionFile(file.rel)) continue;
            ++listed;
            bytes += file.bytes;
        }
        if (listed != expected || bytes != expectedBytes) {
            WriteLog(L"[update] %llu files of %llu bytes unpacked of the %llu files of %llu bytes in %s",
                     static_cast<unsigned long long>(listed), static_cast<unsigned long long>(bytes),
                     static_cast<unsigned long long>(expected), static_cast<unsigned long long>(expectedBytes),
                     plan_.archive.c_str());
            return StagedInstallCode::kIncomplete;
        }
        if (!plan_.replaceAll) return 0;
        topLevel_ = TopLevelEntries(Folder(unpack_));
        for (const std::vector<std::wstring>* rels : {&files_list_, &folders_}) {
            for (const std::wstring& rel : *rels) {
                const std::wstring first = rel.substr(0, rel.find(L'\\'));
                if (std::none_of(topLevel_.begin(), topLevel_.end(),
                                 [&](const std::wstring& t) { return _wcsicmp(t.c_str(), first.c_str()) == 0; })) {
                    WriteLog(L"[update] unpacked entry %s is missing from the swap", first.c_str());
                    return StagedInstallCode::kIncomplete;
                }
            }
        }
        return 0;
    }

    // Every staged file goes to the disk before the first move: the unpack wrote most of them there
    // already; the rest (ver.ini, the files of a part staged on another volume) go a few at a time.
    void FlushStaged() {
        std::vector<const std::wstring*> rest;
        for (const std::wstring& rel : files_list_)
            if (PartOf(rel).transferred || unflushed_.count(Lower(rel))) rest.push_back(&rel);
        std::atomic<size_t> next{0}, failed{0};
        auto work = [&] {
            for (size_t i; (i = next++) < rest.size();) {
                const std::wstring& rel = *rest[i];
                const Part& part = PartOf(rel);
                if (!files_.Flush(Folder(part.staged) + rel.substr(part.rel.size()))) ++failed;
            }
        };
        std::vector<std::thread> helpers;
        for (size_t t = 1; t < 4 && t < rest.size(); ++t) {
            // A helper the system cannot start (a host short of threads) leaves its share to the
            // others: the start's exception, with a helper running, ended the process on the spot.
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error& e) {
                WriteLog(L"[update] no thread to flush the staged files with: %s", Utf8ToWide(e.what()).c_str());
                break;
            }
        }
        work();
        for (std::thread& t : helpers) t.join();
        if (failed.load() > 0)
            WriteLog(L"[update] %llu staged files could not be flushed", static_cast<unsigned long long>(failed.load()));
    }

    // The files of a part whose folder lies elsewhere go to its own staging folder first: the
    // moves into the target are then renames on one volume.
    int TransferParts() {
        const std::wstring& unpacked = Folder(unpack_);
        for (const std::wstring& rel : folders_) {
            const Part& part = PartOf(rel);
            if (!part.transferred || IsLinkedFolder(rel)) continue;
            const std::wstring path = Folder(part.staged) + rel.substr(part.rel.size());
            if (!CreateDirectoryW(path.c_str(), nullptr)) {
                WriteLog(L"[update] cannot create %s: %d", path.c_str(), static_cast<int>(GetLastError()));
                return StagedInstallCode::kMoveFailed;
            }
        }
        for (const std::wstring& rel : files_list_) {
            const Part& part = PartOf(rel);
            if (!part.transferred) continue;
            const std::wstring to = Folder(part.staged) + rel.substr(part.rel.size());
            if (!files_.Transfer(unpacked + rel, to)) {
                const DWORD error = GetLastError();
                WriteLog(L"[update] cannot stage %s: %d", to.c_str(), static_cast<int>(error));
                if (!IsDriveFull(error)) return StagedInstallCode::kMoveFailed;
                if (room_) {
                    // The drive the link leads to must hold the part's files beside its own.
                    std::vector<ZipEntry> partFiles;
                    for (const UnpackRecord::File& other : record_.Files())
                        if (&PartOf(other.rel) == &part) partFiles.push_back({other.rel, other.bytes});
                    room_->folder = Folder(part.folder);
                    room_->needed = StagingRoomFor(partFiles, files_.ClusterBytes(Folder(part.folder)));
                }
                return StagedInstallCode::kNoRoom;
            }
        }
        return 0;
    }

    bool IsOwnFolder(const std::wstring& path) const {
        if (SameFolder(path, plan_.work)) return true;
        const std::vector<std::wstring>& staging = journal_.StagingFolders();
        return std::any_of(staging.begin(), staging.end(), [&](const std::wstring& s) { return SameFolder(path, s); });
    }

    // The moves below are renames, tried again for a while when the rename is refused (an
    // antivirus opens each fresh file to scan it); lastMoveError_ keeps why the last one failed.
    // journaled: its line is on the disk already (a batch's).
    bool Aside(const Part& part, const std::wstring& rel, bool journaled = false) {
        const std::wstring& aside = Folder(part.aside);
        const size_t slash = rel.find_last_of(L'\\');
        lastMoveError_ = 0;
        if (slash != std::wstring::npos && !CreateDirectoryTree(aside + rel.substr(0, slash))) return false;
        if (!journaled && !journal_.Move(part.folder, part.aside, rel)) return false;
        if (!MoveRetrying(files_, Folder(part.folder) + rel, aside + rel)) {
            lastMoveError_ = GetLastError();
            return false;
        }
        progress_.Step();
        return true;
    }

    bool MoveInto(const Part& part, const std::wstring& rel, bool journaled = false) {
        lastMoveError_ = 0;
        if (!journaled && !journal_.Move(part.staged, part.folder, rel)) return false;
        if (!MoveRetrying(files_, Folder(part.staged) + rel, Folder(part.folder) + rel)) {
            lastMoveError_ = GetLastError();
            return false;
        }
        progress_.Step();
        return true;
    }

    // The identity of each staged file as it waits to move in (a rename keeps it), by lower-case
    // rel below the target: listed, not opened, file by file. A file a listing missed has none, and
    // is taken for the package's by its name alone.
    std::map<std::wstring, FileIdentity> StagedIdentities() {
        std::map<std::wstring, FileIdentity> identities;
        for (const Part& part : parts_) {
            std::vector<std::wstring> pending = {std::wstring()};
            while (!pending.empty()) {
                const std::wstring sub = pending.back();
                pending.pop_back();
                std::vector<FolderEntry> entries;
                files_.List(WithoutTrailingBackslash(Folder(part.staged) + sub), entries);
                for (const FolderEntry& entry : entries) {
                    if (entry.IsFolder()) {
                        if (!entry.link) pending.push_back(sub + entry.name + L"\\");
                        continue;
                    }
                    const std::wstring rel = Lower(part.rel + sub + entry.name);
                    if (stagedNames_.count(rel)) identities[rel] = FileIdentity{entry.writeTime, entry.size};
                }
            }
        }
        return identities;
    }

    // Everything the package brings, in the journal before the first move: an undo and the
    // clean-up take only these, and of its files only as they came. Below each linked folder also
    // as that folder's own.
    bool JournalBrings() {
        const std::map<std::wstring, FileIdentity> staged = StagedIdentities();
        std::map<int, std::vector<std::wstring>> brought;
        std::map<int, std::map<std::wstring, FileIdentity>> identities;
        for (const std::vector<std::wstring>* list : {&folders_, &files_list_}) {
            for (const std::wstring& rel : *list) {
                const auto identity = staged.find(Lower(rel));
                brought[parts_[0].folder].push_back(rel);
                if (identity != staged.end()) identities[parts_[0].folder].insert(*identity);
                const Part& part = PartOf(rel);
                if (&part != &parts_[0] && rel.size() > part.rel.size()) {
                    const std::wstring in = rel.substr(part.rel.size());
                    brought[part.folder].push_back(in);
                    if (identity != staged.end()) identities[part.folder][Lower(in)] = identity->second;
                }
            }
        }
        for (const auto& in : brought)
            if (!journal_.Brings(in.first, in.second, identities[in.first])) return false;
        return true;
    }

    // The old game a full package replaces, as listed now: the clean-up deletes of it only what
    // is unchanged since, and returns anything written after.
    bool JournalReplaces(const std::vector<std::wstring>& topLevel) {
        std::vector<InstallJournalWriter::Listed> old;
        std::vector<std::wstring> folders;
        for (const std::wstring& name : topLevel) {
            const std::wstring path = plan_.target + name;
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) continue;
            InstallJournalWriter::Listed entry;
            entry.rel = name;
            entry.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (!entry.folder) {
                entry.writeTime = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                  data.ftLastWriteTime.dwLowDateTime;
                entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            } else if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                folders.push_back(name);
            }
            old.push_back(entry);
        }
        while (!folders.empty()) {
            const std::wstring rel = folders.back();
            folders.pop_back();
            std::vector<FolderEntry> entries;
            files_.List(plan_.target + rel, entries);
            for (const FolderEntry& found : entries) {
                InstallJournalWriter::Listed entry;
                entry.rel = rel + L"\\" + found.name;
                entry.folder = found.IsFolder();
                if (!entry.folder) {
                    entry.writeTime = found.writeTime;
                    entry.size = found.size;
                } else if (!found.link) {
                    folders.push_back(entry.rel);
                }
                old.push_back(entry);
            }
        }
        return journal_.Replaces(parts_[0].folder, old);
    }

    bool MoveIn() {
        if (!JournalBrings()) return false;
        if (plan_.replaceAll) {
            const Part& own = parts_[0];
            std::vector<std::wstring> old;
            for (const std::wstring& name : TopLevelEntries(plan_.target))
                if (!IsOwnFolder(plan_.target + name)) old.push_back(name);
            // The clean-up deletes the old game, counted as many files as the new one.
            progress_.SetTotal(old.size() + topLevel_.size() + (old.empty() ? 0 : deletes_ * files_list_.size()));
            if (!JournalReplaces(old)) return false;
            for (const std::wstring& name : old) {
                if (!Aside(own, name)) return false;
            }
            for (const std::wstring& name : topLevel_) {
                if (!MoveInto(own, name) && !(IsNameTaken(lastMoveError_) && MergeIn(own, name))) return false;
            }
            return true;
        }
        // A folder of the target's own part that the package brings whole (new, or holding nothing
        // the package does not replace) comes in with one move, its old self going aside with
        // another; every other file comes in on its own, one the target has going aside first.
        // What goes aside is deleted by the clean-up.
        const std::vector<FolderMove> folderMoves = PlanFolderMoves();
        uint64_t units = 0;
        for (const FolderMove& move : folderMoves) units += move.kind == 0 ? 1 : 2 + deletes_ * move.oldFiles;
        for (const std::wstring& rel : files_list_)
            if (!InMovedFolder(rel, false)) units += Exists(plan_.target + rel) ? 2 + deletes_ : 1;
        progress_.SetTotal(units);
        // The lines of the new folders that come in whole go to the disk at once, before the first
        // of them: a line whose move is not taken (a refusal, a kill) is passed over by an undo.
        journal_.Hold();
        for (const FolderMove& move : folderMoves)
            if (move.kind == 0) journal_.Move(parts_[0].staged, parts_[0].folder, folders_[move.index]);
        if (!journal_.Sync()) return false;
        for (size_t f = 0; f < folders_.size(); ++f) {
            const std::wstring& rel = folders_[f];
            if (IsLinkedFolder(rel) || InMovedFolder(rel, false)) continue;
            const std::wstring path = plan_.target + rel;
            const Part& part = PartOf(rel);
            const std::wstring in = rel.substr(part.rel.size());
            const FolderMove* whole = nullptr;
            for (const FolderMove& move : folderMoves)
                if (move.index == f) whole = &move;
            if (whole) {
                const Whole done = MoveFolderWhole(part, *whole);
                if (done == Whole::Failed) return false;
                if (done == Whole::Moved) continue;
                // Its files come in one by one as the others' do.
                movedFolders_.erase(Lower(rel));
                progress_.Grow(UnitsByFiles(rel));
            }
            const int kind = GetPathKind(path);
            if (kind == 2) continue;
            // A file where the archive has a folder goes aside as a replaced file does.
            if (kind == 1 && !Aside(part, in)) return false;
            if (!journal_.Folder(part.folder, in) || !CreateDirectoryW(path.c_str(), nullptr)) return false;
        }
        // The files one by one: the lines of a batch go to the disk at once, before its first move.
        std::vector<const std::wstring*> byFiles;
        for (const std::wstring& rel : files_list_)
            if (!InMovedFolder(rel, false)) byFiles.push_back(&rel);
        std::vector<bool> replaces;
        for (size_t first = 0; first < byFiles.size(); first += kJournalBatch) {
            const size_t end = std::min(byFiles.size(), first + kJournalBatch);
            journal_.Hold();
            replaces.assign(end - first, false);
            for (size_t b = first; b < end; ++b) {
                const Part& part = PartOf(*byFiles[b]);
                const std::wstring in = byFiles[b]->substr(part.rel.size());
                replaces[b - first] = Exists(plan_.target + *byFiles[b]);
                if (replaces[b - first]) journal_.Move(part.folder, part.aside, in);
                journal_.Move(part.staged, part.folder, in);
            }
            if (!journal_.Sync()) return false;
            for (size_t b = first; b < end; ++b) {
                const Part& part = PartOf(*byFiles[b]);
                const std::wstring in = byFiles[b]->substr(part.rel.size());
                // One that appeared since its line was written goes aside with a line of its own.
                if (Exists(plan_.target + *byFiles[b]) && !Aside(part, in, replaces[b - first])) return false;
                if (!MoveInto(part, in, true)) return false;
            }
        }
        return true;
    }

    // The package's rel meets an entry the game made at its place since the old one went aside
    // (a full package's top-level folder): its entries come in one by one, each with its line, a
    // file of the game's in the way going aside as a replaced one does.
    bool MergeIn(const Part& part, const std::wstring& rel) {
        const std::wstring staged = Folder(part.staged) + rel, target = Folder(part.folder) + rel;
        WriteLog(L"[update] %s was made again while the install ran: the package's entries go into it", target.c_str());
        const int kind = GetPathKind(target);
        if (kind == 0) return MoveInto(part, rel);
        if (GetPathKind(staged) == 2 && kind == 2 && !IsLinkToFolder(target)) {
            std::vector<FolderEntry> entries;
            if (!files_.List(staged, entries)) return false;
            for (const FolderEntry& entry : entries)
                if (!MergeIn(part, rel + L"\\" + entry.name)) return false;
            return true;
        }
        // The old copy, gone aside with its folder, holds the place the game's copy goes aside to:
        // both are replaced, and the old one goes first.
        const std::wstring old = Folder(part.aside) + rel;
        if (kind == 1 && GetPathKind(old) == 1 &&
            !MoveKeepingBoth(files_, old, target, {Folder(part.folder), &stagedNames_}))
            return false;
        return Aside(part, rel) && MoveInto(part, rel);
    }

    // A folder of the unpack that moves in whole: its index in folders_, what stands at its place
    // in the target (0 nothing, 1 a file, 2 a folder) and the files of the old folder.
    struct FolderMove {
        size_t index;
        int kind;
        uint64_t oldFiles;
    };

    enum class Whole {
        Moved,    // the folder is in, and nothing of the old one that the package does not bring is lost
        ByFiles,  // a rename was refused: nothing is changed, its files are to come in one by one
        Failed,
    };

    // Moves one planned folder in whole, what stands in its place going aside. A file written into
    // the old folder after it was listed goes over into the new one; a refused folder rename, or an
    // old folder that cannot be listed again, leaves the place as it was for the moves file by file.
    Whole MoveFolderWhole(const Part& part, const FolderMove& move) {
        const std::wstring& rel = folders_[move.index];
        const std::wstring target = Folder(part.folder), staged = Folder(part.staged), aside = Folder(part.aside);
        if (move.kind != 0 && !Aside(part, rel)) {
            // A file in the way is no folder to take apart.
            if (move.kind == 2 && IsPassingRefusal(lastMoveError_)) {
                WriteLog(L"[update] %s cannot be moved whole (%d); its files are moved one by one",
                         (target + rel).c_str(), static_cast<int>(lastMoveError_));
                return Whole::ByFiles;
            }
            return Whole::Failed;
        }
        if (!MoveInto(part, rel, move.kind == 0)) {
            // Refused for the moment, or its place taken again meanwhile (the game made its log
            // folder anew).
            if (!IsPassingRefusal(lastMoveError_) && !IsNameTaken(lastMoveError_)) return Whole::Failed;
            WriteLog(L"[update] %s cannot be moved in whole (%d); its files are moved one by one",
                     (staged + rel).c_str(), static_cast<int>(lastMoveError_));
            // What went aside comes back first, into what the game made there if it did.
            if (move.kind != 0 && !MoveKeepingBoth(files_, aside + rel, target + rel, {target, &stagedNames_}))
                return Whole::Failed;
            return Whole::ByFiles;
        }
        if (move.kind != 2) return Whole::Moved;
        switch (ReturnUnbrought(aside, target, rel, stagedNames_, files_)) {
            case Unbrought::Returned:
                return Whole::Moved;
            case Unbrought::Failed:
                return Whole::Failed;
            case Unbrought::Incomplete:
                break;
        }
        // The old folder cannot be listed whole again: the swap is taken back (with anything
        // written into the new folder meanwhile) and the folder's files come in one by one.
        if (!MoveRetrying(files_, target + rel, staged + rel) ||
            !MoveKeepingBoth(files_, aside + rel, target + rel, {target, &stagedNames_}) ||
            ReturnUnbrought(staged, target, rel, stagedNames_, files_) != Unbrought::Returned)
            return Whole::Failed;
        return Whole::ByFiles;
    }

    // The progress units of a folder's files moved one by one.
    uint64_t UnitsByFiles(const std::wstring& folder) const {
        const std::wstring prefix = folder + L"\\";
        uint64_t units = 0;
        for (const std::wstring& rel : files_list_)
            if (StartsWithNoCase(rel, prefix)) units += Exists(plan_.target + rel) ? 2 + deletes_ : 1;
        return units;
    }

    static std::wstring Lower(std::wstring text) {
        ToLowerW(text);
        return text;
    }

    // The outermost folders that can move in whole. Those of a linked part, or with a link in or
    // below them (the listing of the old folder refuses one), move file by file as before.
    std::vector<FolderMove> PlanFolderMoves() {
        std::vector<FolderMove> moves;
        movedFolders_.clear();
        for (size_t f = 0; f < folders_.size(); ++f) {
            const std::wstring& rel = folders_[f];
            if (InMovedFolder(rel, true) || &PartOf(rel) != &parts_[0] || IsLinkedFolder(rel)) continue;
            const std::wstring path = plan_.target + rel;
            // A file standing where the folder comes goes aside and is deleted with the old files.
            const int kind = GetPathKind(path);
            FolderMove move{f, kind, kind == 1 ? 1u : 0u};
            if (move.kind == 2 && !HoldsOnlyWhatThePackageReplaces(rel, move.oldFiles)) continue;
            movedFolders_.insert(Lower(rel));
            moves.push_back(move);
        }
        return moves;
    }

    // Every file and folder in the target's folder rel is one the package brings; counts its files.
    bool HoldsOnlyWhatThePackageReplaces(const std::wstring& rel, uint64_t& files) const {
        std::vector<FolderEntry> entries;
        // A listing that ended early (a network share) leaves the folder to the moves file by file.
        if (!files_.List(plan_.target + rel, entries)) return false;
        for (const FolderEntry& entry : entries) {
            const std::wstring inner = rel + L"\\" + entry.name;
            if (entry.link || stagedNames_.count(Lower(inner)) == 0) return false;
            if (!entry.IsFolder()) {
                ++files;
            } else if (!HoldsOnlyWhatThePackageReplaces(inner, files)) {
                return false;
            }
        }
        return true;
    }

    // rel lies below a folder that moves in whole, or (withSelf) is one.
    bool InMovedFolder(const std::wstring& rel, bool withSelf) const {
        if (movedFolders_.empty()) return false;
        std::wstring lower = Lower(rel);
        for (bool self = true;; self = false) {
            if ((withSelf || !self) && movedFolders_.count(lower)) return true;
            const size_t slash = lower.find_last_of(L'\\');
            if (slash == std::wstring::npos) return false;
            lower.resize(slash);
        }
    }

    // False when a staging folder stays (a file in it held open): the journal stays with it.
    bool RemoveStaging(const std::function<void()>& eachFile = nullptr) {
        journal_.Close();
        const std::wstring path = MovesJournalPath(plan_.work);
        InstallJournal written;
        ReadInstallJournal(path, plan_.work, plan_.target, written);
        return RemoveInstallStaging(written, path, plan_.work, files_, eachFile);
    }

    const StagedInstallPlan& plan_;
    InstallFiles& files_;
    const std::vector<ZipEntry> entries_;
    const uint64_t freeBefore_;  // on the drive of the unpack, before it
    StagingRoom* room_;
    InstallJournalWriter journal_;
    MoveProgress progress_;
    const uint64_t deletes_;  // progress units of a file the clean-up deletes: none when it comes later
    int unpack_ = -1;
    std::vector<Part> parts_;  // the target's own first
    std::vector<std::wstring> folders_, files_list_;  // of the unpack: folders parents first, files
    std::vector<std::wstring> topLevel_;              // of the unpack, for a whole-folder swap
    std::set<std::wstring> stagedNames_;              // of the unpack, lower case
    std::set<std::wstring> movedFolders_;             // lower case: the folders that move in whole
    unsigned long lastMoveError_ = 0;                 // of the last move that failed; 0 for no rename
    UnpackRecord record_;                             // what the unpack wrote
    std::set<std::wstring> unflushed_;                // lower case: staged files the unpack did not flush
};

}  // namespace

std::wstring MovesJournalPath(const std::wstring& work) { return work + L"moves.txt"; }

namespace {

// A journal that does not hold together undoes and deletes nothing: it goes aside under a name no
// start reads, and the staging folders it names stay as they are, for the player or support to
// look into; the update goes on without them. A staging folder inside the update's own folder,
// which a later run deletes whole, keeps the journal in place instead (the install is then refused
// until it is looked into): it stands there only where no staging folder could be made beside the
// game.
InterruptedMoves SetDamagedJournalAside(const InstallJournal& journal, const std::wstring& path,
                                        const std::wstring& work, const std::wstring& target) {
    std::wstring staging;
    bool inWork = false;
    for (const std::wstring& folder : journal.staging) {
        if (GetPathKind(folder) == 0) continue;
        staging += (staging.empty() ? L"" : L", ") + folder;
        inWork = inWork || StartsWithNoCase(folder, work);
    }
    if (inWork) {
        WriteLog(L"[update] the journal %s does not hold together and names a staging folder inside %s: nothing is "
                 L"undone or deleted, and no install runs until it is looked into",
                 path.c_str(), work.c_str());
        return InterruptedMoves::Failed;
    }
    std::wstring aside = work + L"moves.damaged.txt";
    if (Exists(aside)) aside = FreeNameBeside(aside);
    if (!MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
        WriteLog(L"[update] cannot set the journal %s aside: %d", path.c_str(), static_cast<int>(GetLastError()));
        return InterruptedMoves::Failed;
    }
    WriteLog(L"[update] the journal %s does not hold together: nothing of its moves is undone or deleted; %s stays "
             L"as it is, the staging folders beside it stay (%s), and the journal is kept as %s",
             path.c_str(), target.c_str(), staging.empty() ? L"none left" : staging.c_str(), aside.c_str());
    return InterruptedMoves::Damaged;
}

}  // namespace

InterruptedMoves RecoverInterruptedMoves(const std::wstring& work, const std::wstring& target, InstallFiles& files) {
    const std::wstring path = MovesJournalPath(work);
    if (work.empty() || target.empty() || !PathIsExistingFile(path)) return InterruptedMoves::None;
    InstallJournal journal;
    ReadInstallJournal(path, work, target, journal);
    if (!journal.damaged.empty()) return SetDamagedJournalAside(journal, path, work, target);
    const bool undone = journal.done || UndoInstallJournal(journal, files);
    // A staging folder that stays (a file in it held open) keeps the journal: the next start tries again.
    if (!undone || !RemoveInstallStaging(journal, path, work, files)) return InterruptedMoves::Failed;
    // A run ended between making a staging folder and its line left it empty.
    RemoveUnnamedStagingFolder(journal);
    return journal.done ? InterruptedMoves::Completed : InterruptedMoves::Undone;
}

bool FinishLateCleanUp(const std::wstring& work, const std::wstring& target, InstallFiles& files,
                       const std::function<bool()>& stopped) {
    const std::wstring path = MovesJournalPath(work);
    if (work.empty() || target.empty() || !PathIsExistingFile(path)) return true;
    InstallJournal journal;
    ReadInstallJournal(path, work, target, journal);
    // Moves not all done are the next start's to undo.
    if (!journal.done || !journal.damaged.empty()) return false;
    return RemoveInstallStaging(journal, path, work, files, nullptr, stopped);
}

uint64_t StagingRoomFor(const std::vector<ZipEntry>& entries, uint64_t clusterBytes) {
    const uint64_t cluster = clusterBytes > 0 ? clusterBytes : kDefaultCluster;
    std::map<std::wstring, uint64_t> files;  // a name given twice is one file: the later entry's
    std::set<std::wstring> folders;
    for (const ZipEntry& entry : entries) {
        std::wstring name = FoldedName(entry.name);
        const bool folder = entry.folder || name.empty() || name.back() == L'\\';
        while (!name.empty() && name.back() == L'\\') name.pop_back();
        if (name.empty()) continue;
        if (folder) {
            folders.insert(name);
        } else {
            files[name] = entry.size;
        }
        // Every folder a name implies is made too, named in the archive or not.
        for (size_t slash = name.find(L'\\'); slash != std::wstring::npos; slash = name.find(L'\\', slash + 1))
            folders.insert(name.substr(0, slash));
    }
    // Each file takes whole clusters, and each folder at least one: thousands of small files need
    // far more than the sum of their sizes.
    uint64_t need = kRoomMargin + folders.size() * cluster;
    for (const auto& file : files) need += (file.second + cluster - 1) / cluster * cluster;
    return need;
}

bool StagingRoomNeeded(const std::wstring& archive, uint64_t clusterBytes, uint64_t& bytes) {
    std::vector<ZipEntry> entries;
    if (!ListZipEntries(archive, entries)) return false;
    bytes = StagingRoomFor(entries, clusterBytes);
    return true;
}

int StagedInstall(const StagedInstallPlan& plan, InstallFiles& files, StagingRoom* room) {
    if (RecoverInterruptedMoves(plan.work, plan.target, files) == InterruptedMoves::Failed)
        return StagedInstallCode::kUndoFailed;
    // What a run before the journal began may have left in the temporary folder.
    DeleteUpdateFolder(plan.work + L"staged\\");
    DeleteUpdateFolder(plan.work + L"replaced\\");

    // The room for the unpacked archive is checked before a byte is written; an archive whose
    // directory cannot be read is left to the unpacker, which fails with its own code.
    std::vector<ZipEntry> entries;
    uint64_t free = 0;
    if (ListZipEntries(plan.archive, entries)) {
        const uint64_t need = StagingRoomFor(entries, files.ClusterBytes(plan.work));
        free = files.FreeBytes(plan.work);
        if (free < need) {
            WriteLog(L"[update] not enough room for %s: %llu bytes needed, %llu free", plan.archive.c_str(),
                     static_cast<unsigned long long>(need), static_cast<unsigned long long>(free));
            if (room) *room = {plan.work, need};
            return StagedInstallCode::kNoRoom;
        }
    } else {
        entries.clear();
    }
    CreateDirectoryTree(plan.work);  // the journal's place
    StagedRun run(plan, files, std::move(entries), free, room);
    return run.Run();
}

}  // namespace GAMELAUNCHER
