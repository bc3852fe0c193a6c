#pragma once
// Fixed texts of this build of the loader.

// Names the game's Uninstall key, the launcher's file (dravik.exe) and the platform page's path.
constexpr wchar_t kGameCode[] = L"dravik";
// Folder under the user's local application data holding setting.xml and the log folder.
constexpr wchar_t kDataFolderName[] = L"Glimmora";
// Name of the single-instance mutex.
constexpr wchar_t kLoaderFileName[] = L"dravik_main.exe";
// Title of the loader window; a second start looks for it. Kept in the ANSI code page.
constexpr char kDisplayTitle[] = "Dravik";
// Host of the platform's game page when setting.xml names none: the build setting
// QV_LOADER_PAGE_HOST.
constexpr wchar_t kDefaultPageHost[] = L"" QV_LOADER_PAGE_HOST;
// Path of the platform's game page.
constexpr wchar_t kPagePath[] = L"/client/index/dravik";
// The platform client that receives the game-exit notice when no saved window takes it.
constexpr wchar_t kPlatformExeName[] = L"Glimmora.exe";
constexpr wchar_t kPlatformWindowTitle[] = L"Glimmora";
// Icon and skin resources of the loader.
constexpr int kIconResourceId = 107;
constexpr int kSkinResourceId = 130;
// How long a message to a partner window may take before the loader gives up on it: the handle
// comes from outside and may belong to a hung or unrelated window.
constexpr unsigned kCopyDataTimeoutMs = 5000;
