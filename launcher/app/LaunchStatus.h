#pragma once
// The launch status index (0..23) and its English key texts; above 20 the game is running.
#include <cstdint>

using LaunchStatus = uint16_t;

namespace LaunchStatusValue {
constexpr LaunchStatus Initializing = 0;
constexpr LaunchStatus Downloading = 4;
constexpr LaunchStatus DownloadSuccess = 7;
constexpr LaunchStatus Installing = 9;
constexpr LaunchStatus Connecting = 12;
constexpr LaunchStatus AssociationOk = 13;
constexpr LaunchStatus AssociationFailed = 14;
constexpr LaunchStatus Verifying = 15;
constexpr LaunchStatus VerifyOk = 16;
constexpr LaunchStatus VerifyFailed = 17;
constexpr LaunchStatus LoggingIn = 18;
constexpr LaunchStatus LoginOk = 19;
constexpr LaunchStatus LoginFailed = 20;
constexpr LaunchStatus Running = 21;
constexpr LaunchStatus Closed = 22;
constexpr LaunchStatus LaunchTimeout = 23;
}  // namespace LaunchStatusValue

// The key text of a status, "" for a negative index or one above 23.
const char* GetLaunchStatusName(int index);
