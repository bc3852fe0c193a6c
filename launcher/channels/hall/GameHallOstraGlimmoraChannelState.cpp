/*
 * Takes the player's login straight from the command line, with no page or exchange in between.
 * CheckArgs stores the three values and sets m_ready, BuildGameParams hands them to the game, and
 * StartGame hides the launcher once the game runs. When the launcher ends, OnNotifyExit works out
 * the loader's path from its own and starts it with the exit notice.
 */
#include "GameHallOstraGlimmoraChannelState.h"

#include <windows.h>

#include <json/json.h>

#include "ChannelHost.h"
#include "LauncherBaseWnd.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
// The equals sign is part of each key: PrefixKeys hands out these strings and CheckArgs looks the
// values up by the same ones, so the spelling must stay shared.
const wchar_t kTokenKey[] = L"--token=";
const wchar_t kSourceKey[] = L"--source=";
const wchar_t kPzextKey[] = L"--pzext=";
}  // namespace

// A const at namespace scope is normally private to its source file; the extern declaration in the
// included header is what makes this one visible elsewhere.
const wchar_t* const kGameExitNotice = L"{\"type\":1}";

GameHallOstraGlimmoraChannelState::GameHallOstraGlimmoraChannelState(ChannelSeams seams)
    : StandardChannelState(L"[ostragame lobby channel]", L"[ostragame hall]", seams) {}
GameHallOstraGlimmoraChannelState::~GameHallOstraGlimmoraChannelState() = default;

std::vector<std::wstring> GameHallOstraGlimmoraChannelState::PrefixKeys() const {
    return {kTokenKey, kSourceKey, kPzextKey};
}

// The token is the login and pzext travels as the app secret: neither is written to the log.
std::vector<std::wstring> GameHallOstraGlimmoraChannelState::SecretKeys() const {
    return {kTokenKey, kPzextKey};
}

int GameHallOstraGlimmoraChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& values) {
    auto value = [&](const wchar_t* key) {
        auto it = values.find(key);
        return it == values.end() ? std::wstring() : it->second;
    };
    m_token = value(kTokenKey);
    m_source = value(kSourceKey);
    m_pzext = value(kPzextKey);
    // The token alone is required. A missing source or pzext becomes an empty string and reaches
    // the game as such.
    if (m_token.empty()) return kArgsMissingValue;
    m_ready = true;
    return kArgsOk;
}

bool GameHallOstraGlimmoraChannelState::StartGame(std::shared_ptr<VordicBridge> bridge,
                                                  std::shared_ptr<ChannelParams> params,
                                                  IGameEventSink* sink) {
    bool started = CommonChannelState::StartGame(bridge, params, sink);
    // Hidden only after a successful start, so a failed one leaves the launcher on screen.
    if (started && m_pWnd) m_pWnd->ShowLauncher(false);
    return started;
}

std::string GameHallOstraGlimmoraChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        v["merro_sdk_token"] = WideToUtf8(m_token);
        v["merro_sdk_appid"] = WideToUtf8(m_source);
        v["merro_sdk_appsecret"] = WideToUtf8(m_pzext);
    });
}

void GameHallOstraGlimmoraChannelState::OpenPayPage(const std::string& params) {
    if (!m_ready) return;
    const std::string url = UrlFromParams(params);
    if (url.empty()) return;
    // The address comes from the game; the pop-up's browser would as well show a local file.
    if (!IsWebAddress(url)) {
        WriteLog(L"%ls pay page refused, not a web address (%d bytes).", m_hallTag.c_str(),
                 static_cast<int>(url.size()));
        return;
    }
    Shell().openPayWindow(Host().GetGameMainWindow(), Utf8ToWide(url));
}

void GameHallOstraGlimmoraChannelState::OnNotifyExit() {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // If the call fails, n is 0 and the empty path is turned down by the separator test in
    // NotifyExitFrom.
    NotifyExitFrom(std::wstring(path, n));
}

bool GameHallOstraGlimmoraChannelState::NotifyExitFrom(const std::wstring& ownPath) {
    size_t sep = ownPath.find_last_of(L"\\/");
    if (sep == std::wstring::npos) {
        WriteLog(L"[ostragame hall] on notify exit of start path failed: %ls", ownPath.c_str());
        return false;
    }
    std::wstring folder = ownPath.substr(0, sep + 1);
    std::wstring file = ownPath.substr(sep + 1);
    // The dot is searched in the file name alone, so one in a folder name is not taken for an
    // extension.
    size_t dot = file.find_last_of(L'.');
    if (dot == std::wstring::npos) {
        WriteLog(L"[ostragame hall] on notify exit of start path exe failed: %ls", ownPath.c_str());
        return false;
    }
    // The last dot ends the stem and folder keeps its separator: "C:\Games\Play.exe" gives
    // "C:\Games\Play_main.exe", and "a.b.exe" gives "a.b_main.exe".
    std::wstring loader = folder + file.substr(0, dot) + L"_main.exe";
    if (!Shell().startProgram(loader, kGameExitNotice, folder)) {
        // GetLastError is evaluated before WriteLog runs, so the logging itself cannot overwrite
        // the code.
        WriteLog(L"[ostragame hall] on notify exit of run failed: %d, %ls",
                        static_cast<int>(GetLastError()), loader.c_str());
        return false;
    }
    return true;
}

}  // namespace GAMELAUNCHER
