/*
 * Carries the partner engine through one run of the game: OnChannelNotify attaches it to the
 * game's window, HandleAcMsg and OpenPayPage turn the game's requests into calls on it, and
 * OnNotifyExit releases it. The game's bind request and the engine's param can come in either
 * order, so BindSession joins them with the help of a process-wide flag. The uid found in the
 * param is stored in the shared start parameters, where OpenPayPage later picks it up.
 */
#include "GameNimboVer2ChannelState.h"

#include <json/json.h>

#include "ChannelHost.h"
#include "ChannelParams.h"
#include "MaskedAnswer.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kHallTag[] = L"[Nimbogame hall]";
const wchar_t kLobbyTag[] = L"[Nimbogame lobby channel]";
const char kBindAction[] = "GameNimboVer2_BindSession";

// The game asked for the bind before the engine had a param. UI thread only.
bool g_bindPending = false;

}  // namespace

GameNimboVer2ChannelState::GameNimboVer2ChannelState(ChannelSeams seams, std::wstring engineFolder)
    : StandardChannelState(kLobbyTag, kHallTag, seams), m_engine(std::move(engineFolder)) {}

ArgsRule GameNimboVer2ChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::NotRead;
    return rule;
}

// With the command line not read there is no value to miss, so the channel is ready at once.
int GameNimboVer2ChannelState::CheckArgs(const std::map<std::wstring, std::wstring>&) {
    m_ready = true;
    return kArgsOk;
}

bool GameNimboVer2ChannelState::BindPending() { return g_bindPending; }

void GameNimboVer2ChannelState::ForgetBindRequest() { g_bindPending = false; }

// For the param "uid=7" the object holds cmd "GameNimboVer2_BindSession" and info "uid=7": the
// param travels as one string, and the writer escapes quotes in it.
std::string GameNimboVer2ChannelState::BindMessage(const std::string& gameParam) {
    Json::Value message(Json::objectValue);
    message["cmd"] = kBindAction;
    message["info"] = gameParam;
    Json::StyledWriter writer;
    return writer.write(message);
}

void GameNimboVer2ChannelState::BindSession(bool asked) {
    const std::string param = m_engine.GetGameParam();
    if (!asked && !g_bindPending) return;
    if (param.empty()) {
        // A request from the game that finds no param yet is remembered here; OnChannelNotify
        // comes back with asked false once the engine is up.
        g_bindPending = asked;
        return;
    }
    // The param is the player's session with the platform: only its size reaches the log.
    WriteLog(L"%ls game param: ***(%d)", kHallTag, static_cast<int>(param.size()));
    // Stored for OpenPayPage, which passes user_id to the engine; without shared parameters the
    // game still gets its message.
    if (m_spParams) m_spParams->user_id = GetQueryValue(param, "uid");
    Host().SendToGame(BindMessage(param));
}

void GameNimboVer2ChannelState::OnChannelNotify() {
    const std::string name = m_spParams ? m_spParams->op_game_name : std::string();
    // The param is used only after Init succeeded, and false means that a game which has not asked
    // gets no message.
    if (m_engine.Init(name, Host().GetGameMainWindow())) BindSession(false);
}

void GameNimboVer2ChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    if (action == kBindAction) {
        BindSession(true);
        return;
    }
    StandardChannelState::HandleAcMsg(action, params);
}

void GameNimboVer2ChannelState::OpenPayPage(const std::string& params) {
    // The channel's key of the purchase is a secret of the player's session.
    WriteLog(L"%ls pay param: %ls", kHallTag, Utf8ToWide(MaskJsonMembers(params, {"channel_skey"})).c_str());
    Json::Value root;
    // Text that is not a JSON object is replaced by an empty object, so the member lookups below
    // stay valid and the engine is still called.
    if (!ParseJsonValue(params, &root) || !root.isObject()) root = Json::Value(Json::objectValue);
    const std::string userId = m_spParams ? m_spParams->user_id : std::string();
    const std::string appKey = m_spParams ? m_spParams->op_app_key : std::string();
    m_engine.ShowMiniPaySalesWnd(userId, JsonString(root, "channel_skey"), JsonString(root, "amount"),
                                 JsonString(root, "roleId"), JsonString(root, "productId"),
                                 JsonString(root, "strExt"), appKey);
}

void GameNimboVer2ChannelState::OnNotifyExit() { m_engine.Release(); }

std::string GameNimboVer2ChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        v["user_id"] = m_spParams ? m_spParams->user_id : std::string();
        v["user_key"] = m_spParams ? m_spParams->user_key : std::string();
    });
}

}  // namespace GAMELAUNCHER
