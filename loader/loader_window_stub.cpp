/*
 * Ends the start at once with kExitNormal, leaving only a log line.
 */
#include "loader_main.h"
#include "logger.h"

int RunLoaderWindow(HINSTANCE, const std::wstring&) {
    LOADER_LOG(kLogInfo, L"loader window not available yet");
    return kExitNormal;
}
