// Files around the game: the install folder, and the start of the upload of the game's logs after
// it closed.
#include <windows.h>

#include "ChannelContext.h"
#include "GameLogUpload.h"
#include "LauncherApp.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "update_settings.h"

namespace GAMELAUNCHER {
namespace {

// The room a new game folder needs on its drive: 5 GB.
constexpr uint64_t kInstallNeedKb = 5242880;

}  // namespace

void ChannelContext::GetInstallPath() {
    if (!m_spParams || m_spParams->open_auto_install_path != "1") return;
    ChannelParams& p = *m_spParams;
    std::wstring folderName =
        !p.merro_sdk_flodername.empty() ? p.merro_sdk_flodername : L"qvgame_" + Utf8ToWide(p.sguid);
    // A launcher whose parent folder is the default name with a suffix keeps that longer name.
    const std::wstring component = GetLastFolderName(GetExeParentDirectory());
    if (component.size() > folderName.size() && component.compare(0, folderName.size(), folderName) == 0)
        folderName = component;
    p.merro_sdk_flodername = folderName;
    std::wstring root;
    m_app.GetRootDirectory(root, "");
    const std::wstring ini = root + L"hardConfig.ini";
    std::wstring value;
    if (FileExists(ini)) value = ReadIniText(ini, L"GameInfo", L"game_install_path", 512);
    if (value.empty()) {
        const std::wstring appTail = folderName + L"\\app\\";
        if (root.size() > appTail.size() &&
            root.compare(root.size() - appTail.size(), appTail.size(), appTail) == 0) {
            value = root.substr(0, root.size() - 4) + L"game\\";
        } else {
            std::wstring drive;
            uint64_t kb = kInstallNeedKb;
            if (SelectInstallDriveFrom(*m_collaborators.drives, drive, kb))
                value = drive + folderName + L"\\game\\";
        }
        WriteIniText(ini, L"GameInfo", L"game_install_path", value);
    }
    if (!value.empty()) p.game_root_path = WideToUtf8(value);
}

std::wstring ChannelContext::GameLogFolder() const {
    if (!m_spParams || m_spParams->game_dump_dir.empty()) return std::wstring();
    std::wstring dir = Utf8ToWide(m_spParams->game_dump_dir);
    const std::wstring marker = L"%USERNAME%/AppData";
    size_t at = dir.find(marker);
    if (at != std::wstring::npos) return GetAppDataRootDirectory() + dir.substr(at + marker.size());
    return GetExeDirectory() + dir;
}

void ChannelContext::RemoveLeftoverLogZips() {
    // Another launcher of the same game may be uploading from the same folder right now.
    if (m_app.IsSecondaryInstance()) return;
    const std::wstring folder = GameLogFolder();
    if (!folder.empty()) RemoveLeftoverUploads(folder);
}

void ChannelContext::UploadGameLogs() {
    if (m_bSkipLogUpload || !m_spParams || m_spParams->game_dump_dir.empty()) return;
    const ChannelParams& p = *m_spParams;
    GameLogUploadJob job;
    job.folder = GameLogFolder();
    job.fileEndings = p.game_dump_fileextend;
    job.dumpUrl = p.dump_url;
    job.microUpUrl = p.micro_up_url;
    job.branchId = p.branch_id;
    job.sdkVersion = p.sdk_version;
    job.deviceId = p.device_id;
    job.gameId = p.game_id;
    job.opId = p.op_id;
    job.os = p.os;
    WriteLog(L"[channel context] Game execution of path: %ls", job.folder.c_str());
    m_logUploads->Start(std::move(job));
}

bool ChannelContext::WaitForGameLogUpload() { return m_logUploads->Wait(); }

bool ChannelContext::GameLogUploadRunning() const { return m_logUploads->Running(); }

}  // namespace GAMELAUNCHER
