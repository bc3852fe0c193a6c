#pragma once
// Rules shared by the emulator-edition and the desktop-client data folders: how a remembered
// download root is chosen again when it is unusable, and how an account gets its folder. Both
// take their inputs (settings file, drive list, base folder) as arguments, so tests run them
// over scratch folders and an invented drive list.
#include <cstdint>
#include <string>

class DriveSource;

// The space asked for when the caller asks for none: 5 GiB in KB.
const uint64_t kDefaultDataFolderKb = 5242880;

// Chooses a data folder and remembers it as `key` in the section "General" of settingsFile:
//  1. preferred, trimmed and lower-cased (ASCII), when it is usable;
//  2. else the remembered value, trimmed and lower-cased, when it is usable;
//  3. else the root of SelectInstallDrive (kb, with 0 taken as kDefaultDataFolderKb) followed by
//     "Marvane\"; when no drive is found the remembered value stays, usable or not.
// Usable means: not empty, not on drive G: (the text holds no "g:"), an existing folder. The
// choice is written back in every case, created when missing and given the hidden attribute.
// kb holds the chosen drive's free KB when a drive was chosen.
std::wstring ResolveConfiguredFolder(const std::wstring& preferred, const std::wstring& settingsFile,
                                     const std::wstring& key, uint64_t& kb, DriveSource& drives);

// The folder of an account below base (a folder text ending in "\"): base itself for an empty
// name; base + name + "\" when a folder of the plain name exists; otherwise the name's UTF-8
// bytes in Base64Codec's encoding, created, + "\". An encoding with "/" or a line break (names
// above 54 bytes) names a folder that cannot be created; the path is returned all the same.
std::wstring AccountFolderIn(const std::wstring& base, const std::wstring& name);
