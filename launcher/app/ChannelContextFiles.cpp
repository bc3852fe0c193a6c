// Files around the game: the install folder and the upload of the game's logs after it closed.
#include <windows.h>

#include <json/json.h>

#include "AppReporting.h"
#include "ChannelContext.h"
#include "LauncherApp.h"
#include "foundation/directory_listing.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_client.h"
#include "foundation/http_defaults.h"
#include "foundation/json_parse.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "foundation/zip_writer.h"
#include "update_settings.h"

namespace GAMELAUNCHER {
namespace {

// The room a new game folder needs on its drive: 5 GB.
constexpr uint64_t kInstallNeedKb = 5242880;

// The log upload runs after the game has closed, while the hidden launcher still holds the instance
// mutex and refuses every new start: each request of it is bounded as a whole, whatever the
// services answer. An attempt of the upload gets the time of a small post and one second more for
// every 64 KiB of the archive (an uplink of 512 kbit/s), at most five minutes.
constexpr long kDefaultPostSeconds = 60;
constexpr uint64_t kUploadBytesPerSecond = 65536;
constexpr long kMaxUploadSeconds = 300;

long SmallPostSeconds() {
    const long total = HttpDefaults::GetPostTimeLimits().totalSeconds;
    return total > 0 ? total : kDefaultPostSeconds;
}

long UploadSecondsFor(uint64_t zipBytes) {
    const uint64_t seconds = static_cast<uint64_t>(SmallPostSeconds()) + zipBytes / kUploadBytesPerSecond;
    return seconds < static_cast<uint64_t>(kMaxUploadSeconds) ? static_cast<long>(seconds) : kMaxUploadSeconds;
}

// "Logs_" followed by fourteen digits and ".zip": the archive the upload makes in the log folder.
bool IsUploadZipName(const std::wstring& name) {
    const std::wstring head = L"Logs_", tail = L".zip";
    if (name.size() != head.size() + 14 + tail.size()) return false;
    if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < head.size() + 14; ++i)
        if (name[i] < L'0' || name[i] > L'9') return false;
    return true;
}

// The full name of a file that FindNewestFileInDirectory named (one byte per UTF-16 unit).
std::wstring WidenListedName(const std::string& name) {
    std::wstring wide;
    for (unsigned char c : name) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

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
    if (folder.empty()) return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\Logs_*.zip").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            IsUploadZipName(name) && DeleteFileW((folder + L"\\" + name).c_str()))
            WriteLog(L"[channel context] removed a log archive left behind: %ls", name.c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

void ChannelContext::UploadGameLogs() {
    if (m_bSkipLogUpload || !m_spParams || m_spParams->game_dump_dir.empty()) return;
    ChannelParams& p = *m_spParams;
    const std::wstring folder = GameLogFolder();
    WriteLog(L"[channel context] Game execution of path: %ls", folder.c_str());
    appreport::ReportNow("82003", "game execution before", 0, "");

    // The address request runs on the UI thread; it must not hold it for ever.
    std::string answer, uploadUrl;
    HttpClient client;
    if (client.Get(p.dump_url, answer, std::wstring(), std::string(), 30) == HttpResult::Ok) {
        // The answer comes from outside: read it with the parse that never throws (an answer nested
        // past the reader's depth limit throws from the plain reader).
        Json::Value root;
        if (ParseJsonValue(answer, &root) && root.isObject()) uploadUrl = JsonString(root["data"], "upload_url");
    }

    std::vector<std::wstring> files;
    auto addNewest = [&](const std::wstring& pattern) {
        const std::string name = FindNewestFileInDirectory(folder, pattern);
        if (name.empty()) return;
        const std::wstring path = folder + L"\\" + WidenListedName(name);
        if (PathIsExistingFile(path)) files.push_back(path);
    };
    if (!p.game_dump_fileextend.empty()) {
        std::wstring ext = Utf8ToWide(p.game_dump_fileextend);
        size_t pos = 0;
        while (pos < ext.size()) {
            size_t sep = ext.find(L';', pos);
            addNewest(ext.substr(pos, sep == std::wstring::npos ? std::wstring::npos : sep - pos));
            if (sep == std::wstring::npos) break;
            pos = sep + 1;
        }
    } else {
        addNewest(L"");
    }
    if (files.empty()) return;

    std::wstring zipName = L"Logs_" + GetTimestampText() + L".zip";
    std::wstring zipPath = folder + L"\\" + zipName;
    // A log that is locked or gone is left out; when none could be zipped there is nothing to send,
    // and nothing may be reported as sent.
    if (ZipReadableFiles(zipPath, files) == 0) {
        WriteLog(L"%ls", L"[channel context] no game log could be zipped, nothing uploaded");
        return;
    }
    std::string uploadAnswer;
    bool failed = appreport::PostFormWithRetry(uploadUrl, {}, {{WideToUtf8(L"\\" + zipName), zipPath}}, 2,
                                               uploadAnswer, UploadSecondsFor(GetFileSize64(zipPath)));
    ShellDeletePath(zipPath.c_str());
    if (failed) return;

    std::string logUrl;
    Json::Value up;
    if (ParseJsonValue(uploadAnswer, &up) && up.isObject()) logUrl = JsonString(up["data"], "url");
    appreport::ReportNowWithExtra("82004", "game execution end", 0, "", logUrl);

    std::string now = GetDateTimeText();
    std::map<std::string, std::string> form = {{"account", ""},
                                               {"branch_id", p.branch_id},
                                               {"category", "1"},
                                               {"contact_email", ""},
                                               {"corvex_version", p.sdk_version},
                                               {"create_time", now},
                                               {"desc", ""},
                                               {"device_id", p.device_id},
                                               {"game_id", p.game_id},
                                               {"game_version", ""},
                                               {"log_url", logUrl},
                                               {"op_id", p.op_id},
                                               {"operating_system", p.os},
                                               {"screenshot", ""},
                                               {"submit_time", now},
                                               {"update_time", now}};
    std::string ignored;
    HttpClient feedback;
    feedback.SetTotalTimeLimit(SmallPostSeconds());
    feedback.PostForm(p.micro_up_url, form, {}, ignored);

    Json::Value copy(Json::objectValue);
    copy["nickname"] = "";
    copy["account"] = p.device_id;
    copy["game_id"] = p.game_id;
    copy["op_id"] = p.op_id;
    copy["corvex_version"] = "";
    copy["game_version"] = "";
    copy["category"] = "1";
    copy["desc"] = "";
    copy["screenshot"] = "";
    copy["contact_email"] = "";
    copy["submit_time"] = now;
    copy["create_time"] = now;
    copy["update_time"] = now;
    copy["log_url"] = logUrl;
    Json::FastWriter writer;
    std::string text = writer.write(copy);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    WriteLog(L"micr upload: %ls", Utf8ToWide(text).c_str());
}

}  // namespace GAMELAUNCHER
