#include "GameHallDunmoreChannelState.h"

#include <json/json.h>

#include <mutex>
#include <vector>

#include "ChannelContext.h"
#include "ChannelHost.h"
#include "ChannelParams.h"
#include "ChannelShell.h"
#include "HallCopyDataRecord.h"
#include "HallMessenger.h"
#include "PartnerLibrary.h"
#include "PumpingWait.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kHallTag[] = L"[Ostragame hall]";
const wchar_t kLobbyTag[] = L"[Ostragame lobby channel]";
const wchar_t kWinIdKey[] = L"--winid";
const wchar_t kTokenKey[] = L"--token";
const wchar_t kSourceKey[] = L"--source";
const wchar_t kServerIdKey[] = L"--serverid";
const wchar_t kNoServerId[] = L"0";
const wchar_t kLibraryName[] = L"DunmoreGameSDK.dll";

// The SDK's exports.
using SdkResultCallback = bool(__cdecl*)(wchar_t* json);
using SdkInitFn = void(__cdecl*)(SdkResultCallback callback);
using SdkLoginFn = void(__cdecl*)(wchar_t* json);

// The channel object that receives the SDK's result. The SDK may call back late, from its own
// thread, after the login gave up or the object is gone: the pointer is read and cleared under
// the lock, and a callback that finds none is ignored.
std::mutex g_receiverLock;
GameHallDunmoreChannelState* g_receiver = nullptr;

bool __cdecl DunmoreSdkResultCallback(wchar_t* json) {
    // No exception may cross into the partner's library.
    try {
        std::lock_guard<std::mutex> hold(g_receiverLock);
        if (g_receiver) g_receiver->OnSdkResult(json);
    } catch (...) {
    }
    return true;
}

DunmoreHallMessenger& Hall() { return DunmoreHallMessenger::GetInstance(); }
}  // namespace

GameHallDunmoreChannelState::GameHallDunmoreChannelState(ChannelSeams seams)
    : StandardChannelState(kLobbyTag, kHallTag, seams), m_serverId(kNoServerId) {}

GameHallDunmoreChannelState::~GameHallDunmoreChannelState() { StopTakingResults(); }

void GameHallDunmoreChannelState::Uninit() { StopTakingResults(); }

void GameHallDunmoreChannelState::StopTakingResults() {
    std::lock_guard<std::mutex> hold(g_receiverLock);
    if (g_receiver == this) g_receiver = nullptr;
    if (m_resultEvent) {
        CloseHandle(m_resultEvent);
        m_resultEvent = nullptr;
    }
}

ArgsRule GameHallDunmoreChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;
    return rule;
}

// The token is the player's login; it never reaches the log, nor does the platform's pzext that a
// hall may pass beside it (not read here, masked as the other halls mask it).
std::vector<std::wstring> GameHallDunmoreChannelState::SecretKeys() const {
    return {std::wstring(kTokenKey) + L"=", L"--pzext="};
}

int GameHallDunmoreChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& values) {
    if (ArgumentCount() == 1) {
        // Only the program: the login runs without a hall window.
        m_token.clear();
        m_source.clear();
        m_hallWindow.clear();
        m_serverId = kNoServerId;
        if (SdkLogin()) return kArgsOk;
        Uninit();
        return kArgsMissingValue;
    }
    auto value = [&values](const wchar_t* key) {
        auto found = values.find(key);
        return found == values.end() ? std::wstring() : found->second;
    };
    if (values.find(kWinIdKey) == values.end() || !ParseLiveHallWindowId(value(kWinIdKey))) {
        return FailMissingOption();
    }
    m_hallWindow = value(kWinIdKey);
    m_token = value(kTokenKey);
    m_source = value(kSourceKey);
    m_serverId = value(kServerIdKey);
    if (m_serverId.empty()) m_serverId = kNoServerId;
    if (SdkLogin()) return kArgsOk;
    return FailLobbyConnect();
}

std::string GameHallDunmoreChannelState::LoginJson(const std::string& appId, const std::string& cpId,
                                                   const std::string& bizId, const std::string& key) {
    // The members in the SDK's order; a quotation mark or backslash in a setting cannot change the
    // text's shape.
    auto quoted = [](const std::string& text) { return Json::valueToQuotedString(text.c_str()); };
    return "{\"appid\":" + quoted(appId) + ",\"cpid\":" + quoted(cpId) + ",\"bizid\":" + quoted(bizId) +
           ",\"key\":" + quoted(key) + "}";
}

bool GameHallDunmoreChannelState::SdkLogin() {
    Hall().SetHallWindow(m_hallWindow);
    EndStalePageProcesses();
    Shell().sleep(500);

    const ChannelParams empty;
    const ChannelParams& params = m_spParams ? *m_spParams : empty;
    const std::wstring login =
        Utf8ToWide(LoginJson(params.op_app_id, params.op_game_id, params.dunmore_sdk_bizid, params.dunmore_sdk_key));

    m_failed = false;
    m_refused = false;
    m_done = false;
    {
        std::lock_guard<std::mutex> hold(g_receiverLock);
        if (!m_resultEvent) m_resultEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(m_resultEvent);
        g_receiver = this;
    }

    PartnerLibrary library(kLibraryName, LibraryFolder());
    library.Load();
    const auto init = library.Find<SdkInitFn>("ZMSDKInit");
    const auto start = library.Find<SdkLoginFn>("ZMSDKLogin");
    if (!init || !start) {
        WriteLog(L"%ls sdk library or its exports missing (%lu).", kHallTag, library.LastError());
        StopTakingResults();
        m_failed = true;
        return false;
    }
    init(DunmoreSdkResultCallback);
    // The SDK gets a buffer of its own, freed when the call returns.
    std::vector<wchar_t> buffer(login.begin(), login.end());
    buffer.push_back(L'\0');
    start(buffer.data());
    buffer.clear();

    PumpingWaitResult waited = PumpingWaitResult::Signalled;
    if (!m_done) waited = WaitPumpingMessages(m_resultEvent, SdkResultLimitMs());
    // Whatever comes later is ignored.
    StopTakingResults();
    if (!m_done) {
        const bool quit = waited == PumpingWaitResult::Quit;
        WriteLog(L"%ls sdk login gave no result (%ls).", kHallTag, quit ? L"quit" : L"time limit");
        m_failed = true;
        // An SDK that never answers is a failed start, which the player is told about; only a
        // launcher already asked to quit ends without the notice.
        m_refused = quit;
    }
    if (m_refused) Host().SetExitCode(kExitPartnerLoginFailed);
    return !m_failed;
}

bool GameHallDunmoreChannelState::OnSdkResult(const wchar_t* json) {
    if (!json) {
        // No result yet: the login keeps waiting.
        m_failed = false;
        return false;
    }
    Json::Value root;
    bool ok = true;
    // Runs on the SDK's thread, inside its call: nothing may throw back into it.
    if (!ParseJsonValue(WideToUtf8(json), &root) || !root.isObject()) {
        // A result that says nothing is no login.
        m_failed = true;
        m_refused = true;
        ok = false;
    } else if (root["retcode"].isString() && root["retcode"].asString() != "success") {
        m_failed = true;
        m_refused = true;
        ok = false;
    } else {
        if (root["age"].isString()) m_user.age = root["age"].asString();
        const Json::Value& data = root["data"];
        if (data.isObject()) {
            if (data["tgt"].isString()) m_user.tgt = data["tgt"].asString();
            if (data["token"].isString()) m_user.token = data["token"].asString();
        }
        m_ready = true;
    }
    m_done = true;
    if (m_resultEvent) SetEvent(m_resultEvent);
    return ok;
}

void GameHallDunmoreChannelState::OnGameVerified() {
    StandardChannelState::OnGameVerified();
    Hall().SendText(m_token);
}

void GameHallDunmoreChannelState::OnNotifyExit() {
    if (m_ready) Hall().NotifyGameExit();
}

void GameHallDunmoreChannelState::OnAntiAddictionExit() {
    ChannelHost& host = Host();
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"cause:") + UiText(L"\u7531\u4e8e\u9632\u6c89\u8ff7\u9650\u5236,10\u79d2\u540e\u6e38\u620f\u5c06\u9000\u51fa!");
    box.applyText = UiText(L"OK");
    box.parent = host.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    // The game ends itself; the notice only tells the player why.
    box.callback = [](std::wstring, std::wstring, std::wstring&, int) { return 0; };
    host.ShowMessageBox(box);
}

void GameHallDunmoreChannelState::OpenUrlInChannel(const std::string& url) { Hall().OpenPageSized(Shell(), url); }

void GameHallDunmoreChannelState::OpenPayPage(const std::string& params) {
    if (!m_ready) return;
    const std::string url = UrlFromParams(params);
    if (!url.empty()) Hall().OpenPage(Shell(), url);
}

std::string GameHallDunmoreChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        v["age"] = m_user.age;
        v["tgt"] = m_user.tgt;
        v["token"] = m_user.token;
        if (m_spParams) {
            v["bizid"] = m_spParams->bizid;
            v["pay_url"] = m_spParams->pay_url;
            v["notify_url"] = m_spParams->notify_url;
        }
    });
}

}  // namespace GAMELAUNCHER
