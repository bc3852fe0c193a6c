#pragma once
// Whether a folder that exists already may hold what the launcher then starts as the player. The
// name of the game's top folder is known in advance (the instance id ships with the game), and any
// signed-in account of the PC may make a folder below a drive root: made by another account, it can
// be that account's, or let it change what is put in it and replace the game's program.
#include <windows.h>

#include <string>

struct FolderRightsVerdict {
    bool accepted = false;
    // Why it was refused: "owned by S-1-5-21-...", "S-1-5-11 may change it", "it has no access
    // list"; empty when accepted.
    std::wstring why;
};

// The judgement of a folder's owner and access list for the player's account: accepted only when
// the owner is the player, SYSTEM or the Administrators and no entry lets another principal write
// or append to it, delete what is in it, or change its rights or its owner (entries that pass on
// only to what is made in it included; CREATOR OWNER and OWNER RIGHTS stand for the owner).
FolderRightsVerdict JudgeFolderRights(PSECURITY_DESCRIPTOR descriptor, PSID player);

// Reads an existing folder's owner and access list (GetNamedSecurityInfoW) and judges them for the
// account of this process; refused, with the reason, when they cannot be read.
FolderRightsVerdict CheckFolderRights(const std::wstring& folder);
