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
#include "foundation/install_top_folder.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "update_settings.h"

namespace GAMELAUNCHER {
namespace {

// The room a new game folder needs on its drive: 5 GB.
constexpr uint64_t kInstallNeedKb = 5242880;

bool IsInsideFolder(const std::wstring& path, const std::wstring& folder) {
    const std::wstring prefix = AppendTrailingBackslash(folder);
    return path.size() >= prefix.size() && _wcsnicmp(path.c_str(), prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

std::wstring ChannelContext::KeepInstallFolderOurs(const std::wstring& value, const std::wstring& folderName,
                                                   const std::wstring& ini) {
    // The top folder's name is known in advance (the instance id ships with the game): one that
    // another account of the PC made first is passed over for the next free name, which is made at
    // once with rights of its own. The launcher's own install folder is its own affair: whoever may
    // change it may change the launcher as well.
    const std::wstring top = GetTopFolderOfPath(value);
    if (!IsInstallTopFolderName(top, folderName) || IsInsideFolder(GetExeDirectory(), top)) return value;
    const InstallTopChoice choice = ClaimInstallTopFolder(top, folderName, m_collaborators.checkFolderRights);
    if (choice.folder == top) return value;
    std::wstring refused;
    for (const std::wstring& folder : choice.refused) refused += (refused.empty() ? L"" : L", ") + folder;
    if (choice.folder.empty()) {
        WriteLog(L"[channel context] install folders that another account of this PC may change are passed over: "
                 L"%ls; none of the numbered names is left, the game folder stays %ls.",
                 refused.c_str(), Utf8ToWide(m_spParams->game_root_path).c_str());
        WriteIniText(ini, L"GameInfo", L"game_install_path", L"");
        return std::wstring();
    }
    const std::wstring moved = choice.folder + value.substr(top.size());
    WriteLog(L"[channel context] install folders that another account of this PC may change are passed over: "
             L"%ls; the game goes to %ls.",
             refused.c_str(), moved.c_str());
    WriteIniText(ini, L"GameInfo", L"game_install_path", moved);
    return moved;
}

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
    if (!value.empty()) value = KeepInstallFolderOurs(value, folderName, ini);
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
