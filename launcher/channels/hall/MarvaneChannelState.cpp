// The link kit brings winsock2.h, which must come before windows.h.
#include <winsock2.h>

#include "MarvaneChannelState.h"

#include <windows.h>

#include <json/json.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "ChannelHost.h"
#include "LauncherWndMsg.h"
#include "MarvaneLinkKey.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "foundation/tcp_link_client.h"

namespace GAMELAUNCHER {
namespace {

// CheckArgs looks these names up by their exact text. The first, second, third and fourth are also
// the member names OnLinkUp sends in the bind message; the language and the port stay on this
// side.
const wchar_t kAccountKey[] = L"account";
const wchar_t kGameIdKey[] = L"g_id";
const wchar_t kServerIdKey[] = L"s_id";
const wchar_t kOpIdKey[] = L"op_id";
const wchar_t kLanguageKey[] = L"LanguageType";
const wchar_t kPortKey[] = L"port_id";

const char kHeartbeatAnswer[] = "0";

// The link key is a build setting (see MarvaneLinkKey.h.in); the vector is the helper's own.
const unsigned char* LinkKey() {
    // sizeof counts the literal's closing zero, so 17 means 16 key bytes; a key of another length
    // stops the build instead of being read past its end.
    static_assert(sizeof(QV_MARVANE_LINK_KEY) == 17, "the Marvane link key has 16 characters");
    return reinterpret_cast<const unsigned char*>(QV_MARVANE_LINK_KEY);
}

// FastWriter ends its text with a line feed, which counts towards kMaxMessageText and is encrypted
// with the rest.
std::string Compact(const Json::Value& value) {
    Json::FastWriter writer;
    return writer.write(value);
}

}  // namespace

MarvaneChannelState::MarvaneChannelState(ChannelSeams seams)
    : StandardChannelState(L"[mrvgame lobby channel]", L"[mrvgame hall]", seams),
      m_cipher(LinkKey()),
      m_logPace(seams.Clock(), L"[mrvgame hall]", true) {}

// The link goes first: its destruction cancels the callbacks that still point here.
MarvaneChannelState::~MarvaneChannelState() { m_link.reset(); }

ArgsRule MarvaneChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;
    // Only a lower bound: CheckArgs still requires each of its six names.
    rule.minimumCount = 4;
    return rule;
}

ActionRule MarvaneChannelState::ActionVariant() const {
    ActionRule rule;
    rule.reportHardware = false;
    rule.alwaysLaunch = true;
    return rule;
}

RestartNoticeRule MarvaneChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.exitAtOnceWhenHidden = true;
    return rule;
}

// Nothing is stored until all six names are found, so a failure leaves the members as they were
// and the at() calls below cannot throw. Only presence is checked; an empty value passes.
int MarvaneChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& values) {
    const wchar_t* const keys[] = {kAccountKey, kGameIdKey, kServerIdKey, kOpIdKey, kLanguageKey, kPortKey};
    for (const wchar_t* key : keys) {
        if (values.find(key) == values.end()) return FailMissingOption(kArgsLinkFailed);
    }
    m_account = values.at(kAccountKey);
    m_gameId = values.at(kGameIdKey);
    m_serverId = values.at(kServerIdKey);
    m_opId = values.at(kOpIdKey);
    m_language = values.at(kLanguageKey);
    m_portId = values.at(kPortKey);

    // The ids above must be stored first, because OnLinkUp puts them into the bind message. The
    // callbacks hold a bare this, and m_link is declared before m_cipher and m_logPace, so without
    // the destructor's reset it would outlive both.
    m_link = std::make_shared<TcpLinkClient>();
    m_link->SetSieve(MalformedChunkSieve(), [this](size_t count) { OnLinkDropped(count); });
    // True means only that the attempt began; its outcome arrives later in OnLinkUp.
    const bool started = m_link->Connect(
        L"", m_portId, [this](bool ok) { OnLinkUp(ok); }, [this](const std::string& chunk) { OnLinkChunk(chunk); },
        [this] { OnLinkClosed(); });
    if (!started) {
        WriteLog(L"%ls connect (%ls,%d) failed. ", m_hallTag.c_str(), m_portId.c_str(), _wtoi(m_portId.c_str()));
        return FailLobbyConnect();
    }
    return kArgsOk;
}

// ---------------------------------------------------------------------------------------------------
// The link.

void MarvaneChannelState::SendRaw(const std::string& bytes) {
    if (m_link) m_link->Send(bytes);
}

MarvaneHallMessage MarvaneChannelState::EncodeMessage(const std::string& json) {
    // 10240 bytes still pass, 10241 do not. A failed encryption below also returns the empty text,
    // so SendEncoded needs just one test.
    if (json.size() > kMaxMessageText) return std::string();
    // An empty text goes out as one block of zero bytes, as the client expects.
    const size_t length = json.empty() ? 16 : (json.size() + 15) / 16 * 16;
    // The length is rounded up to whole blocks: 20 bytes give 35 / 16 * 16 = 32, while 16 bytes
    // stay 16 with no extra padding block. The zero fill matters for an empty text, where Encrypt
    // is skipped and the buffer goes out as it is.
    std::vector<unsigned char> cipher(length, 0);
    if (!json.empty()) {
        const int n = m_cipher.Encrypt(reinterpret_cast<const unsigned char*>(json.data()),
                                       static_cast<int>(json.size()), cipher.data(), false);
        if (n <= 0) return std::string();
    }
    std::string text = m_cipher.Base64Encode(cipher.data(), static_cast<int>(cipher.size()));
    StringReplaceAll(text, "\n", "");
    StringReplaceAll(text, "\r", "");
    return text;
}

void MarvaneChannelState::SendEncoded(const std::string& json) {
    if (!m_link) return;
    const std::string message = EncodeMessage(json);
    if (message.empty()) {
        WriteLog(L"%ls message of %d bytes not sent: larger than the client reads.", m_hallTag.c_str(),
                 static_cast<int>(json.size()));
        return;
    }
    m_link->Send(message);
}

void MarvaneChannelState::OnLinkUp(bool ok) {
    WriteLog(L"%ls tcp connect success. ", m_hallTag.c_str());
    m_linkUp = ok;
    Json::Value bind(Json::objectValue);
    bind["account"] = WideToUtf8(m_account);
    bind["g_id"] = WideToUtf8(m_gameId);
    bind["s_id"] = WideToUtf8(m_serverId);
    bind["op_id"] = WideToUtf8(m_opId);
    bind["msg_id"] = "9";
    SendEncoded(Compact(bind));
    WriteLog(L"%ls send bind ...", m_hallTag.c_str());
    HWND window = AttachedWindow();
    // The handle may be absent or already destroyed, hence both tests; without a window the
    // outcome stays readable through IsLinkUp.
    if (window && ::IsWindow(window)) PostToLauncherWindow(LauncherWndMsg::ConnectResult, m_linkUp ? 1 : 0);
}

void MarvaneChannelState::OnLinkClosed() {
    // Faults still being counted are written before the line about the broken link, so the log
    // keeps their order.
    m_logPace.Flush();
    WriteLog(L"%ls connect broken. ", m_hallTag.c_str());
    // Read before the flag is cleared, so the window learns whether an established link was lost
    // (1) or there was none (0).
    const bool was = m_linkUp;
    m_linkUp = false;
    PostToLauncherWindow(LauncherWndMsg::Disconnected, was ? 1 : 0);
}

bool MarvaneChannelState::IsHeartbeat(const std::string& chunk) {
    // The byte "0", a zero byte or a letter counts as a heartbeat. A lone "5" does not, and
    // IsMalformedChunk then rejects it because 1 is no multiple of 16.
    return chunk.size() == 1 && !(chunk[0] >= '1' && chunk[0] <= '9');
}

// Only whole cipher blocks within the client's message area are read; anything else would be
// read past or half deciphered.
bool MarvaneChannelState::IsMalformedChunk(const std::string& chunk) {
    // With both conditions the largest chunk accepted is 65520 bytes, 4095 blocks.
    return !IsHeartbeat(chunk) && (chunk.empty() || chunk.size() % 16 != 0 || chunk.size() > kMaxChunk);
}

LinkSieve MarvaneChannelState::MalformedChunkSieve() {
    // The lambda captures nothing, so it can run on the poll thread without touching the channel's
    // state. Clearing the chunk takes it out, and the returned 1 is what OnLinkDropped gets to
    // count.
    return [](std::string& chunk) -> size_t {
        if (!IsMalformedChunk(chunk)) return 0;
        chunk.clear();
        return 1;
    };
}

void MarvaneChannelState::OnLinkDropped(size_t count) {
    m_logPace.Fault(L"malformed", m_hallTag + L" dropped a message: no whole cipher blocks or too large.",
                    count);
}

MarvaneChannelState::Chunk MarvaneChannelState::OnLinkChunk(const std::string& chunk) {
    if (IsHeartbeat(chunk)) {
        SendRaw(kHeartbeatAnswer);
        return Chunk::Heartbeat;
    }
    // The sieve applies the same test on the link; repeating it here keeps Decrypt to whole blocks
    // when OnLinkChunk is called directly.
    if (IsMalformedChunk(chunk)) {
        OnLinkDropped(1);
        return Chunk::Dropped;
    }
    // The extra zero byte ends the string read below even when the plain text fills its last
    // block: a 32-byte chunk gets 33 bytes.
    std::vector<unsigned char> plain(chunk.size() + 1, 0);
    if (m_cipher.Decrypt(reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<int>(chunk.size()),
                         plain.data(), false) <= 0) {
        return Chunk::Ignored;
    }
    const std::string text(reinterpret_cast<const char*>(plain.data()));  // up to the first zero byte
    Json::Value message;
    // The object test must come before the member lookups, which jsoncpp does not allow on an
    // array or a string. The id must be the text "1"; a number 1 is ignored.
    if (!ParseJsonValue(text, &message, nullptr, kMaxLinkMessageValues) || !message.isObject() ||
        !message["msg_id"].isString() || message["msg_id"].asString() != "1") {
        return Chunk::Ignored;
    }
    HandleLogin(message);
    return Chunk::Login;
}

std::string MarvaneChannelState::GameUserId(const std::string& account) {
    // "x_123" gives "123"; "x_1_2" has three parts and "123" has one, so both come back whole.
    const std::vector<std::wstring> parts = SplitWString(AnsiToWide(account), L'_');
    return parts.size() == 2 ? WideToAnsi(parts[1]) : account;
}

void MarvaneChannelState::HandleLogin(const Json::Value& message) {
    // Cleared first, so a login message with a failure code also withdraws an earlier ticket. The
    // ids below behave differently: one missing from the message keeps its previous value.
    m_pendingLogin.clear();
    if (message["mrv_id"].isString()) m_mrvId = message["mrv_id"].asString();
    if (message["client_id"].isString()) m_clientId = message["client_id"].asString();
    if (message["msg_id"].isString()) m_msgId = message["msg_id"].asString();
    const Json::Value& code = message["code"];
    if (code.isObject() && code["code"].isInt() && code["code"].asInt() == 0) {
        const Json::Value& data = code["data"];
        // A named null value, because gameData is a reference and needs something that lives as
        // long as it does when data is no object.
        const Json::Value none;
        const Json::Value& gameData = data.isObject() ? data["game_data"] : none;
        Json::Value login(Json::objectValue);
        login["data"] = "";
        login["msg"] = "\xE6\x88\x90\xE5\x8A\x9F";  // "success"
        login["osdk_ticket"] = JsonString(gameData, "osdk_ticket");
        login["status"] = 1;
        Json::Value user(Json::objectValue);
        user["login_sdk_name"] = JsonString(data, "type");
        user["user_id"] = GameUserId(JsonString(data, "account"));
        login["userinfo"] = user;
        m_pendingLogin = Compact(login);
    }
    // Whatever the message said, a running game's process id goes to the client.
    if (m_gameProcessId != 0) {
        // This uses the ids taken from the message above, so it must stay after them. Before
        // StartGame has succeeded the process id is 0 and nothing is sent.
        Json::Value pid(Json::objectValue);
        pid["mrv_id"] = m_mrvId;
        pid["client_id"] = m_clientId;
        pid["gamePId"] = std::to_string(m_gameProcessId);
        pid["msg_id"] = "20";
        SendEncoded(Compact(pid));
    }
}

// ---------------------------------------------------------------------------------------------------
// The channel's operations.

void MarvaneChannelState::OnAction() {
    // OpenPayPage, OpenUrl and OnNotifyExit test this flag; OnLinkClosed clears it again.
    m_linkUp = true;
    StandardChannelState::OnAction();
}

bool MarvaneChannelState::StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                                    IGameEventSink* sink) {
    // Names CommonChannelState directly, so an override in StandardChannelState would be bypassed.
    const bool started = CommonChannelState::StartGame(bridge, params, sink);
    if (started) m_gameProcessId = static_cast<uint32_t>(GetGameProcessId(bridge));
    return started;
}

void MarvaneChannelState::OnGameRequestLogin() {
    // Without a successful login message neither the game nor the client hears anything. The
    // ticket is not cleared after use, so a repeated request gets the same one.
    if (m_pendingLogin.empty()) return;
    Json::Value hand(Json::objectValue);
    hand["cmd"] = "exeToGameLogin";
    // The ticket is already JSON text and goes in as a string, not an object: {"status":1} arrives
    // as "{\"status\":1}" and has to be parsed a second time.
    hand["data"] = m_pendingLogin;
    Json::StyledWriter styled;
    Host().SendToGame(styled.write(hand));

    Json::Value data(Json::objectValue);
    data["account"] = WideToUtf8(m_account);
    data["g_id"] = WideToUtf8(m_gameId);
    data["s_id"] = WideToUtf8(m_serverId);
    data["op_id"] = WideToUtf8(m_opId);
    data["mrv_id"] = m_mrvId;
    data["client_id"] = m_clientId;
    data["msg_id"] = "1";
    Json::Value answer(Json::objectValue);
    answer["errcode"] = 0;
    answer["msg"] = "\xE8\x8E\xB7\xE5\x8F\x96\xE6\x88\x90\xE5\x8A\x9F";  // "obtained successfully"
    answer["data"] = data;
    SendEncoded(Compact(answer));
}

void MarvaneChannelState::OpenPayPage(const std::string& params) {
    if (!m_linkUp || !m_link) return;
    Json::Value pay;
    std::string text;
    // The channel's values replace members of the same name in the game's request. If params is no
    // JSON object, text stays empty and SendEncoded sends one block of zero bytes, 24 base64
    // characters.
    if (ParseJsonValue(params, &pay) && pay.isObject()) {
        pay["mrv_id"] = m_mrvId;
        pay["client_id"] = m_clientId;
        pay["msg_id"] = "13";
        pay["game_id"] = WideToUtf8(m_gameId);
        text = Compact(pay);
    }
    WriteLog(L"[MarvaneChannelState] pay data (%ls) ", AnsiToWide(text).c_str());
    SendEncoded(text);
}

void MarvaneChannelState::OpenUrl(std::string params, int openMode) {
    if (openMode != 1) {
        StandardChannelState::OpenUrl(params, openMode);
        return;
    }
    Json::Value page;
    // Unlike a pay request, an unreadable page request sends nothing.
    if (!ParseJsonValue(params, &page) || !page.isObject()) return;
    page["cmd"] = "open_web";
    if (m_linkUp && m_link) SendEncoded(Compact(page));
}

void MarvaneChannelState::OnNotifyExit() {
    if (!m_linkUp || !m_link) return;
    Json::Value exit(Json::objectValue);
    exit["cmd"] = "game_exit";
    SendRaw(Compact(exit));  // plain, unlike every other message
}

std::string MarvaneChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        // The account from the command line goes in whole, while the login ticket carries
        // GameUserId's shortened form of the account in the client's message.
        v["user_id"] = WideToUtf8(m_account);
        v["user_key"] = m_spParams ? m_spParams->user_key : std::string();
        v["pf"] = "mrvgame";
    });
}

}  // namespace GAMELAUNCHER
