#pragma once
// Putting a file or folder back where something of the same name may stand again (the game wrote
// its log anew while the old one was aside): two copies of a file the package does not bring are
// never a reason to fail.
#include <cstdint>
#include <set>
#include <string>

#include "install_files.h"

namespace GAMELAUNCHER {

// The names below a folder that the package brings: lower case, relative to root (which ends with
// a backslash).
struct BroughtNames {
    std::wstring root;
    const std::set<std::wstring>* names = nullptr;
    bool Has(const std::wstring& path) const;
};

// Moves from to to. Where to is taken, two folders are merged entry by entry; of two files the
// newer (last write time; the one at the name on a tie) keeps the name and the other is kept
// beside it as "name (2).ext" (or the next number free), with a log line. At a name the package
// brings, the file at the name (the game wrote it again while the old one was aside) stays and
// from is deleted: the package replaces that name, and its old copy goes as a replaced file goes.
// False when a move failed (after its tries); the moves before it are done, and the call may run
// again.
bool MoveKeepingBoth(InstallFiles& files, const std::wstring& from, const std::wstring& to,
                     const BroughtNames& brought = {});

// The first free name beside path of the form "name (N).ext", N from 2, no longer than limit
// characters: a name near the limit gives up the end of its stem for the number (a copy that
// cannot be made would fail every later recovery).
std::wstring FreeNameBeside(const std::wstring& path, size_t limit = SIZE_MAX);

}  // namespace GAMELAUNCHER
