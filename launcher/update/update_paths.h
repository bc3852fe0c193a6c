#pragma once
// Checks on the paths that an update builds from what the server sends, before it writes, empties
// or deletes anything there.
#include <string>

namespace GAMELAUNCHER {

// True for a plain file name: 1 to 255 characters, no folder separator, drive colon, wildcard,
// query or other character Windows refuses in a name, no control character, and not "." or "..";
// Windows drops trailing dots and blanks, so a name ending in one is refused too.
bool IsPlainFileName(const std::string& name);

// The local name of a downloaded patch: the URL's last segment when it is a plain file name (the
// whole URL when it has no "/"), otherwise "patch.exe". The patch's folder is deleted after the
// run, so a segment such as "..\\..\\x" or "setup.exe?sig=1" must never become part of the path.
std::string PatchFileNameFromUrl(const std::string& url);

// Whether the full-package step may empty folder (the game folder) before it unpacks: not when the
// folder is empty (the current directory would be meant), relative, a drive root or share root, or
// the launcher's own folder (or one that holds it). Paths with "\\" or "/", any case.
bool IsFolderSafeToEmpty(const std::wstring& folder, const std::wstring& launcherFolder);

}  // namespace GAMELAUNCHER
