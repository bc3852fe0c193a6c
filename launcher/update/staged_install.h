#pragma once
// Putting an archive's files into a folder so that a failure never leaves it half old, half new.
// The archive is unpacked whole into a staging folder inside the update's temporary folder (beside
// the target, so on the same drive), after checking that the drive has the room; only when every
// entry unpacked (and its CRC matched) are the files moved in. Each move is renames only: a file
// being replaced goes aside into the temporary folder first. Every step of the moves is written to
// a journal in the temporary folder before it is taken, so the moves of a run that was killed are
// undone by the next start, and a move that fails is undone at once.
//
// Layout in the temporary folder W: W\staged\ (the unpacked archive), W\replaced\ (what the moves
// took out of the target), W\moves.txt (the journal; its last line is "E" once every move is done).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace GAMELAUNCHER {

// The file operations of a staged install, so that tests can make any of them fail.
class InstallFiles {
public:
    virtual ~InstallFiles() = default;
    // Unpacks archive into folder with unpack (the caller's unpacker); 0 or its code.
    virtual int Unpack(const std::wstring& archive, const std::wstring& folder,
                       const std::function<int(const std::wstring&, const std::wstring&)>& unpack) {
        // The staging folder is ours alone: what the unpacker leaves there on failure goes with it.
        return unpack(archive, folder);
    }
    // Renames a file or a folder on the same volume; never replaces an existing one.
    virtual bool Move(const std::wstring& from, const std::wstring& to);
    // Bytes free to the caller on the folder's volume; 0 when that cannot be read.
    virtual uint64_t FreeBytes(const std::wstring& folder);
};

std::shared_ptr<InstallFiles> RealInstallFiles();

// Result codes of a staged install besides the unpacker's own (0 success, the unpacker's codes).
namespace StagedInstallCode {
constexpr int kNoRoom = -201;             // the drive lacks the room the unpacked archive needs
constexpr int kVersionNotWritten = -202;  // ver.ini could not be prepared with the new version
constexpr int kMoveFailed = -203;         // a file could not be moved in (held open, read-only); undone
constexpr int kUndoFailed = -204;         // the moves of an earlier run could not be undone
}  // namespace StagedInstallCode

using Unpacker = std::function<int(const std::wstring& archive, const std::wstring& folder)>;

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
};

// Installs the plan's archive; 0 on success, else an unpacker's code or one of StagedInstallCode.
// On any failure the target is as it was. A journal of an earlier interrupted run found in the
// temporary folder is undone first.
int StagedInstall(const StagedInstallPlan& plan, InstallFiles& files);

enum class InterruptedMoves {
    None,       // no journal: no moves were interrupted
    Completed,  // every move had been done; only the clean-up was missing (now done)
    Undone,     // the moves were undone: the target is as it was before them
    Failed,     // the moves could not be undone (a file held open); the journal stays
};

// What the next start does with the moves of a run that ended among them.
InterruptedMoves RecoverInterruptedMoves(const std::wstring& work, const std::wstring& target, InstallFiles& files);

// The journal's path in the temporary folder.
std::wstring MovesJournalPath(const std::wstring& work);

}  // namespace GAMELAUNCHER
