// Double of the core updater yvDorma.exe: records how it was started, then stays alive for a
// while (QV_DORMA_SLEEP_MS) so that tests can watch the launcher end running copies.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "DoubleLog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    std::wstring cmd = GetCommandLineW();
    doubles::AppendLine(L"yvDorma_log.txt", "pid=" + std::to_string(GetCurrentProcessId()) +
                                                "|cmdline=" + doubles::ToUtf8(cmd) +
                                                "|cwd=" + doubles::ToUtf8(doubles::CurrentFolder()));
    const char* sleepMs = std::getenv("QV_DORMA_SLEEP_MS");
    int ms = sleepMs ? std::atoi(sleepMs) : 0;
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
    return 0;
}
