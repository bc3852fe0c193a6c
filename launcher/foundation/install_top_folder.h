#pragma once
// The folder directly below a drive root that an automatic install of the game gets: the game's
// folder name ("qvgame_" and the instance id), known in advance. Another account of the PC may have
// made it first, to own it or to be let change what is put in it, and then replace the game's
// program that the launcher starts as the player: such a folder is passed over for the next name
// (name_2, name_3 ...), and the free one taken is made at once with rights of its own, so that
// nobody else takes it in the meantime.
#include <functional>
#include <string>
#include <vector>

#include "foundation/folder_rights_check.h"

// True when |top| is the folder of that name, or of that name and "_<number>", directly below a
// drive root ("D:\qvgame_s1", "D:\qvgame_s1_2"); case is ignored.
bool IsInstallTopFolderName(const std::wstring& top, const std::wstring& name);

struct InstallTopChoice {
    std::wstring folder;  // the folder to use, without a trailing "\"; empty when none is usable
    // Each folder passed over, with why ("D:\qvgame_s1 (owned by S-1-5-21-...)").
    std::vector<std::wstring> refused;
};

// Keeps |top| (IsInstallTopFolderName of the name) when it is free, and makes it then, or when its
// rights keep it the player's (check); otherwise the next of the numbered names that is so, up to
// name_99. A free folder that cannot be made is kept as it is: the install that needs it says so.
InstallTopChoice ClaimInstallTopFolder(const std::wstring& top, const std::wstring& name,
                                       const std::function<FolderRightsVerdict(const std::wstring&)>& check =
                                           CheckFolderRights);
