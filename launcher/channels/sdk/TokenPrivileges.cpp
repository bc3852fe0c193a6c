/*
 * Counts the privileges in the process token by asking Windows twice, first for the size of the
 * list and then for the list itself.
 */
#include "TokenPrivileges.h"

#include <windows.h>

#include <vector>

namespace GAMELAUNCHER {

bool CountOwnTokenPrivileges(int* count) {
    if (count) *count = 0;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    // The null buffer makes this call fail on purpose and put the needed byte count in size. Any
    // other outcome leaves the count at 0, yet the function returns true.
    if (!GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size) &&
        GetLastError() == ERROR_INSUFFICIENT_BUFFER && size >= sizeof(TOKEN_PRIVILEGES)) {
        std::vector<unsigned char> buffer(size, 0);
        if (GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size) && count)
            *count = static_cast<int>(reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data())->PrivilegeCount);
    }
    CloseHandle(token);
    return true;
}

}  // namespace GAMELAUNCHER
