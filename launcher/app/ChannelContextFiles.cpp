// Files around the game: the install folder and the upload of the game's logs after it closed.
#include <windows.h>

#include <json/json.h>
#include <minizip/zip.h>
#include <shlobj.h>

#include "AppReporting.h"
#include "ChannelContext.h"
#include "HttpForm.h"
#include "LauncherApp.h"
#include "TextUtil.h"

namespace GAMELAUNCHER {
namespace {

// The first fixed drive with more free space than needed, else the system drive; "" when none.
std::wstring SelectInstallDrive(unsigned long long needKb) {
    wchar_t drives[512] = {};
    DWORD n = GetLogicalDriveStringsW(511, drives);
    for (const wchar_t* d = drives; n && *d; d += wcslen(d) + 1) {
        if (GetDriveTypeW(d) != DRIVE_FIXED) continue;
        ULARGE_INTEGER freeBytes{};
        if (GetDiskFreeSpaceExW(d, &freeBytes, nullptr, nullptr) && freeBytes.QuadPart / 1024 > needKb) {
            std::wstring root = d;
            for (auto& c : root) c = static_cast<wchar_t>(towlower(c));
            return root;
        }
    }
    return std::wstring();
}

std::wstring AppDataRoot() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path))) return std::wstring();
    std::wstring p = path;
    size_t cut = p.find_last_of(L"\\/");
    return cut == std::wstring::npos ? p + L"\\" : p.substr(0, cut + 1);
}

// Name of the most recently created file in folder whose name ends with pattern.
std::wstring FindNewestFile(const std::wstring& folder, const std::wstring& pattern) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*" + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring best;
    ULONGLONG bestTime = 0;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ULONGLONG t = (static_cast<ULONGLONG>(fd.ftCreationTime.dwHighDateTime) << 32) |
                      fd.ftCreationTime.dwLowDateTime;
        if (best.empty() || t > bestTime) {
            best = fd.cFileName;
            bestTime = t;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return best;
}

// Zips files under their own names; an empty file becomes an empty entry.
bool ZipFilesTo(const std::vector<std::wstring>& files, const std::wstring& zipPath) {
    zipFile zf = zipOpen64(qvapp::WideToAnsi(zipPath).c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const auto& f : files) {
        std::string bytes = qvapp::ReadFileHead(f, 256 * 1024 * 1024);
        std::string name = qvapp::WideToAnsi(f.substr(f.find_last_of(L"\\/") + 1));
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1) != ZIP_OK) {
            ok = false;
            continue;
        }
        if (!bytes.empty() &&
            zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK)
            ok = false;
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    return ok;
}

}  // namespace

void ChannelContext::GetInstallPath() {
    if (!m_spParams || m_spParams->open_auto_install_path != "1") return;
    ChannelParams& p = *m_spParams;
    std::wstring folderName =
        !p.merro_sdk_flodername.empty() ? p.merro_sdk_flodername : L"qvgame_" + qvapp::Utf8ToWide(p.sguid);
    wchar_t exePath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exePath, MAX_PATH);
    std::wstring exe = exePath;
    size_t cut = exe.find_last_of(L'\\');
    if (cut != std::wstring::npos && cut > 0) {
        std::wstring exeFolder = exe.substr(0, cut);
        size_t cut2 = exeFolder.find_last_of(L'\\');
        if (cut2 != std::wstring::npos && cut2 > 0) {
            std::wstring parent = exeFolder.substr(0, cut2);
            size_t cut3 = parent.find_last_of(L'\\');
            if (cut3 != std::wstring::npos && cut3 >= 1) {
                std::wstring component = parent.substr(cut3 + 1);
                if (component.size() > folderName.size() &&
                    component.compare(0, folderName.size(), folderName) == 0)
                    folderName = component;
            }
        }
    }
    p.merro_sdk_flodername = folderName;
    std::wstring root;
    LauncherApp::GetInstance().GetRootDirectory(root, "");
    std::wstring ini = root + L"hardConfig.ini";
    std::wstring value;
    if (qvapp::FileExists(ini)) value = qvapp::ReadIniString(ini, L"GameInfo", L"game_install_path", 512);
    if (value.empty()) {
        std::wstring appTail = folderName + L"\\app\\";
        if (root.size() > appTail.size() &&
            root.compare(root.size() - appTail.size(), appTail.size(), appTail) == 0) {
            value = root.substr(0, root.size() - 4) + L"game\\";
        } else {
            std::wstring drive = SelectInstallDrive(5242880ULL);
            if (!drive.empty()) value = drive + folderName + L"\\game\\";
        }
        qvapp::WriteIniString(ini, L"GameInfo", L"game_install_path", value);
    }
    if (!value.empty()) p.game_root_path = qvapp::WideToUtf8(value);
}

void ChannelContext::UploadGameLogs() {
    if (m_bSkipLogUpload || !m_spParams || m_spParams->game_dump_dir.empty()) return;
    ChannelParams& p = *m_spParams;
    std::wstring dir = qvapp::Utf8ToWide(p.game_dump_dir);
    const std::wstring marker = L"%USERNAME%/AppData";
    std::wstring folder;
    size_t at = dir.find(marker);
    if (at != std::wstring::npos)
        folder = AppDataRoot() + dir.substr(at + marker.size());
    else
        folder = qvapp::ExeDirectory() + dir;
    qvapp::WriteLog(L"[channel context] Game execution of path: %ls", folder.c_str());
    appreport::ReportNow("82003", "game execution before", 0, "");

    // The address request runs on the UI thread; it must not hold it for ever.
    std::string answer, uploadUrl;
    if (httpform::Get(p.dump_url, answer, 30)) {
        Json::Value root;
        Json::Reader reader;
        if (reader.parse(answer, root, false) && root.isObject() && root["data"].isObject() &&
            root["data"]["upload_url"].isString())
            uploadUrl = root["data"]["upload_url"].asString();
    }

    std::vector<std::wstring> files;
    auto addNewest = [&](const std::wstring& pattern) {
        std::wstring name = FindNewestFile(folder, pattern);
        if (name.empty()) return;
        std::wstring path = folder + L"\\" + name;
        if (qvapp::FileExists(path)) files.push_back(path);
    };
    if (!p.game_dump_fileextend.empty()) {
        std::wstring ext = qvapp::Utf8ToWide(p.game_dump_fileextend);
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

    std::wstring zipName = L"Logs_" + qvapp::TimestampText() + L".zip";
    std::wstring zipPath = folder + L"\\" + zipName;
    ZipFilesTo(files, zipPath);
    std::string uploadAnswer;
    bool failed = appreport::PostFormWithRetry(uploadUrl, {}, {{qvapp::WideToUtf8(L"\\" + zipName), zipPath}},
                                               2, uploadAnswer);
    DeleteFileW(zipPath.c_str());
    if (failed) return;

    std::string logUrl;
    Json::Value up;
    Json::Reader reader;
    if (reader.parse(uploadAnswer, up, false) && up.isObject() && up["data"].isObject() &&
        up["data"]["url"].isString())
        logUrl = up["data"]["url"].asString();
    appreport::ReportNowWithExtra("82004", "game execution end", 0, "", logUrl);

    std::string now = qvapp::DateTimeText();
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
    httpform::PostForm(p.micro_up_url, form, {}, ignored, 30);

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
    qvapp::WriteLog(L"micr upload: %ls", qvapp::Utf8ToWide(text).c_str());
}

}  // namespace GAMELAUNCHER
