#pragma once
// What an update run reads and writes: the update service's addresses, the game folder, the
// version the folder holds, the texts of its reports and warnings, the callbacks it reports
// through and its stop event. The run controller fills one for each run from its run parameters;
// the progress ticker works over the same record.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "stop_event.h"
#include "update_result.h"

namespace GAMELAUNCHER {

struct UpdateParams {
    // What a run wrote (written_callback): the game folder, the version and its code, the elapsed
    // seconds of a step, the download size, the room an install lacked.
    enum class Written { GameFolder, Version, StepSeconds, DownloadSize, RoomNeeded };

    // The update service: the incremental run's version request, the full-game run's information
    // request and the patch run's installer.
    std::string update_request_url;
    std::string version_info_url;
    std::string patch_update;
    std::string branch_id, game_id, op_id;
    int32_t version_request_attempts = 2;

    // The game folder, or where an install that picks its own place ("open_auto_install_path"
    // "1") puts it (named after sguid unless merro_sdk_flodername names it).
    std::string game_root_path;
    std::string sguid;
    std::string open_auto_install_path;
    std::wstring merro_sdk_flodername;

    // The version the game folder holds.
    std::string version;
    int32_t ver_code = 0;

    // Texts of the warnings and fields of the reports.
    std::string user_id, game_name;
    std::string unzip_seconds;
    int64_t total_bytes = 0;

    // Of a run that ended with UpdateResult::NoRoom: the drive (its root folder) and how many more
    // bytes it must have free.
    std::wstring room_volume;
    uint64_t room_needed = 0;

    std::function<void(LauncherResult)> result_callback;
    std::function<void(int, int64_t, int64_t)> progress_callback;
    std::function<void(uint16_t)> state_callback;
    std::function<void(int64_t)> speed_callback;
    std::function<void()> launch_timeout_callback;
    std::function<void(const std::wstring&)> status_text_callback;
    // Called on the run thread right after the run changed a field, before it reports anything:
    // the owner's reports read its own copy of these fields.
    std::function<void(const UpdateParams&, Written)> written_callback;

    // Set while no run goes: a ticker ends its loop when it is set. The owner may share it with
    // its own tickers.
    std::shared_ptr<StopEvent> update_stop_event = std::make_shared<StopEvent>(true);
    StopEvent* extra_stop_event = nullptr;

    void Wrote(Written field) const {
        if (written_callback) written_callback(*this, field);
    }
};

}  // namespace GAMELAUNCHER
