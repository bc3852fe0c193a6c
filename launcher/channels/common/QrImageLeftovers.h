#pragma once
// The payment QR images an earlier launcher left in the temporary folder. A download still running
// (or its image still decoding) when the launcher ended loses its thread with the process, and its
// file stays behind (two files of 1 MiB in one run); the next start of the channel removes them.
#include <cstdint>
#include <string>

namespace GAMELAUNCHER {

// Files younger than this may belong to another launcher of the game that still runs: a download
// lasts a minute at most, and its window takes the image at once.
constexpr uint64_t kQrLeftoverMinAgeSeconds = 10 * 60;

// Removes the files of folder (with its trailing "\") named as QrImageDownload::Target names them
// for opId and gameId (the time in seconds, "_<n>" or not, ".png") that were last written
// kQrLeftoverMinAgeSeconds or more before nowFileTime (FILETIME units). Folders, links and files
// that a program holds open stay. Returns how many went.
int RemoveLeftoverQrImages(const std::wstring& folder, const std::string& opId, const std::string& gameId,
                           uint64_t nowFileTime);

// RemoveLeftoverQrImages in the temporary folder (QrImageDownload::TempFolder) at this time, on a
// thread of its own (a temporary folder of many files is listed off the window's thread); a line
// beginning with tag says how many went, when any did.
void SweepLeftoverQrImages(const std::string& opId, const std::string& gameId, const wchar_t* tag);

// Whether name is such a file's name (letters of the extension in any case).
bool IsQrImageName(const std::wstring& name, const std::wstring& stem);

}  // namespace GAMELAUNCHER
