#pragma once
// The journal of a staged install's moves (staged_install.h): one line per step, written before the
// step is taken, so that the next start can take back the moves of a run that ended among them.
//
//   T <folder>       a folder that files go into: the target, or a linked folder in it
//   N <folder>       a staging folder is about to be made: a run that ended before its S line
//                    (last in the journal) leaves it empty, and only this one is removed then
//   S <folder>       a staging folder of the run, emptied and removed at the run's end
//   P <s> <t> <r>    staging folder s serves folder t: r is "n" for the new files waiting there,
//                    "a" for what goes aside out of t (written with its S line)
//   M <a> <b> <rel>  folder a's rel is moved to folder b's rel (a, b: the folders in the order of
//                    their T and S lines, from 0)
//   F <a> <rel>      folder a's rel is created
//   L <a> <rel>      folder a's rel (a folder; of an older journal, also a file) is one the install
//                    brings: written before the moves, so that an undo and the clean-up take only
//                    what the install put there
//   B <a> <t> <n> <rel>  folder a's rel is a file the install brings, with its identity as it waits
//                    to move in: its last write time t (FILETIME units) and its size n. An undo takes
//                    back only a file that still has it: one another program rewrote, or wrote anew
//                    at the name, after it moved in stays where it is (keep_both.h)
//   C <a> <n>        closes folder a's L and B lines, n of them, in the same write: a list without it
//                    (cut by a power cut or a full drive) is not trusted, and no move follows one
//   G <a> <t> <n> <rel>  of a full package, before its moves: folder a's rel is of the old game the
//                    package replaces, listed with its last write time t (FILETIME units) and its
//                    size n (a folder: 0 0)
//   E                every move is done
//
// Each line is on the disk before the step it names (a batch of lines before the batch's first
// step); a write that comes out short ends the journal there: no line follows it. The clean-up
// deletes from a staging folder of what went aside only the install's own entries: what the package
// replaces, and of a finished full package the old game as listed (a file unchanged since: its time
// and size as listed); anything else goes back to the folder it serves, two copies of a name both
// kept (keep_both.h). A staging folder of what went aside, in an undone journal, goes back whole.
// From a staging folder of the new files only what a move line shows came from the game (an undo
// took it back with a folder moved in whole) and is not the package's goes back; the rest is the
// unpack's and is deleted. A journal without a move line moved nothing: its new files' staging
// folders are deleted whole.
//
// A journal is read only when it holds together as written: each folder declared once, every
// line naming folders of the kind it takes (a move between a folder and a staging folder that
// serves it in that role; L, B, C, F and G lines a folder that files go into), every staging
// folder with its role once the moves began, and a whole list (its C line) before any move. One
// damaged in its middle (a line doubled or dropped shifts the folders' indices) could name the
// player's files as the install's: it is neither undone nor cleaned up, and says so.
//
// Journals written before the staging folders had their own lines hold paths relative to the
// temporary folder W and the target, and are still read:
//   R <rel>  target rel -> W\replaced\rel;  A <rel>  W\staged\rel -> target rel;  D <rel>  target
//   folder rel created.
// Journals written before the L lines had their C line hold whole lists where a move line follows
// them (their one write came before the first move); without one, nothing moved.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "install_files.h"
#include "keep_both.h"

namespace GAMELAUNCHER {

class InstallJournalWriter {
public:
    // Starts a new journal at path (an older one there is replaced); files flushes its lines.
    InstallJournalWriter(const std::wstring& path, InstallFiles& files);
    ~InstallJournalWriter();
    InstallJournalWriter(const InstallJournalWriter&) = delete;
    InstallJournalWriter& operator=(const InstallJournalWriter&) = delete;

    bool ok() const { return file_ != nullptr && !cut_; }
    // Declares a folder (given with a trailing backslash); its index, or -1 when the line could
    // not be written.
    int Target(const std::wstring& folder);
    // Before a staging folder is made (N line).
    bool Making(const std::wstring& folder);
    // A staging folder serving folder serves: its new files (role 'n') or what goes aside ('a').
    int Staging(const std::wstring& folder, char role, int serves);
    bool Move(int from, int to, const std::wstring& rel);
    bool Folder(int in, const std::wstring& rel);
    // The files and folders the install brings into folder in (L and B lines and their C line), in
    // one write; a file with its identity in identities (by lower-case rel) gets a B line.
    bool Brings(int in, const std::vector<std::wstring>& rels,
                const std::map<std::wstring, FileIdentity>& identities = {});
    // One entry of the old game a full package replaces, as listed before its moves.
    struct Listed {
        std::wstring rel;
        uint64_t writeTime = 0;
        uint64_t size = 0;
        bool folder = false;
    };
    // The old game in folder in, in one write.
    bool Replaces(int in, const std::vector<Listed>& old);
    bool Done();
    // Lines written after Hold wait until Sync writes them at once and flushes them.
    void Hold() { holding_ = true; }
    bool Sync();
    void Close();
    // The folder of an index, with its trailing backslash.
    const std::wstring& FolderAt(int index) const { return folders_[static_cast<size_t>(index)]; }
    const std::vector<std::wstring>& StagingFolders() const { return staging_; }

private:
    int Declare(char kind, const std::wstring& folder);
    bool Write(const std::string& line);

    void* file_ = nullptr;
    bool cut_ = false;  // a write came out short: nothing more is written after its part
    std::wstring path_;
    InstallFiles& files_;
    bool holding_ = false;
    std::string held_;
    std::vector<std::wstring> folders_;
    std::vector<std::wstring> staging_;
};

// A journal read back.
struct InstallJournal {
    struct Step {
        char kind;  // 'M' or 'F'
        int from, to;
        std::wstring rel;
    };
    std::vector<std::wstring> folders;  // by index, trailing backslash
    std::vector<std::wstring> staging;  // the staging folders among them
    std::vector<Step> steps;
    // By folder index: what the install brings there (L lines, and the folders they lie in), in
    // lower case; only a whole list (its C line, or an older journal's list that a move followed).
    std::map<int, std::set<std::wstring>> brought;
    // By folder index: the identity of each file the install brings there (B lines), by lower-case
    // rel; trusted as the list is.
    std::map<int, std::map<std::wstring, FileIdentity>> identities;
    // By staging folder index: its role ('n' or 'a') and the folder it serves (P lines).
    struct Role {
        char role;
        int serves;
    };
    std::map<int, Role> roles;
    // Of a full package: by folder index, the old game as listed (G lines) by lower-case path.
    std::map<int, std::map<std::wstring, InstallJournalWriter::Listed>> replaced;
    // It has a move line (M, F, or an older journal's R, A, D): without one the staging folders
    // hold only the unpack's.
    bool movesBegan = false;
    bool done = false;  // its last line is "E"
    // Why it does not hold together (empty when it does): nothing it names is undone or deleted.
    std::wstring damaged;
    // Its last line is an N line: the folder it names, made (or not yet) and still empty.
    std::wstring making;
    bool IsStaging(int index) const;
    // The step moved a file of the package in (from its new files' staging into the folder it
    // serves).
    bool IsMoveIn(const Step& step) const;
};

// The journal at path; a cut last line (the process ended within the write) is dropped. work and
// target place the lines of an older journal. False when there is no journal to read.
bool ReadInstallJournal(const std::wstring& path, const std::wstring& work, const std::wstring& target,
                        InstallJournal& journal);

// Takes the moves back, last first: each name's steps in the reverse order they were taken (an
// aside line written after the batch line of the move-in it made way for is read before that
// line); every step looks at what is there, so an undo that was itself cut short can run again. A
// folder moved in whole goes back whole, and then what it holds that the install did not bring
// (the journal's L lines: a save, a screenshot written since) returns to the same place in the
// target. What went aside returns to its place also when that is taken again (the game made its
// log folder anew, a writer took the name between the undo's look and its move): merged, both
// copies of a file kept. A file of the package that another program rewrote or replaced after it
// moved in (its identity changed) stays at its name, and what it replaced comes back beside it.
// False when a step could not be taken, or the journal is damaged; nothing is lost then, the
// journal and the staging stay for the next try.
bool UndoInstallJournal(const InstallJournal& journal, InstallFiles& files);

// What to return from a folder that held a folder moved whole: the entries below from + rel that
// are not in brought (lower-case paths relative to from and to), or, given their identities, are
// files that another program changed since, outermost only, listed before anything moves.
enum class Unbrought {
    Returned,    // each went to the same place below to, both copies kept on a clash (none: nothing to do)
    Incomplete,  // a listing failed or ended early: nothing was moved
    Failed,      // a move failed (after its tries); those before it are done
};
Unbrought ReturnUnbrought(const std::wstring& from, const std::wstring& to, const std::wstring& rel,
                          const std::set<std::wstring>& brought, InstallFiles& files,
                          const std::map<std::wstring, FileIdentity>* identities = nullptr);

// Empties and removes the journal's staging folders (only the install's own entries are deleted,
// the rest goes back: see above), then the journal at path, once no staging folder is left. A
// folder of an older journal, without its P line, or of a journal that ended before the moves
// began, is deleted whole. Only a folder of the form the install names its staging folders, or one
// inside work, is touched. eachFile, when set, is called after each file deleted; stopped, when
// set, is asked before each entry, and a yes ends the clean-up there. False when a staging folder
// stays (a file held open, a stop, a damaged journal): the journal stays with it for the next
// start.
bool RemoveInstallStaging(const InstallJournal& journal, const std::wstring& path, const std::wstring& work,
                          InstallFiles& files, const std::function<void()>& eachFile = nullptr,
                          const std::function<bool()>& stopped = nullptr);

// Removes the staging folder a run ended between making it and its S line left, when it is empty;
// none other: an empty folder of that name's form may be the player's.
void RemoveUnnamedStagingFolder(const InstallJournal& journal);

// Whether name is of the form of a staging folder's name ("~" and at most two digits).
bool IsStagingFolderName(const std::wstring& name);

}  // namespace GAMELAUNCHER
