#pragma once
// How many privileges the process's own access token holds (enabled or not). The store editions
// refuse a store-only payment, or offer the desktop client, above a certain count.

namespace GAMELAUNCHER {

// False when the token cannot be opened; count is 0 when the query fails.
bool CountOwnTokenPrivileges(int* count);

}  // namespace GAMELAUNCHER
