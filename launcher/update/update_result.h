#pragma once
// The outcome and the states of an update run, shared by both update handlers and the run
// controller.
#include <cstdint>

namespace GAMELAUNCHER {

// The result of an update run, handed to the result callback.
using LauncherResult = int;

namespace UpdateResult {
constexpr LauncherResult Updated = 0;
constexpr LauncherResult Stopped = 101;
constexpr LauncherResult VersionCheckFailed = 102;
constexpr LauncherResult AlreadyLatest = 103;
constexpr LauncherResult DownloadFailed = 104;
// A file of the game could not be replaced (held open) and the install was undone, or the moves of
// an earlier run could not be undone.
constexpr LauncherResult UnzipFailed = 105;
// The single full package failed to download; the run controller starts the update again.
constexpr LauncherResult RetryUpdate = 106;
// The drive lacks the room the install needs: the record of the run (UpdateParams) says how much
// more, and on which drive. The downloaded package stays for the next start.
constexpr LauncherResult NoRoom = 107;
// Another install into the same game folder (another launcher of the game, or an earlier run of
// this one) did not end within the wait; nothing was touched, a later try may go on.
constexpr LauncherResult InstallBusy = 108;
// This account may not write the game folder or the update's folder beside it (another account
// made them); the run controller says so in its notice.
constexpr LauncherResult FolderNotWritable = 109;
// A package passed its MD5 check and cannot be installed for what it holds (an entry of a
// compression method the unpackers do not read, an entry that leads out of the game folder, data
// damaged as published): the game folder is as it was, the package is gone, and while the version
// answer offers the same package (its MD5) it is not fetched again.
constexpr LauncherResult PackageUnusable = 110;
// The install failed for another cause than a held file or the room (a path too long, a folder of
// the player's where the package has a file, ver.ini): the game folder is as it was and the package
// stays for the next try; a package removed or changed after its MD5 check goes and is fetched again.
constexpr LauncherResult InstallFailed = 111;
// The game folder's ver.ini holds a ver_code that is not a whole number, and nothing shows that an
// update wrote it: nothing was installed (the version of the game is not known); the run controller
// names the fix in a notice and starts the game as it is.
constexpr LauncherResult VersionUnknown = 112;
}  // namespace UpdateResult

// The status text of a run that waits for another install into its game folder (another launcher
// of the game): a key of the language files, as the run controller shows every status text.
constexpr wchar_t kAnotherInstallRunsText[] =
    L"Another install of this game is running. The update goes on when it has finished.";

// The state reported through the state callback: the index of the status text that the channel
// state shows.
namespace UpgradeState {
constexpr uint16_t Idle = 0;
constexpr uint16_t Checking = 1;
constexpr uint16_t CheckFailed = 2;
constexpr uint16_t CheckSucceeded = 3;
constexpr uint16_t Downloading = 4;
constexpr uint16_t Paused = 5;
constexpr uint16_t DownloadFailed = 6;
constexpr uint16_t DownloadSucceeded = 7;
constexpr uint16_t HashMismatch = 8;
constexpr uint16_t Installing = 9;
constexpr uint16_t Installed = 10;
constexpr uint16_t InstallFailed = 11;
}  // namespace UpgradeState

}  // namespace GAMELAUNCHER
