// The link kit brings winsock2.h, which must come before windows.h.
#include <winsock2.h>

#include "DovelChannelState.h"

#include <windows.h>

#include <json/json.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "ChannelContext.h"
#include "ChannelHost.h"
#include "LauncherWndMsg.h"
#include "MaskedAnswer.h"
#include "foundation/aes_helper.h"
#include "foundation/base64_codec.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "foundation/tcp_link_client.h"

namespace GAMELAUNCHER {
namespace {

// Keeps a TCP link to a partner client and turns its TAB-ended units into login, close and
// heartbeat handling. CheckArgs opens the link and OnLinkUp asks for the login. Bytes then pass
// the sieve, OnLinkData, OnUnit and DecodeMessage before OnLoginAnswer or OnCloseRequest acts.
// Requests and answers leave encrypted through SendMessage, while heartbeats go bare. The watchdog
// holds the logged-in flag that gates the pay and exit messages, and it must stop before the link
// goes.
const wchar_t kPortKey[] = L"port_id";
const wchar_t kActionIdKey[] = L"action_id";
const wchar_t kLanguageKey[] = L"language";

// The vector of the link's cipher, agreed with the client; not a secret.
const char kLinkIvHex[] = "0c4e2b9a7d1f3e5c8b6a0d2f4c7e9a1b";
// Cannot be mistaken for a message: a single character is no complete base64 group.
const char kHeartbeat[] = "h";
// Base64 text holds no TAB, so this one byte can end a unit without any escaping.
const char kTerminator = '\t';

// The result code of a client answer: 0 when absent or not an integer. A whole number beyond the
// signed 32-bit range is a failure: read as 0 it would log the player in.
int AnswerCode(const Json::Value& code) {
    if (code.isInt()) return code.asInt();
    // 4294967296 is numeric and whole but fails isInt, so it gives -1 and the login is refused.
    if (code.isNumeric() && std::floor(code.asDouble()) == code.asDouble()) return -1;
    return 0;
}

// Reads the first count * 2 digits and ignores what follows them. They are all checked before the
// first conversion, so stoi cannot throw and a refused text leaves out untouched.
bool HexBytes(const std::string& hex, unsigned char* out, size_t count) {
    if (hex.size() < count * 2) return false;
    for (size_t i = 0; i < count * 2; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(hex[i]))) return false;
    }
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    return true;
}

// FastWriter ends its text with a line feed, which is sent as part of the message; only the log
// line drops it.
std::string Compact(const Json::Value& value) {
    Json::FastWriter writer;
    return writer.write(value);
}

std::string WithoutFinalLineFeed(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Shows the length alone: a secret of 40 bytes is logged as ***(40).
std::string Masked(const std::string& secret) { return "***(" + std::to_string(secret.size()) + ")"; }

}  // namespace

DovelChannelState::DovelChannelState(ChannelSeams seams)
    : StandardChannelState(L"[mrvgame lobby channel]", L"[mrvgame hall]", seams),
      m_watchdog(WatchdogHooks(), seams.Clock(), seams.Shell()),
      m_logPace(seams.Clock(), L"[DovelChannelState]", true) {}

DovelChannelState::~DovelChannelState() {
    // The watchdog goes before the link it sends through; the link's end cancels its callbacks.
    m_watchdog.Stop();
    m_link.reset();
}

// Ends the watchdog but leaves the link alone; the destructor's second Stop then finds no thread
// to join.
void DovelChannelState::Uninit() {
    m_watchdog.Stop();
    m_logPace.Flush();
}

// postToUi stays empty, so the watchdog creates its own dispatcher on the thread that calls Start.
// The hooks capture this, which is why the watchdog has to be stopped before the object's members
// go.
DovelHeartbeatWatchdog::Hooks DovelChannelState::WatchdogHooks() {
    DovelHeartbeatWatchdog::Hooks hooks;
    hooks.sendHeartbeat = [this] {
        if (m_link) m_link->Send(std::string(kHeartbeat) + kTerminator);
    };
    hooks.sendRestart = [this] { SendAction("restart_game"); };
    hooks.closeGame = [this] { CloseGameOrExit(); };
    hooks.boxOwner = [this] { return Host().GetGameMainWindow(); };
    hooks.boxText = [] { return UiText(L"Please restart the game.") + UiText(L"cause:") + UiText(L"Network disconnected"); };
    hooks.boxCaption = [] { return UiText(L"Warning"); };
    return hooks;
}

ArgsRule DovelChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;
    // One for each key that CheckArgs needs. The count does not show which keys came, so CheckArgs
    // still looks for each of them.
    rule.minimumCount = 3;
    return rule;
}

ActionRule DovelChannelState::ActionVariant() const {
    ActionRule rule;
    rule.reportHardware = false;
    return rule;
}

RestartNoticeRule DovelChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.overGameWindow = true;
    return rule;
}

// The match is exact and case-sensitive: "tc" gives "zh_TW", while "TC" falls through to "en".
std::string DovelChannelState::MappedLanguage(const std::wstring& argument) {
    static const struct {
        const wchar_t* argument;
        const char* language;
    } kLanguages[] = {{L"ar", "ar"}, {L"fr", "fr"}, {L"de", "de"}, {L"id", "id"},    {L"pl", "pl"},
                      {L"pt", "pt"}, {L"cn", "zh_CN"}, {L"tc", "zh_TW"}, {L"es", "es"}, {L"vi", "vi"}};
    for (const auto& l : kLanguages) {
        if (argument == l.argument) return l.language;
    }
    return "en";
}

int DovelChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& values) {
    // All three keys are checked before any is stored, so a missing one leaves the members as they
    // were and at() below cannot throw.
    for (const wchar_t* key : {kPortKey, kActionIdKey, kLanguageKey}) {
        if (values.find(key) == values.end()) return FailMissingOption(kArgsLinkFailed);
    }
    m_portId = values.at(kPortKey);
    // Stored before the link is opened, because OnLinkUp already puts the id into its "init"
    // message.
    m_actionId = WideToUtf8(values.at(kActionIdKey));
    if (m_spParams) m_spParams->lang = MappedLanguage(values.at(kLanguageKey));

    bool started = false;
    if (!m_portId.empty()) {
        m_link = std::make_shared<TcpLinkClient>();
        // Set before Connect, so that the first bytes to arrive already pass through the sieve.
        m_link->SetSieve(StreamSieve(), [this](size_t count) { OnLinkDropped(count); });
        started = m_link->Connect(
            L"", m_portId, [this](bool ok) { OnLinkUp(ok); }, [this](const std::string& bytes) { OnLinkData(bytes); },
            [this] { OnLinkClosed(); });
    }
    // An empty port, for which no link is made, and a connect that does not start end in the same
    // failure.
    if (!started) {
        WriteLog(L"%ls connect (%ls) failed. ", m_hallTag.c_str(), m_portId.c_str());
        return FailLobbyConnect();
    }
    return kArgsOk;
}

// ---------------------------------------------------------------------------------------------------
// The link's messages.

bool DovelChannelState::LinkKey(unsigned char key[16]) {
    // Taken at the first message and kept for the run.
    if (!m_keyTaken) {
        // Set before the attempt, so a failure is kept as well: it is logged once, and a key that
        // turns up in the parameters later is not looked at.
        m_keyTaken = true;
        m_keyValid = m_spParams && HexBytes(m_spParams->op_app_key, m_key, 16);
        if (!m_keyValid) {
            WriteLog(L"%ls", L"[DovelChannelState] op_app_key holds no 32 hexadecimal digits: the link is not read.");
        }
    }
    if (m_keyValid) std::memcpy(key, m_key, 16);
    return m_keyValid;
}

DovelHallMessage DovelChannelState::EncodeMessage(const std::string& json) {
    unsigned char key[16];
    // The cipher call gets a plain character pointer and no length, so a NUL inside the text would
    // cut the message short.
    if (json.size() > kMaxMessageText || json.find('\0') != std::string::npos || !LinkKey(key)) return std::string();
    unsigned char iv[17] = {};
    HexBytes(kLinkIvHex, iv, 16);
    // Padding adds 1 to 16 bytes, a full block when the text already fills its last one: 5 bytes
    // become 16, 16 become 32, and the largest text of 10239 becomes 10240, the limit
    // DecodeMessage accepts.
    const size_t padded = json.size() / 16 * 16 + 16;
    std::vector<unsigned char> cipher(padded + 16, 0);
    if (AesEncryptWithIv(json.c_str(), cipher.data(), key, reinterpret_cast<const char*>(iv)) != 1) {
        return std::string();
    }
    const int length = static_cast<int>(padded);
    std::vector<char> text(Base64Codec::EncodedSize(length), '\0');
    Base64Codec codec;
    if (codec.Encode(cipher.data(), length, text.data(), text.size()) != 1) return std::string();
    return std::string(text.data());
}

std::string DovelChannelState::DecodeMessage(const DovelHallMessage& unit, bool* dropped) {
    if (dropped) *dropped = false;
    const std::string bytes = Base64Codec::Decode(unit);
    // Text that yields no bytes is not flagged through dropped; the empty result then fails the
    // JSON parse in OnUnit and is counted there.
    if (bytes.empty()) return std::string();
    // Only whole cipher blocks that fit the cipher's area are read; anything else would be read past.
    // The reader counts such units and logs them once per read: a flood must not fill the disk.
    if (bytes.size() % 16 != 0 || bytes.size() > kMaxMessageText + 1) {
        if (dropped) *dropped = true;
        return std::string();
    }
    unsigned char key[16];
    if (!LinkKey(key)) return std::string();
    unsigned char iv[17] = {};
    HexBytes(kLinkIvHex, iv, 16);
    std::vector<unsigned char> plain(bytes.size() + 1, 0);
    if (AesDecryptWithIv(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                         plain.data(), key, reinterpret_cast<const char*>(iv)) != 1) {
        return std::string();
    }
    size_t length = bytes.size();
    // Padding is not checked: a last byte of 1 to 16 says how many bytes to remove, any other keeps all.
    const unsigned char last = plain[length - 1];
    // At least one whole block is present here, so the subtraction cannot go below zero: 32 bytes
    // ending in 5 leave 27, and 16 bytes ending in 16 leave an empty text.
    if (last >= 1 && last <= 16) length -= last;
    return std::string(reinterpret_cast<const char*>(plain.data()), length);
}

void DovelChannelState::SendMessage(const std::string& json) {
    // Without a link the message is dropped silently; nothing is queued for later.
    if (!m_link) return;
    const std::string message = EncodeMessage(json);
    if (message.empty()) {
        WriteLog(L"[DovelChannelState] message of %d bytes not sent.", static_cast<int>(json.size()));
        return;
    }
    m_link->Send(message + kTerminator);
    if (m_logPace.Loud()) {
        WriteLog(L"[DovelChannelState] send msg data: %ls", Utf8ToWide(WithoutFinalLineFeed(json)).c_str());
    }
}

void DovelChannelState::SendAction(const std::string& name) {
    Json::Value message(Json::objectValue);
    message["action"] = name;
    message["version"] = 1;
    message["action_id"] = m_actionId;
    SendMessage(Compact(message));
}

void DovelChannelState::OnLinkUp(bool) {
    WriteLog(L"%ls tcp connect success. ", m_hallTag.c_str());
    // Starts the login: the client's answer comes back through OnUnit to OnLoginAnswer.
    SendAction("init");
}

void DovelChannelState::OnLinkClosed() {
    m_logPace.Flush();
    WriteLog(L"%ls connect broken. ", m_hallTag.c_str());
    m_linkBroken = true;
    // Read before the flag is cleared, because the window is told whether a login was lost or
    // there was none.
    const bool was = LoggedIn();
    m_watchdog.SetLoggedIn(false);  // the watchdog ends at its next look
    m_ready = false;
    PostToLauncherWindow(LauncherWndMsg::Disconnected, was ? 1 : 0);
}

LinkSieve DovelChannelState::StreamSieve() {
    // What the unit the stream is in holds so far: nothing, the "h" of a heartbeat, or more.
    enum class Unit { Empty, Heartbeat, Other };
    // The unit's state lives in the closure and outlasts a read, so a message split over two reads
    // is still known as begun when its TAB comes. The bytes are compacted in place; kept never
    // passes the read position.
    return [unit = Unit::Empty](std::string& bytes) mutable -> size_t {
        size_t kept = 0;
        size_t dropped = 0;
        size_t unitAt = std::string::npos;  // where the unit began in this read's kept bytes
        bool heartbeatLast = false;         // the last unit this read kept was a heartbeat
        for (const char c : bytes) {
            if (c != kTerminator) {
                if (unit == Unit::Empty) {
                    unit = c == kHeartbeat[0] ? Unit::Heartbeat : Unit::Other;
                    unitAt = kept;
                } else {
                    // A second character rules out a heartbeat: "hh" is an ordinary unit even
                    // though it begins with "h".
                    unit = Unit::Other;
                }
                bytes[kept++] = c;
                continue;
            }
            // Neither this TAB nor any byte of the unit is kept: "\t\tab\t" becomes "ab\t" with
            // two dropped.
            if (unit == Unit::Empty) {
                ++dropped;
                continue;
            }
            // "h\th\th\t" becomes "h\t": each later heartbeat is rewound to where it began, and it
            // is not counted as dropped. A unit begun in an earlier read has no position here; its
            // first bytes have already gone on, so its TAB must be kept.
            if (unit == Unit::Heartbeat && heartbeatLast && unitAt != std::string::npos) {
                kept = unitAt;  // the run's first heartbeat of the read stands for it
            } else {
                heartbeatLast = unit == Unit::Heartbeat;
                bytes[kept++] = c;
            }
            unit = Unit::Empty;
        }
        bytes.resize(kept);
        return dropped;
    };
}

void DovelChannelState::OnLinkDropped(size_t count) { CountMalformed(count); }

// Takes both kinds of loss: empty units the sieve removed and units OnUnit refused.
void DovelChannelState::CountMalformed(size_t count) {
    m_logPace.Fault(L"malformed", L"[DovelChannelState] dropped a malformed message: no JSON object.", count);
}

void DovelChannelState::OnLinkData(const std::string& bytes) {
    m_stream += bytes;
    // The units are read where they lie and the stream's front goes once per read: the work stays
    // linear in what one read holds, however many units it carries.
    size_t start = 0;
    size_t tab;
    size_t droppedUnits = 0;
    while ((tab = m_stream.find(kTerminator, start)) != std::string::npos) {
        const std::string unit = m_stream.substr(start, tab - start);
        start = tab + 1;
        if (!OnUnit(unit)) ++droppedUnits;
    }
    // What stays is the start of a unit whose TAB has not come yet; the next read is appended to
    // it.
    m_stream.erase(0, start);
    // Measured after the complete units are gone, so a large read of many short messages is not
    // hit. Once the bytes are cleared, the rest of that message is read as a unit of its own when
    // its TAB arrives.
    if (m_stream.size() > kMaxPendingStream) {
        m_logPace.Fault(L"no end", L"[DovelChannelState] dropped " + std::to_wstring(m_stream.size()) +
                                       L" bytes without a message end.");
        m_stream.clear();
    }
    CountMalformed(droppedUnits);
}

bool DovelChannelState::OnUnit(const std::string& unit) {
    if (unit == kHeartbeat) {
        m_watchdog.OnClientHeartbeat();
        return true;
    }
    // An empty unit carries nothing: no decoding or parse is spent on it.
    if (unit.empty()) return false;
    bool dropped = false;
    const std::string text = DecodeMessage(unit, &dropped);
    if (dropped) return false;
    Json::Value message;
    // Also catches units that could not be decrypted, since their text is empty. Past this point
    // message is an object, which the member lookups below require.
    if (!ParseJsonValue(text, &message, nullptr, kMaxLinkMessageValues) || !message.isObject()) return false;
    LinkLogPace::Message logged(m_logPace);
    // What arrived, with the player's login parameters masked in whatever form they came.
    if (m_logPace.Loud()) {
        WriteLog(L"[DovelChannelState] receive msg data: %ls",
                 Utf8ToWide(MaskJsonMembers(WithoutFinalLineFeed(text), {"login_param"})).c_str());
    }
    std::string name;
    // An answer's "return_action" goes before "action". A name that is neither of the two handled
    // below is accepted and ignored, not counted as malformed.
    if (message["return_action"].isString()) {
        name = message["return_action"].asString();
    } else if (message["action"].isString()) {
        name = message["action"].asString();
    }
    const int code = AnswerCode(message["code"]);
    if (name == "init") {
        const Json::Value& data = message["data"];
        const std::string loginParam =
            data.isObject() && data["login_param"].isString() ? data["login_param"].asString() : std::string();
        OnLoginAnswer(code, loginParam);
    } else if (name == "passive_close_game") {
        OnCloseRequest();
    }
    return true;
}

void DovelChannelState::OnLoginAnswer(int code, const std::string& loginParam) {
    if (code == 0) {
        Json::Value login;
        // login_param is itself JSON text inside a string, so it needs a parse of its own. A uid
        // that is a number instead of a string does not count as a login.
        if (ParseJsonValue(loginParam, &login, nullptr, kMaxLinkMessageValues) && login.isObject() &&
            login["uid"].isString()) {
            const std::string uid = login["uid"].asString();
            if (m_spParams) m_spParams->user_id = uid;
            if (!uid.empty()) {
                // Must come before Start: the watchdog's thread runs only while this flag is set
                // and would otherwise end at once.
                m_watchdog.SetLoggedIn(true);
                m_linkBroken = false;
                // The whole login_param text is kept, not a part of it; BuildGameParams hands it
                // to the game as "user_key".
                if (m_spParams) m_spParams->user_key = loginParam;
            }
        }
    }
    m_ready = LoggedIn();
    if (m_ready) {
        m_watchdog.Start();  // one watchdog: a later login only renews its last heartbeat
        if (m_logPace.Loud()) WriteLog(L"%ls", L"[DovelChannelState] login success!");
    } else if (m_logPace.Loud()) {
        WriteLog(L"[DovelChannelState] login failed: %hs", Masked(loginParam).c_str());
    }
    HWND window = AttachedWindow();
    if (window && ::IsWindow(window)) PostToLauncherWindow(LauncherWndMsg::ConnectResult, m_ready ? 1 : 0);
}

void DovelChannelState::CloseGameOrExit() {
    ChannelHost& host = Host();
    if (host.GetGameMainWindow()) {
        host.CloseGame(false);
    } else {
        host.ExitApp(true, true);
    }
}

void DovelChannelState::OnCloseRequest() {
    Json::Value answer(Json::objectValue);
    answer["return_action"] = "passive_close_game";
    answer["version"] = 1;
    answer["action_id"] = m_actionId;
    // 0 says that a game window is there to be closed, 1 that there is none and the launcher exits
    // instead.
    answer["code"] = Host().GetGameMainWindow() ? 0 : 1;
    answer["msg"] = "close";
    // Sent before the close, which may end the launcher and the link with it.
    SendMessage(Compact(answer));
    CloseGameOrExit();
}

// ---------------------------------------------------------------------------------------------------
// The channel's operations.

void DovelChannelState::OnAction() {
    // The login may have come before there was a window to post ConnectResult to, so the state is
    // taken afresh before the base class acts.
    m_ready = LoggedIn();
    StandardChannelState::OnAction();
}

void DovelChannelState::OnRevGameClosed() {
    // Cleared first: the exit that follows sends no "close_game".
    m_watchdog.SetLoggedIn(false);
    Host().ExitApp(true, true);
}

void DovelChannelState::OnNotifyExit() {
    // Clearing the flag below makes a second call send nothing.
    if (!LoggedIn()) return;
    SendAction("close_game");
    m_watchdog.SetLoggedIn(false);
}

void DovelChannelState::OpenPayPage(const std::string& params) {
    if (!LoggedIn()) return;
    Json::Value pay;
    if (!ParseJsonValue(params, &pay) || !pay.isObject()) return;
    // The caller's other members are kept; these four replace any of the same name.
    pay["action"] = "pay";
    pay["version"] = 1;
    pay["action_id"] = m_actionId;
    pay["is_sub"] = 0;
    // The client reads this message in the indented form, made one line.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    std::string text = Json::writeString(builder, pay);
    // Removes layout only: the JSON writer escapes tabs and line feeds inside strings. The spaces
    // around the colons stay, as in {"action" : "pay"}, which the compact writer would not
    // produce.
    StringReplaceAll(text, "\t", "");
    StringReplaceAll(text, "\n", "");
    SendMessage(text);
}

// Needs the link but no login, unlike OpenPayPage.
void DovelChannelState::OpenUrlInChannel(const std::string& url) {
    Json::Value message(Json::objectValue);
    message["action"] = "open_window";
    message["version"] = 1;
    message["action_id"] = m_actionId;
    message["url"] = url;
    SendMessage(Compact(message));
}

void DovelChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    if (action == "DovelLogin_status") {
        Json::Value report(Json::objectValue);
        report["action"] = "login_report";
        report["version"] = 1;
        report["action_id"] = m_actionId;
        // Only the exact text "0" reports 0; any other, an empty one included, reports 1.
        report["login_status"] = params == "0" ? 0 : 1;
        SendMessage(Compact(report));
    }
    // The base class gets every action, the one reported above included.
    StandardChannelState::HandleAcMsg(action, params);
}

std::string DovelChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        // Both members are written even without parameters, then as empty strings.
        v["user_id"] = m_spParams ? m_spParams->user_id : std::string();
        v["user_key"] = m_spParams ? m_spParams->user_key : std::string();
    });
}

}  // namespace GAMELAUNCHER
