/*
 * Connects the run parameters with the update in both directions. On the way out, the values are
 * copied into a fresh record for the run; on the way back, the record's written callback copies
 * what the run has changed into the parameters. The update runner made here gets its reporting and
 * settings path as functions, so the update need not know the launcher.
 */
#include "UpdateHandOff.h"

#include "AppReporting.h"
#include "LauncherApp.h"
#include "foundation/path_text.h"

namespace GAMELAUNCHER {

std::shared_ptr<UpdateParams> UpdateParamsFor(const std::shared_ptr<ChannelParams>& params) {
    auto run = std::make_shared<UpdateParams>();
    // Without parameters the caller still gets a record, with its default values, and not null.
    if (!params) return run;
    const ChannelParams& p = *params;
    run->update_request_url = p.update_request_url;
    run->version_info_url = p.version_info_url;
    run->patch_update = p.patch_update;
    run->branch_id = p.branch_id;
    run->game_id = p.game_id;
    run->op_id = p.op_id;
    run->version_request_attempts = p.version_request_attempts;
    run->game_root_path = p.game_root_path;
    run->sguid = p.sguid;
    run->open_auto_install_path = p.open_auto_install_path;
    run->merro_sdk_flodername = p.merro_sdk_flodername;
    run->version = p.version;
    run->ver_code = p.ver_code;
    run->user_id = p.user_id;
    run->game_name = p.game_name;
    run->unzip_seconds = p.unzip_seconds;
    run->total_bytes = p.total_bytes;
    run->result_callback = p.result_callback;
    run->progress_callback = p.progress_callback;
    run->state_callback = p.state_callback;
    run->speed_callback = p.speed_callback;
    run->launch_timeout_callback = p.launch_timeout_callback;
    run->status_text_callback = p.status_text_callback;
    // This pointer leads to the event inside the parameters but shares ownership of the whole
    // object. A stop set there is seen by the run, and the event cannot vanish while the record
    // holds it.
    run->update_stop_event = std::shared_ptr<StopEvent>(params, &params->update_stop_event);
    run->extra_stop_event = p.extra_stop_event;
    // The callback does not itself keep the parameters alive; a write reported after they are gone
    // is dropped.
    std::weak_ptr<ChannelParams> weak = params;
    run->written_callback = [weak](const UpdateParams& u, UpdateParams::Written field) {
        std::shared_ptr<ChannelParams> target = weak.lock();
        if (!target) return;
        // Only the group named by field is copied, so the other parameters keep their values.
        // Version and version code travel together, as do the volume and the room needed on it.
        switch (field) {
            case UpdateParams::Written::GameFolder:
                target->game_root_path = u.game_root_path;
                break;
            case UpdateParams::Written::Version:
                target->version = u.version;
                target->ver_code = u.ver_code;
                break;
            case UpdateParams::Written::StepSeconds:
                target->unzip_seconds = u.unzip_seconds;
                break;
            case UpdateParams::Written::DownloadSize:
                target->total_bytes = u.total_bytes;
                break;
            case UpdateParams::Written::RoomNeeded:
                target->room_volume = u.room_volume;
                target->room_needed = u.room_needed;
                break;
        }
    };
    return run;
}

std::shared_ptr<UpdateRunner> LauncherUpdateRunner() {
    UpdateReporter reporter = [](const std::string& id, const std::string& label, int code,
                                 const std::string& result, const std::string& logType,
                                 const std::string& extra) {
        appreport::Report(id, label, code, result, logType, extra);
    };
    // The path is worked out when the runner calls this, not when the runner is made. An empty
    // root gives an empty path, as the bare file name would be taken relative to the current
    // folder.
    auto settings = [] {
        std::wstring root;
        LauncherApp::GetInstance().GetRootDirectory(root, "");
        return root.empty() ? std::wstring() : AppendTrailingBackslash(root) + L"hardConfig.ini";
    };
    return std::make_shared<HandlerUpdateRunner>(std::move(reporter), std::move(settings));
}

}  // namespace GAMELAUNCHER
