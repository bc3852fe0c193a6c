// Double of corvexWebEngine.exe, the page process of the web-view component, which the channels
// end by name before a web login. It only waits: for the number of milliseconds in its first
// argument (default 60000), so that a copy a test leaves behind ends by itself.
#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmd, int) {
    long ms = (cmd && *cmd) ? std::wcstol(cmd, nullptr, 10) : 60000;
    if (ms <= 0 || ms > 600000) ms = 60000;
    Sleep(static_cast<DWORD>(ms));
    return 0;
}
