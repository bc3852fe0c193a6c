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

namespace {

struct Params {
    int32_t version_request_attempts = 2;
    std::string sguid = "bench";
    std::string update_request_url;
    std::string game_root_path;
    std::function<void(GAMELAUNCHER::LauncherResult)> result_callback;
    std::function<void(int, int64_t, int64_t)> progress_callback;
    std::function<void(uint16_t)> state_callback;
    std::function<void(int64_t)> speed_callback;
    std::function<void()> launch_timeout_callback;
    std::function<void(const std::wstring&)> status_text_callback;
    GAMELAUNCHER::StopEvent update_stop_event;
    GAMELAUNCHER::StopEvent* extra_stop_event = nullptr;
    std::string game_id = "bench", game_name = "bench", op_id = "1", user_id, branch_id;
    std::string version;
    int32_t ver_code = 0;
    int64_t total_bytes = 0;
    std::string patch_update, open_auto_install_path, unzip_seconds;
    std::wstring merro_sdk_flodername;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: update_run UPDATE_URL GAME_FOLDER SETTINGS_INI VER_CODE\n");
        return 2;
    }
    auto params = std::make_shared<Params>();
    params->update_request_url = argv[1];
    params->game_root_path = WideToUtf8(AnsiToWide(argv[2]));
    params->ver_code = std::atoi(argv[4]);
    // As the launcher does at start: the game folder's ver.ini, when there is one, has the version.
    const std::wstring ini = AnsiToWide(argv[2]) + L"ver.ini";
    if (GetFileAttributesW(ini.c_str()) != INVALID_FILE_ATTRIBUTES)
        params->ver_code = static_cast<int32_t>(GetPrivateProfileIntW(L"General", L"ver_code", params->ver_code, ini.c_str()));
    auto handler = std::make_shared<GAMELAUNCHER::BasicIncreUpgradeHandler<Params>>();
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
