#pragma once
// The journal of a staged install's moves (staged_install.h): one line per step, written before the
// step is taken, so that the next start can take back the moves of a run that ended among them.
//
//   T <folder>       a folder that files go into: the target, or a linked folder in it
//   S <folder>       a staging folder of the run, removed with everything in it at the run's end
//   M <a> <b> <rel>  folder a's rel is moved to folder b's rel (a, b: the folders in the order of
//                    their T and S lines, from 0)
//   F <a> <rel>      folder a's rel is created
//   L <a> <rel>      folder a's rel (a file or a folder) is one the install brings, below a folder
//                    it moves in whole: written before the moves, so that an undo takes back only
//                    what the install put there
//   E                every move is done
//
// Journals written before the staging folders had their own lines hold paths relative to the
// temporary folder W and the target, and are still read:
//   R <rel>  target rel -> W\replaced\rel;  A <rel>  W\staged\rel -> target rel;  D <rel>  target
//   folder rel created.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "install_files.h"

namespace GAMELAUNCHER {

class InstallJournalWriter {
public:
    // Starts a new journal at path (an older one there is replaced).
    explicit InstallJournalWriter(const std::wstring& path);
    ~InstallJournalWriter();
    InstallJournalWriter(const InstallJournalWriter&) = delete;
    InstallJournalWriter& operator=(const InstallJournalWriter&) = delete;

    bool ok() const { return file_ != nullptr; }
    // Declares a folder (given with a trailing backslash); its index, or -1 when the line could
    // not be written.
    int Target(const std::wstring& folder);
    int Staging(const std::wstring& folder);
    bool Move(int from, int to, const std::wstring& rel);
    bool Folder(int in, const std::wstring& rel);
    // The files and folders the install brings into folder in (L lines), in one write.
    bool Brings(int in, const std::vector<std::wstring>& rels);
    bool Done();
    void Close();
    // The folder of an index, with its trailing backslash.
    const std::wstring& FolderAt(int index) const { return folders_[static_cast<size_t>(index)]; }
    const std::vector<std::wstring>& StagingFolders() const { return staging_; }

private:
    int Declare(char kind, const std::wstring& folder);
    bool Write(const std::string& line);

    void* file_ = nullptr;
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
    // By folder index: what the install brings there (L lines), in lower case.
    std::map<int, std::set<std::wstring>> brought;
    bool done = false;  // its last line is "E"
};

// The journal at path; a cut last line (the process ended within the write) is dropped. work and
// target place the lines of an older journal. False when there is no journal to read.
bool ReadInstallJournal(const std::wstring& path, const std::wstring& work, const std::wstring& target,
                        InstallJournal& journal);

// Takes the moves back, last first; every step looks at what is there, so an undo that was itself
// cut short can run again. A folder moved in whole goes back whole, and then what it holds that the
// install did not bring (the journal's L lines: a save, a screenshot written since) returns to the
// same place in the target. False when a step could not be taken; nothing is lost then, the journal
// and the staging stay for the next try.
bool UndoInstallJournal(const InstallJournal& journal, InstallFiles& files);

// What to return from a folder that held a folder moved whole: the entries below from + rel that
// are not in brought (lower-case paths relative to from and to), outermost only, listed before
// anything moves.
enum class Unbrought {
    Returned,    // each went to the same place below to (none: nothing to do)
    Incomplete,  // a listing failed or ended early: nothing was moved
    Failed,      // a move failed (after its tries); those before it are done
};
Unbrought ReturnUnbrought(const std::wstring& from, const std::wstring& to, const std::wstring& rel,
                          const std::set<std::wstring>& brought, InstallFiles& files);

// Removes the journal's staging folders with everything in them, then the journal at path. Only a
// folder of the form the install names its staging folders, or one inside work, is removed.
// eachFile, when set, is called after each file deleted.
void RemoveInstallStaging(const InstallJournal& journal, const std::wstring& path, const std::wstring& work,
                          const std::function<void()>& eachFile = nullptr);

// Whether name is of the form of a staging folder's name ("~" and at most two digits).
bool IsStagingFolderName(const std::wstring& name);

}  // namespace GAMELAUNCHER
