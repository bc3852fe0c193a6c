/*
 * Supplies the behaviour channels share: it reads the window's customisation from a JSON file,
 * starts the updater in the background, and turns download and status events into window texts.
 * Init loads the resources first, then starts the updater thread, then handles the arguments; a
 * failed load stops it before the thread exists. Later calls meet in m_spParams, where status,
 * speed and byte counts are stored and from which the description line is rebuilt. Addresses,
 * message boxes and program exit go out through the seams given to the constructor.
 */
#include "CommonChannelState.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <thread>

#include "ChannelClock.h"
#include "ChannelContext.h"
#include "ChannelHost.h"
#include "ChannelShell.h"
#include "CustomConfig.h"
#include "LauncherBaseWnd.h"
#include "MsgBoxWnd.h"
#include "VordicBridge.h"
#include "duilib/UIDefine.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/json_parse.h"
#include "foundation/process_util.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {

// The backslash closes the folder name: with parent C:\Game, C:\Game\launcher\yvDorma.exe matches
// but C:\Games\yvDorma.exe does not. Subfolders at any depth match, and the comparison is
// case-sensitive. An unread path or an empty parent counts as no match, so a process of unknown
// origin is left running.
bool IsInstallationUpdater(bool pathRead, const std::wstring& modulePath, const std::wstring& parent) {
    if (!pathRead || parent.empty()) return false;
    const std::wstring prefix = parent + L"\\";
    return modulePath.compare(0, prefix.size(), prefix) == 0;
}

// Goes through a snapshot of the running processes and ends those with this exact name whose image
// lies below parent. The name alone is not enough, because another installation may run an updater
// of the same name.
void KillInstallationUpdaters(const std::wstring& parent, const wchar_t* exeName) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W pe{};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    pe.dwSize = sizeof(pe);
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) {
        if (wcscmp(pe.szExeFile, exeName) != 0 || pe.th32ProcessID == 0) continue;
        // The query right serves the path lookup and the terminate right the ending. A process
        // that does not grant both is skipped.
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pe.th32ProcessID);
        if (!p) continue;
        wchar_t path[MAX_PATH * 2] = {};
        // Goes in as the buffer's capacity in characters and comes back as the path's length
        // without the terminator, which is why the string is built from it. A path too long for
        // the buffer makes the call fail, and the process is then spared.
        DWORD size = MAX_PATH * 2;
        const bool readable = QueryFullProcessImageNameW(p, 0, path, &size) != FALSE;
        const std::wstring module = readable ? std::wstring(path, size) : std::wstring();
        if (IsInstallationUpdater(readable, module, parent)) {
            WriteLog(L"[Common Channel] will kill update exe: %d, path: %ls", static_cast<int>(pe.th32ProcessID),
                     module.c_str());
            TerminateProcess(p, 0);
        }
        CloseHandle(p);
    }
    CloseHandle(snap);
}

// The thread is detached and captures nothing, so it does not depend on the channel state's
// lifetime. The catch is needed because an exception leaving a thread function ends the whole
// program.
void StartUpdaterThread() {
    std::thread([] {
        try {
            Sleep(2000);
            std::wstring updater = GetExeDirectory() + L"yvDorma.exe";
            // Checked before anything is ended: without an updater to start, running ones are left
            // alone.
            if (!FileExists(updater)) return;
            WriteLog(L"[Common Channel] start update: %ls", updater.c_str());
            std::wstring folder = GetExeDirectory();
            if (!folder.empty()) folder.pop_back();
            size_t cut = folder.find_last_of(L"\\/");
            std::wstring parent = cut == std::wstring::npos ? std::wstring() : folder.substr(0, cut);
            // Comes before the start, since the new updater has the same name and folder and would
            // otherwise be ended too.
            KillInstallationUpdaters(parent);
            StartHiddenProgram(updater, L" /frupgrade=2 ", GetExeDirectory());
        } catch (...) {
        }
    }).detach();
}

CommonChannelState::CommonChannelState(ChannelSeams seams) : m_seams(seams) {}
CommonChannelState::~CommonChannelState() = default;

bool CommonChannelState::Init(ChannelContext* ctx, std::shared_ptr<ChannelParams> params) {
    if (!LoadResource()) {
        WriteLog(L"%ls", L"[common channel] load resource failed.");
        return false;
    }
    StartUpdaterThread();
    // Set before the arguments are handled, so that step can already work with the parameters. If
    // it fails, the updater thread goes on regardless.
    m_spParams = params;
    int err = 0;
    if (!HandleArgs(&err, ctx)) {
        WriteLog(L"[common channel] handle args failed(%d).", err);
        return false;
    }
    return true;
}

// Without a loaded configuration the window counts as visible.
int CommonChannelState::IsWindowVisible() { return m_spConfig ? m_spConfig->wnd_visible : 1; }

// Reads no arguments beyond the program path it logs. It reports 103 and false each time, so an
// Init that ends up here fails.
bool CommonChannelState::HandleArgs(int* err, ChannelContext*) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    WriteLog(L"[common channel] handle args: %ls", argv && argc > 0 ? argv[0] : L"");
    // The argument array is one block allocated by the system, released with a single LocalFree;
    // it is null when the call failed.
    if (argv) LocalFree(argv);
    if (err) *err = 103;
    return false;
}

bool CommonChannelState::LoadResource() {
    // A file that fills the whole buffer is read up to the byte count, never past it.
    std::string text = ReadFileHead(GetExeDirectory() + L"res\\data\\custom.dat", 4096);
    // Text after a zero byte is dropped. Without one, find gives npos and substr keeps the whole
    // text.
    return LoadResourceFrom(text.substr(0, text.find('\0')));
}

// The configuration object is created before the first check, so it exists with its defaults even
// when this returns false. A key that is missing or of the wrong type leaves its field as it was.
bool CommonChannelState::LoadResourceFrom(const std::string& text) {
    if (!m_spConfig) m_spConfig = std::make_shared<CustomConfig>();
    if (text.empty()) return false;
    Json::Value root;
    std::string reason;
    if (!ParseJsonValue(text, &root, &reason)) {
        WriteLog(L"[common channel] custom.dat does not parse: %ls", Utf8ToWide(reason).c_str());
        return false;
    }
    if (!root.isObject()) {
        WriteLog(L"%ls", L"[common channel] custom.dat holds no JSON object.");
        return false;
    }
    CustomConfig& c = *m_spConfig;
    const Json::Value& visible = root["wnd_visible"];
    // Booleans are excluded explicitly because some versions of the JSON library count them as
    // numeric. Whole numbers are reduced to 0 or 1, so 2 and -1 both become 1.
    if (visible.isNumeric() && !visible.isBool() && visible.isInt())
        c.wnd_visible = visible.asInt() != 0 ? 1 : 0;
    if (root["wnd_title"].isString()) c.wnd_title = Utf8ToWide(root["wnd_title"].asString());
    if (root["progress_bg_color"].isString())
        c.progress_bg_color = Utf8ToWide(root["progress_bg_color"].asString());
    if (root["progress_fg1_color"].isString())
        c.progress_fg1_color = Utf8ToWide(root["progress_fg1_color"].asString());
    if (root["progress_fg2_color"].isString())
        c.progress_fg2_color = Utf8ToWide(root["progress_fg2_color"].asString());
    // The window keeps the skin's size unless wnd_rc has a positive width and height.
    if (root["wnd_rc"].isString()) {
        ParseRectText(root["wnd_rc"].asString(), &c.wnd_rc);
        DuiLib::ClampLayoutRect(c.wnd_rc);
    }
    // The flag separates a rectangle the file gave from one left at its default, which the values
    // alone could not show.
    c.wnd_close_rc_given = ReadCustomRect(root, "wnd_close_rc", c.wnd_close_rc);
    c.wnd_mini_rc_given = ReadCustomRect(root, "wnd_mini_rc", c.wnd_mini_rc);
    return true;
}

// True only when all four numbers were read. An absent key is normal and gives false silently; a
// present but unusable one is logged as well.
bool CommonChannelState::ReadCustomRect(const Json::Value& root, const char* key, RECT& rect) {
    if (!root.isObject() || !root.isMember(key)) return false;
    const Json::Value& value = root[key];
    if (value.isString() && ParseRectText(value.asString(), &rect) == 4) {
        // A window or button of 2^31 pixels is no layout; the numbers are held to a screen's range.
        DuiLib::ClampLayoutRect(rect);
        return true;
    }
    // "526,6,554,34" without its parentheses once moved the close button to an empty rectangle.
    WriteLog(L"[common channel] custom.dat key \"%ls\" is no rectangle \"(left,top,right,bottom)\": the skin's "
             L"position stays.",
             Utf8ToWide(key).c_str());
    return false;
}

void CommonChannelState::RefreshDescLine() {
    if (!m_spParams || !m_pWnd) return;
    LaunchStatus s = m_spParams->launch_status;
    // Only statuses 4 to 7 show speed and sizes; in others a late progress report must not
    // overwrite the description.
    if (s < 4 || s > 7) return;
    const double speed = static_cast<double>(m_spParams->download_speed);
    const std::wstring text = WStringFormat(L"%ls  %ls/%ls", Utf8ToWide(FormatSpeedText(&speed)).c_str(),
                                            FormatSizeText(m_spParams->downloaded_bytes).c_str(),
                                            FormatSizeText(m_spParams->total_bytes).c_str());
    m_pWnd->SetDescText(text);
}

// The bar moves even without parameters. The counts are stored before the refresh, because the
// line is built from the stored values.
void CommonChannelState::OnDownloadProgress(int percent, int64_t total, int64_t done) {
    if (m_pWnd) m_pWnd->SetProgress(percent);
    if (!m_spParams) return;
    m_spParams->total_bytes = total;
    m_spParams->downloaded_bytes = done;
    RefreshDescLine();
}

void CommonChannelState::OnDownloadSpeed(int64_t speed) {
    if (!m_pWnd || !m_spParams) return;
    m_spParams->download_speed = speed;
    RefreshDescLine();
}

void CommonChannelState::SetStatus(uint16_t index) {
    // Stored first, so progress and speed calls that follow are judged by the new status.
    if (m_spParams) m_spParams->launch_status = index;
    if (!m_pWnd) return;
    m_pWnd->SetStepText(Utf8ToWide(GetLaunchStatusName(index)));
    // Clears the previous step's text, such as a speed and size line. Installing keeps what is
    // there.
    if (index != LaunchStatusValue::Installing) m_pWnd->SetDescText(std::wstring());
}

void CommonChannelState::SetStatusText(const std::wstring& text) {
    // The 32-bit tick, as the system's GetTickCount gives it.
    const uint32_t now = static_cast<uint32_t>(Clock().nowMs());
    // Lets a text through only when more than 100 ms have passed since the last accepted one;
    // others are dropped, not queued. With calls at 0, 60 and 120 ms after an accepted text, only
    // the one at 120 is shown. Unsigned subtraction survives the tick's wrap: from 0xFFFFFFF0 to
    // 0x00000060 gives 112.
    if (static_cast<uint32_t>(now - m_lastStatusTick.load()) <= 100) return;
    if (m_pWnd) m_pWnd->SetDescText(text);
    m_lastStatusTick = now;
}

void CommonChannelState::SetFailedState(bool failed) {
    if (m_pWnd) m_pWnd->SetFailed(failed);
}

bool CommonChannelState::StartGame(std::shared_ptr<VordicBridge> bridge,
                                   std::shared_ptr<ChannelParams> params, IGameEventSink* sink) {
    // Replaces the parameters from Init before BuildGameParams runs, since that call takes none
    // and can only look at the member.
    m_spParams = params;
    if (!bridge || !m_spParams) return false;
    std::wstring folder = Utf8ToWide(m_spParams->game_root_path);
    std::wstring exe = Utf8ToWide(m_spParams->exe_name);
    return bridge->StartGame(folder, exe, BuildGameParams(), sink);
}

void CommonChannelState::RestartLauncher() { Host().RestartApp(std::wstring()); }

void CommonChannelState::OnGameVerified() { Host().ExitApp(false, false); }

// An empty result covers unparsable text, a non-object and a missing or non-text url alike;
// OpenDecodedUrl ignores it.
std::string CommonChannelState::UrlFromParams(const std::string& params) {
    Json::Value root;
    if (!ParseJsonValue(params, &root) || !root.isObject() || !root["url"].isString()) return std::string();
    return root["url"].asString();
}

void CommonChannelState::OpenUrl(std::string params, int) {
    OpenDecodedUrl(UrlFromParams(params), L"[common channel]");
}

void CommonChannelState::OpenDecodedUrl(const std::string& url, const std::wstring& tag) {
    if (url.empty()) return;
    const std::string decoded = UrlDecode(url);
    // Decoded once, as the game's addresses arrive; a quotation mark or blank it decoded to must not
    // reach the browser's command line, where it would end the address and begin an argument.
    const std::wstring address = WebAddressForShell(decoded);
    if (address.empty()) {
        // Logs the size alone, so the address itself does not end up in the log.
        WriteLog(L"%ls open url refused, not a web address (%d bytes).", tag.c_str(),
                 static_cast<int>(decoded.size()));
        return;
    }
    Shell().openUrl(address);
}

void CommonChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    if (action != "anti_intercept") return;
    Json::Value root;
    if (!ParseJsonValue(params, &root) || !root.isObject()) return;
    const Json::Value& fs = root["forbid_status"];
    // A missing, boolean or non-integer status becomes -1 and ends the handling on the next line
    // without a box.
    int status = fs.isNumeric() && !fs.isBool() && fs.isInt() ? fs.asInt() : -1;
    if (status <= 0) return;
    struct Row {
        const wchar_t* key;
        const wchar_t* x;
        const wchar_t* y;
    };
    // The order is fixed by the message: status 1 takes the first row, status 5 the last. The
    // texts are also the keys given to UiText, so rewording one changes what is looked up.
    static const Row kRows[] = {
        {L"You are below age 8, due to anti-addiction regulations, you cannot recharge.", L"8", L""},
        {L"You are below age {X}, due to anti-addiction regulations, you cannot pay more than {Y} in a "
         L"single order.",
         L"16", L"50"},
        {L"You are below age {X}, due to anti-addiction regulations, you cannot pay more than {Y} per month.",
         L"16", L"200"},
        {L"You are below age {X}, due to anti-addiction regulations, you cannot pay more than {Y} in a "
         L"single order.",
         L"18", L"100"},
        {L"You are below age {X}, due to anti-addiction regulations, you cannot pay more than {Y} per month.",
         L"18", L"400"},
    };
    std::wstring text;
    if (status <= 5) {
        // Status 3 picks the third row, and its text gets 16 for {X} and 200 for {Y}. The numbers
        // go in after the lookup, so one text serves both ages.
        const Row& r = kRows[status - 1];
        text = UiText(r.key);
        for (auto& pair : {std::make_pair(std::wstring(L"{X}"), std::wstring(r.x)),
                           std::make_pair(std::wstring(L"{Y}"), std::wstring(r.y))}) {
            size_t pos = 0;
            while ((pos = text.find(pair.first, pos)) != std::wstring::npos) {
                text.replace(pos, pair.first.size(), pair.second);
                // Continues behind the inserted value, so the search never looks at its own
                // replacement again.
                pos += pair.second.size();
            }
        }
    }
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = text;
    box.applyText = UiText(L"OK");
    ChannelHost& host = Host();
    // The box belongs over the running game; the launcher's window takes over while the game has
    // none.
    box.parent = host.GetGameMainWindow() ? host.GetGameMainWindow() : host.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    host.ShowMessageBox(box);
}

std::string CommonChannelState::GetStatusText(uint16_t index) { return GetLaunchStatusName(index); }

// This version passes an empty text to the game and does not use BuildCommonGameParams.
std::string CommonChannelState::BuildGameParams() { return std::string(); }

int CommonChannelState::GetGameProcessId(std::shared_ptr<VordicBridge> bridge) {
    return bridge ? bridge->GameProcessId() : 0;
}

// addOwn receives a Json::Value pointer as void* and has to cast it back to exactly that type. It
// runs last, so it can add keys or overwrite common ones, and it runs even without parameters.
// With neither, the result is an empty object.
std::string CommonChannelState::BuildCommonGameParams(const std::function<void(void*)>& addOwn) const {
    Json::Value v(Json::objectValue);
    if (m_spParams) {
        const ChannelParams& p = *m_spParams;
        v["test"] = p.test;
        v["op_id"] = p.op_id;
        // The one key here that differs from its field's name.
        v["account_system_id"] = p.acc_system_id;
        v["op_game_id"] = p.op_game_id;
        v["op_game_name"] = p.op_game_name;
        v["op_app_id"] = p.op_app_id;
        v["app_id"] = p.app_id;
        v["op_name"] = p.op_name;
        v["sguid"] = p.sguid;
        v["device_id"] = p.device_id;
        v["device_name"] = p.device_name;
        v["lang"] = p.lang;
        v["game_type"] = p.game_type;
        v["game_id"] = p.game_id;
        v["game_name"] = p.game_name;
        v["exe_name"] = p.exe_name;
        v["game_root_path"] = p.game_root_path;
        v["sdk_id"] = p.sdk_id;
        v["conf_id"] = p.conf_id;
        v["scheme_id"] = p.scheme_id;
        v["package_id"] = p.package_id;
        v["xsdk_app_id"] = p.xsdk_app_id;
        v["xsdk_key"] = p.xsdk_key;
        v["os"] = p.os;
        v["sdk_version"] = p.sdk_version;
        v["screen_resolution"] = p.screen_resolution;
        v["main_domain"] = p.main_domain;
        v["collect_url"] = p.collect_url;
        v["srv_url"] = p.srv_url;
        v["role_url"] = p.role_url;
        v["anti_addict_url"] = p.anti_addict_url;
    }
    if (addOwn) addOwn(&v);
    // Compact, members in key order, one line feed at the end.
    Json::FastWriter writer;
    return writer.write(v);
}

}  // namespace GAMELAUNCHER
