#pragma once
// Folders with rights of their own. A folder made directly below a drive root inherits the root's
// rights, which on Windows' own drives let every signed-in account of the PC change what is put in
// it; a folder that holds programs the launcher starts gets an explicit set instead.
#include <string>

// Creates the folder (its parent must exist) with a protected set of rights, nothing taken from
// the parent: the creating account, SYSTEM and Administrators full control, the users of the PC
// read and execute; folders and files made in it inherit the set. False when the folder was not
// created, also when it exists already (its rights are then left as they are).
bool CreateProtectedFolder(const std::wstring& folder);
// Those rights as the security descriptor text (SDDL) for the account of this process; empty when
// the account cannot be read.
std::wstring ProtectedFolderRights();

// Creates the folder and every missing parent. The folder directly below the drive root (or the
// share), when it is made here, is made with CreateProtectedFolder, so that the folders below it
// inherit those rights; when that fails nothing is made. A folder that exists is left as it is.
// True when the folder exists afterwards.
bool CreateFolderTreeProtectingTop(const std::wstring& folder);
