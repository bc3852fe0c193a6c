#pragma once
// Putting an archive's files into a folder so that a failure never leaves it half old, half new.
// The archive is unpacked whole into a staging folder on the target's drive, after checking that
// the drive has the room and that every path of the archive fits the system's limit; only when
// every entry unpacked (and its CRC matched) are the files moved in. Each move is renames only: a
// file being replaced goes aside first. Every step of the moves is written to a journal in the
// update's temporary folder before it is taken, so the moves of a run that was killed are undone
// by the next start, and a move that fails is undone at once.
//
// Where the files wait: the unpacked archive and what the moves take out of the target lie in two
// folders beside the target ("~" and up to two digits, named in the journal), whose names are no
// longer than the target's own, so no path in them is longer than the game's. A linked folder in
// the target (a junction to another drive), or a target that is itself a link or mount point, gets
// its part staged inside it, on its own volume: a rename cannot cross volumes. W\moves.txt is the
// journal (install_journal.h); its last line is "E" once every move is done.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/zip_unpacker.h"
#include "install_files.h"

namespace GAMELAUNCHER {

// Result codes of a staged install besides the unpacker's own (0 success, the unpacker's codes).
namespace StagedInstallCode {
constexpr int kNoRoom = -201;             // the drive lacks the room the unpacked archive needs
constexpr int kVersionNotWritten = -202;  // ver.ini could not be prepared with the new version
constexpr int kMoveFailed = -203;         // a file could not be moved in (held open, read-only); undone
constexpr int kUndoFailed = -204;         // the moves of an earlier run could not be undone
constexpr int kPathTooLong = -205;        // an entry's path exceeds what the system takes; nothing written
constexpr int kFolderInTheWay = -206;     // a folder with files in it stands where the archive has a file
constexpr int kIncomplete = -207;         // the unpacked files are not all the archive's; nothing moved
}  // namespace StagedInstallCode

struct StagedInstallPlan {
    std::wstring archive;
    Unpacker unpack;  // unpacks the archive into a folder: 0 or its code
    std::wstring target;  // the folder the files go into, with a trailing backslash
    std::wstring work;    // the update's temporary folder on the target's drive, trailing backslash
    // The archive replaces everything in the target (the full package); else it adds and
    // replaces files only.
    bool replaceAll = false;
    // ver.ini of the target is written with the files: its "version" and "ver_code" keys (an empty
    // text leaves a key as it is). Without writeVersion ver.ini is left alone.
    bool writeVersion = false;
    std::wstring version;
    std::wstring verCode;
    // Progress of the moves and of the clean-up after them, on the caller's thread: units done of
    // all (a unit is a file moved in or aside, or one deleted); done never goes back and reaches
    // total at the end.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // The install ends once the journal's last line is on the disk: the clean-up of what went aside
    // (the replaced copies deleted one by one, most of an install of many small files) is left to
    // the caller's FinishLateCleanUp, after its result, or to the next start's recovery. Without
    // it the install cleans up before it returns.
    bool lateCleanUp = false;
};

// Of an install that ended with kNoRoom: a folder on the drive that lacked the room, and the bytes
// the install needs free there in all.
struct StagingRoom {
    std::wstring folder;
    uint64_t needed = 0;
};

// Installs the plan's archive; 0 on success, else an unpacker's code or one of StagedInstallCode.
// On any failure the target is as it was. A journal of an earlier interrupted run found in the
// temporary folder is undone first. On kNoRoom, room (when given) says where and how much.
int StagedInstall(const StagedInstallPlan& plan, InstallFiles& files, StagingRoom* room = nullptr);

// The room on a drive with clusters of clusterBytes (0: unknown, taken for 4 KiB) that unpacking
// these entries needs: each file rounded up to whole clusters, a cluster for each folder (named or
// implied by a file's name) and a margin.
uint64_t StagingRoomFor(const std::vector<ZipEntry>& entries, uint64_t clusterBytes);
// The same for the entries of archive; false when its directory cannot be read.
bool StagingRoomNeeded(const std::wstring& archive, uint64_t clusterBytes, uint64_t& bytes);

enum class InterruptedMoves {
    None,       // no journal: no moves were interrupted
    Completed,  // every move had been done; only the clean-up was missing (now done)
    Undone,     // the moves were undone: the target is as it was before them
    Failed,     // the moves could not be undone (a file held open); the journal stays
    // The journal does not hold together (a line doubled or dropped in its middle): nothing was
    // undone or deleted, the staging folders stay where they are, and the journal went aside
    // (moves.damaged.txt); the target may hold part of the new files, which a new install
    // completes.
    Damaged,
};

// What the next start does with the moves of a run that ended among them.
InterruptedMoves RecoverInterruptedMoves(const std::wstring& work, const std::wstring& target, InstallFiles& files);

// The clean-up an install with lateCleanUp left: done only for a journal whose moves all ended,
// as the next start's recovery would do it; stopped, asked between two entries, ends it there, and
// the next start finishes it. True when nothing of the install is left (no journal in work).
bool FinishLateCleanUp(const std::wstring& work, const std::wstring& target, InstallFiles& files,
                       const std::function<bool()>& stopped);

// The journal's path in the temporary folder.
std::wstring MovesJournalPath(const std::wstring& work);

}  // namespace GAMELAUNCHER
