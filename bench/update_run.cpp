// One game update with the launcher's incremental update handler (not a test), for the update
// benchmarks: update_run.exe UPDATE_URL GAME_FOLDER SETTINGS_INI VER_CODE
// Prints the result and the seconds from the start of the run to its result.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/string_util.h"
#include "incre_upgrade_handler.h"
#include "update_params.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: update_run UPDATE_URL GAME_FOLDER SETTINGS_INI VER_CODE\n");
        return 2;
    }
    // The update record the launcher itself hands the handler.
    auto params = std::make_shared<GAMELAUNCHER::UpdateParams>();
    params->sguid = params->game_id = params->game_name = "bench";
    params->op_id = "1";
    params->update_request_url = argv[1];
    params->game_root_path = WideToUtf8(AnsiToWide(argv[2]));
    params->ver_code = std::atoi(argv[4]);
    // As the launcher does at start: the game folder's ver.ini, when there is one, has the version.
    const std::wstring ini = AnsiToWide(argv[2]) + L"ver.ini";
    if (GetFileAttributesW(ini.c_str()) != INVALID_FILE_ATTRIBUTES)
        params->ver_code = static_cast<int32_t>(GetPrivateProfileIntW(L"General", L"ver_code", params->ver_code, ini.c_str()));
    auto handler = std::make_shared<GAMELAUNCHER::IncreUpgradeHandler>();
    handler->SetSettingsPath(AnsiToWide(argv[3]));
    handler->SetReporter(nullptr);
    handler->SetMonitorWarningSink(nullptr);
    const auto start = std::chrono::steady_clock::now();
    // Each state with the seconds since the start: where the time of a run goes.
    auto future = handler->Start(params, nullptr, nullptr, nullptr,
                                 [start](uint16_t s) {
                                     const double at =
                                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                                     std::printf("state %u\n", static_cast<unsigned>(s));
                                     std::fprintf(stderr, "state %u at %.3f s\n", static_cast<unsigned>(s), at);
                                     std::fflush(stdout);
                                 },
                                 nullptr);
    const int result = future.get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("result=%d seconds=%.3f\n", result, seconds);
    return result == 0 || result == 103 ? 0 : 1;
}
