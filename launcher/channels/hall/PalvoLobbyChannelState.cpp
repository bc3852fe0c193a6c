// The link kit brings winsock2.h, which must come before windows.h.
#include <winsock2.h>

#include "PalvoLobbyChannelState.h"

#include <windows.h>

#include <json/json.h>

#include <memory>

#include "ChannelClock.h"
#include "ChannelContext.h"
#include "ChannelHost.h"
#include "LauncherBaseWnd.h"
#include "LauncherWndMsg.h"
#include "MsgBoxParams.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "foundation/websocket_link_client.h"

namespace GAMELAUNCHER {
namespace {

const wchar_t kHallTag[] = L"[palvo hall]";
const wchar_t kLobbyTag[] = L"[palvo lobby channel]";
const wchar_t kIdKey[] = L"id";
const wchar_t kKeyKey[] = L"key";
const wchar_t kPortKey[] = L"port";
const wchar_t kPfKeyKey[] = L"pfkey";
// The program and at least the four options.
constexpr size_t kMinimumArgCount = 5;

std::string Compact(const Json::Value& value) {
    Json::FastWriter writer;
    return writer.write(value);
}

// What the log shows of a received message: a lobby command whole; of a large message for the game
// its start (cut between characters) and its size, so one message never writes a mebibyte line.
std::string LoggedPart(const std::string& text) {
    const size_t kShown = 1024;
    if (text.size() <= kShown) return text;
    size_t end = kShown;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

PalvoLobbyChannelState::PalvoLobbyChannelState(ChannelSeams seams)
    : StandardChannelState(kLobbyTag, kHallTag, seams), m_logPace(seams.Clock(), kHallTag, true) {}

// The link goes first: its destruction cancels the callbacks that still point here.
PalvoLobbyChannelState::~PalvoLobbyChannelState() { m_link.reset(); }

ArgsRule PalvoLobbyChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;
    rule.minimumCount = kMinimumArgCount;
    return rule;
}

ActionRule PalvoLobbyChannelState::ActionVariant() const {
    ActionRule rule;
    rule.reportHardware = false;  // the launcher window reports it when it starts the launch
    return rule;
}

LaunchKeyRule PalvoLobbyChannelState::LaunchKeys() const {
    LaunchKeyRule rule;
    rule.opGameName = false;
    return rule;
}

std::vector<std::wstring> PalvoLobbyChannelState::SecretKeys() const {
    return {std::wstring(kKeyKey) + L"=", std::wstring(kPfKeyKey) + L"="};
}

bool PalvoLobbyChannelState::HasAllArgs(const std::map<std::wstring, std::wstring>& options) {
    for (const wchar_t* key : {kIdKey, kKeyKey, kPortKey, kPfKeyKey}) {
        if (options.count(key) == 0) return false;
    }
    return true;
}

int PalvoLobbyChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& options) {
    if (!HasAllArgs(options)) return FailMissingOption(kArgsLinkFailed);
    m_id = options.at(kIdKey);
    m_key = options.at(kKeyKey);
    m_port = options.at(kPortKey);
    m_pfkey = options.at(kPfKeyKey);
    WriteLog(L"%ls start connect %ls", kHallTag, m_port.c_str());
    if (!ConnectLobby()) {
        WriteLog(L"%ls connect (%ls,%ls) failed. ", kHallTag, m_id.c_str(), m_port.c_str());
        return FailLobbyConnect();
    }
    return kArgsOk;
}

bool PalvoLobbyChannelState::ConnectLobby() {
    m_link = std::make_shared<WebSocketLinkClient>();
    m_link->SetMaxMessageSize(kMaxLobbyMessage, true);
    m_link->SetSieve(InvalidMessageSieve(m_refused), [this](size_t count) { OnLobbyDropped(count); });
    m_link->SetSupersede(WindowCommandKinds());
    return m_link->Connect(
        m_id, m_port, [this](bool up) { OnLobbyConnected(up); },
        [this](const std::string& text) { OnLobbyMessage(text, true); }, [this] { OnLobbyClosed(); });
}

// ---------------------------------------------------------------------------------------------------
// The link.

void PalvoLobbyChannelState::OnLobbyConnected(bool up) {
    WriteLog(L"%ls connect success. ", kHallTag);
    m_connected = up;
    m_ready = up;
    m_linkBroken = false;
    HWND window = AttachedWindow();
    if (window && ::IsWindow(window)) PostToLauncherWindow(LauncherWndMsg::ConnectResult, up ? 1 : 0);
}

void PalvoLobbyChannelState::OnLobbyClosed() {
    m_logPace.Flush();
    WriteLog(L"%ls connect broken. ", kHallTag);
    const bool was = m_connected;
    m_linkBroken = true;
    m_connected = false;
    m_ready = false;
    PostToLauncherWindow(LauncherWndMsg::Disconnected, was ? 1 : 0);
}

namespace {

// The command of a message's "cmd" and "show" members.
PalvoLobbyChannelState::LobbyCommand CommandOf(const Json::Value& message, int* show, std::string* reason) {
    using LobbyCommand = PalvoLobbyChannelState::LobbyCommand;
    const Json::Value& cmd = message["cmd"];
    if (!cmd.isString() || cmd.asString().empty()) {
        if (reason) *reason = "no command";
        return LobbyCommand::Invalid;
    }
    const std::string name = cmd.asString();
    if (name == "boss_key") {
        // Only a JSON integer that fits 32 bits: jsoncpp would also take 1.0 or 1e0 as an int.
        const Json::Value& value = message["show"];
        const bool integer = value.type() == Json::intValue || value.type() == Json::uintValue;
        if (!integer || !value.isInt()) return LobbyCommand::BossKeyIgnored;
        if (show) *show = value.asInt();
        return LobbyCommand::BossKey;
    }
    if (name == "bring_to_top") return LobbyCommand::BringToTop;
    return LobbyCommand::ToGame;
}

}  // namespace

PalvoLobbyChannelState::LobbyCommand PalvoLobbyChannelState::ReadLobbyMessage(const PalvoHallMessage& text,
                                                                              int* show, std::string* reason) {
    if (text.size() > kMaxLobbyMessage) {
        if (reason) *reason = "larger than a lobby message may be";
        return LobbyCommand::Invalid;
    }
    // The text goes to the game byte for byte: it must be what the game can read whole, one
    // object in well-formed UTF-8; a NUL would cut it where the game reads it. Its size bounds
    // what reading it costs, whatever number of values it holds.
    Json::Value message;
    if (!ParseWholeJsonObject(text, &message, reason)) return LobbyCommand::Invalid;
    return CommandOf(message, show, reason);
}

PalvoLobbyChannelState::LobbyCommand PalvoLobbyChannelState::ReadSievedLobbyMessage(const PalvoHallMessage& text,
                                                                                    int* show) {
    Json::Value members;
    if (!ReadJsonObjectMembers(text, {"cmd", "show"}, &members)) return LobbyCommand::Invalid;
    return CommandOf(members, show, nullptr);
}

LinkSieve PalvoLobbyChannelState::InvalidMessageSieve(std::shared_ptr<RefusedMessage> refused) {
    return [refused](std::string& text) -> size_t {
        std::string reason;
        if (ReadLobbyMessage(text, nullptr, &reason) != LobbyCommand::Invalid) return 0;
        if (refused) {
            std::lock_guard<std::mutex> hold(refused->lock);
            refused->bytes = text.size();
            refused->reason = text.empty() ? std::string("empty") : reason;
        }
        text.clear();
        return 1;
    };
}

LinkSupersede PalvoLobbyChannelState::WindowCommandKinds() {
    return [](const std::string& text) -> int {
        switch (ReadSievedLobbyMessage(text)) {
            case LobbyCommand::BossKey:
                return 1;
            case LobbyCommand::BringToTop:
                return 2;
            default:
                return 0;
        }
    };
}

// A flood of invalid frames must not fill the disk: the first after a quiet second is logged at
// once, the rest are counted and logged once a second (or when the link closes). The line says
// what the last one was: its size and why it was refused.
void PalvoLobbyChannelState::CountInvalidMessages(size_t count, size_t bytes, const std::string& reason) {
    m_logPace.Fault(L"invalid",
                    std::wstring(kHallTag) + L" invalid ws msg. (" + std::to_wstring(bytes) + L" bytes: " +
                        Utf8ToWide(reason) + L") ",
                    count);
}

void PalvoLobbyChannelState::OnLobbyDropped(size_t count) {
    size_t bytes = 0;
    std::string reason;
    {
        std::lock_guard<std::mutex> hold(m_refused->lock);
        bytes = m_refused->bytes;
        reason = m_refused->reason;
    }
    CountInvalidMessages(count, bytes, reason);
}

void PalvoLobbyChannelState::OnLobbyMessage(const PalvoHallMessage& text, bool sieved) {
    int show = 0;
    std::string reason;
    const LobbyCommand command = sieved ? ReadSievedLobbyMessage(text, &show) : ReadLobbyMessage(text, &show, &reason);
    if (command == LobbyCommand::Invalid) {
        CountInvalidMessages(1, text.size(), reason.empty() ? std::string("not a lobby message") : reason);
        return;
    }
    // What arrived is logged for the messages read, while the link stays within its pace.
    LinkLogPace::Message logged(m_logPace);
    if (m_logPace.Loud()) WriteLog(L"%ls rec msg:%ls", kHallTag, Utf8ToWide(LoggedPart(text)).c_str());
    switch (command) {
        case LobbyCommand::Invalid:
            return;
        case LobbyCommand::BossKey:
            if (m_logPace.Loud()) WriteLog(L"%ls bosskey(%d).", kHallTag, show);
            PostToLauncherWindow(LauncherWndMsg::BossKey, show != 0 ? 1 : 0);
            return;
        case LobbyCommand::BossKeyIgnored:
            return;
        case LobbyCommand::BringToTop:
            PostToLauncherWindow(LauncherWndMsg::BringToTop, 0);
            if (m_logPace.Loud()) WriteLog(L"%ls rev sc wnd bringtop.", kHallTag);
            return;
        case LobbyCommand::ToGame:
            Host().SendToGame(text);
            return;
    }
}

void PalvoLobbyChannelState::SendToLobby(const std::string& text) {
    if (m_connected && m_link) m_link->SendText(text);
}

void PalvoLobbyChannelState::SendRequestToLobby(const std::string& text, const wchar_t* what) {
    if (!m_linkBroken) {
        SendToLobby(text);
        return;
    }
    // The lobby opens the game's pay, VIP and web pages: after its link closed (it is never opened
    // again) a request went nowhere, and the player clicked without anything happening.
    m_logPace.Fault(std::wstring(L"lost ") + what, std::wstring(kHallTag) + L" the game's " + what +
                                                      L" request cannot reach the lobby: the link to it closed.");
    TellPlayerLobbyLost();
}

void PalvoLobbyChannelState::TellPlayerLobbyLost() {
    const uint64_t now = Clock().nowMs();
    if (m_lobbyLostToldMs != 0 && now - m_lobbyLostToldMs < kLobbyLostNoticeGapMs) return;
    m_lobbyLostToldMs = now != 0 ? now : 1;
    ChannelHost& host = Host();
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"Please restart the game.") + UiText(L"cause:") + UiText(L"disconnect");
    box.applyText = UiText(L"OK");
    box.singleButton = true;
    box.parent = host.GetGameMainWindow();
    box.skin = L"XML_MSGBOX";
    host.ShowMessageBox(box);
}

// ---------------------------------------------------------------------------------------------------
// The channel's operations.

bool PalvoLobbyChannelState::StartGame(std::shared_ptr<VordicBridge> bridge,
                                       std::shared_ptr<ChannelParams> params, IGameEventSink* sink) {
    const bool started = CommonChannelState::StartGame(bridge, params, sink);
    if (started && m_pWnd) m_pWnd->ShowLauncher(false);
    return started;
}

void PalvoLobbyChannelState::OnNotifyExit() {
    Json::Value exit(Json::objectValue);
    exit["cmd"] = "game_exit";
    SendToLobby(Compact(exit));
}

void PalvoLobbyChannelState::OnRevGameClosed() {
    WriteLog(L"%ls Recive game close.", kHallTag);
    Host().ExitApp(true, true);
}

void PalvoLobbyChannelState::OpenUrl(std::string params, int openMode) {
    if (openMode != 1) {
        StandardChannelState::OpenUrl(params, openMode);
        return;
    }
    // The lobby opens the page: the game's whole request goes there, marked as a web page.
    if (UrlFromParams(params).empty()) return;
    Json::Value page;
    if (!ParseWholeJsonObject(params, &page)) return;
    page["cmd"] = "open_web";
    SendRequestToLobby(Compact(page), L"page");
}

void PalvoLobbyChannelState::OpenPayPage(const std::string& params) { SendRequestToLobby(params, L"pay"); }

void PalvoLobbyChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    if (action == "openVip") {
        SendRequestToLobby(params, L"VIP");
        return;
    }
    StandardChannelState::HandleAcMsg(action, params);
}

std::string PalvoLobbyChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        const ChannelParams empty;
        const ChannelParams& p = m_spParams ? *m_spParams : empty;
        v["op_app_key"] = p.op_app_key;
        v["user_id"] = WideToUtf8(m_id);
        v["user_key"] = WideToUtf8(m_key);
        v["pf_key"] = WideToUtf8(m_pfkey);
        v["pf"] = "palvogame";
        v["kyr_server_id"] = p.kyr_server_id;
        v["exe_extra_parame"] = p.exe_extra_parame;
        v["merro_sdk_appkey"] = p.merro_sdk_appkey;
        v["palvo_sandbox"] = p.palvo_sandbox;
    });
}

}  // namespace GAMELAUNCHER
