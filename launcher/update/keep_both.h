#pragma once
// Putting a file or folder back where something of the same name may stand again (the game wrote
// its log anew while the old one was aside): two copies of a file the package does not bring are
// never a reason to fail.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "install_files.h"

namespace GAMELAUNCHER {

// What tells one file from another that later took its name: its size and last write time. A
// rename keeps both; a program that rewrites the file, or writes a new one at its name, changes
// the time. (The file ID would miss a rewrite in place, which keeps it.)
struct FileIdentity {
    uint64_t writeTime = 0;  // FILETIME units
    uint64_t size = 0;
    bool operator==(const FileIdentity& other) const { return writeTime == other.writeTime && size == other.size; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file at path; false when there is no file there (or a folder).
bool IdentityOf(const std::wstring& path, FileIdentity& identity);

// The names below a folder that the package brings: lower case, relative to root (which ends with
// a backslash).
struct BroughtNames {
    std::wstring root;
    const std::set<std::wstring>* names = nullptr;
    // Of an undo: the identity each of the package's files had when it moved in, by the same names.
    const std::map<std::wstring, FileIdentity>* identities = nullptr;
    bool Has(const std::wstring& path) const;
    // path is a file of the package as it moved in: unchanged since (its identity as recorded).
    bool IsThePackagesCopy(const std::wstring& path) const;
};

// Of two files that meet at a name, which keeps it: the newer; the one at the name, whatever its
// time (another program's, which an undo leaves where it wrote it); or the one that comes (another
// program's, which an undo takes out of a folder of the package and puts back in the game).
enum class AtTheName { Newer, Stays, Arrives };

// Moves from to to. Where to is taken, two folders are merged entry by entry; of two files the
// newer (last write time; the one at the name on a tie), or the one atTheName says, keeps the name
// and the other is kept beside it as "name (2).ext" (or the next number free), with a log line. At
// a name the package brings, the file at the name (the game wrote it again while the old one was
// aside) stays and from is deleted: the package replaces that name, and its old copy goes as a
// replaced file goes; but where the file at the name is the package's own copy as it moved in (an
// undo whose move-in line was lost), that copy goes and from takes its place. Where a file holds a
// name on to's path (a file of the package where from's folder stood), from is kept beside that
// file's name instead ("name (2)\rest"), with a log line. False when a move failed (after its
// tries); the moves before it are done, and the call may run again.
bool MoveKeepingBoth(InstallFiles& files, const std::wstring& from, const std::wstring& to,
                     const BroughtNames& brought = {}, AtTheName atTheName = AtTheName::Newer);

// The first free name beside path of the form "name (N).ext", N from 2 (for a folder "name (N)",
// its whole name kept before the number), no longer than limit characters: a name near the limit
// gives up the end of its stem for the number (a copy that cannot be made would fail every later
// recovery).
std::wstring FreeNameBeside(const std::wstring& path, size_t limit = SIZE_MAX, bool folder = false);

}  // namespace GAMELAUNCHER
