// The link kit brings winsock2.h, which must come before windows.h.
#include <winsock2.h>

#include "TovaniPCChannelState.h"

#include <windows.h>

#include <json/json.h>

#include <climits>
#include <cwctype>

#include "ChannelHost.h"
#include "LauncherWndMsg.h"
#include "QrImageDownload.h"
#include "QrImageLeftovers.h"
#include "TovaniPCQRPayInfoWnd.h"
#include "compact_json.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "foundation/tcp_link_client.h"

namespace GAMELAUNCHER {
namespace {

const wchar_t kPortKey[] = L"port";
const wchar_t kAltTagKey[] = L"gamealttag";
const wchar_t kLinkTag[] = L"[TovaniPC hall]";

// The msg_id values on the link, shared with the client, so the numbers must stay as they are.
// kInit, kLogin and kPay travel both ways, kWebUrl is only sent and kCloseGame is only acted on
// when received.
enum ClientMessage : int {
    kInit = 1,
    kLogin = 2,
    kCloseGame = 3,
    kWebUrl = 4,
    kPay = 5,
};
// The flags of the init message alone; the messages after it go out with kTovaniEncryptedFlag,
// once the init answer has had its chance to bring a key.
constexpr int kInitFlags = 1;

// A launcher-wide waiting limit for the QR downloads still running when the channel goes.
constexpr unsigned kDownloadEndLimitMs = 2000;

// A line feed left by the writer is cut, so the text ends with the JSON itself.
std::string CompactText(const Json::Value& value) {
    std::string text = WriteCompactJson(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// "msg_id" and "error_code": an integer, or a text of decimal digits; missing (or of another
// type) counts as 0. False for a text that is no 32-bit decimal number: such a message is not
// understood.
bool ReadMessageNumber(const Json::Value& value, int* out) {
    *out = 0;
    if (value.isString()) {
        const std::string text = value.asString();
        // Ten digits are enough for INT_MAX (2147483647) and keep n far from overflowing.
        // "4294967295" gets through the loop and is refused by the range test after it; eleven
        // digits are refused here, leading zeros included.
        if (text.empty() || text.size() > 10) return false;
        long long n = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n > INT_MAX) return false;
        *out = static_cast<int>(n);
        return true;
    }
    // An integer that does not fit an int leaves 0 and still counts as understood, unlike a text
    // of the same size.
    if ((value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt()) *out = value.asInt();
    return true;
}

}  // namespace

TovaniPCChannelState::TovaniPCChannelState(ChannelSeams seams)
    : StandardChannelState(L"[Rizadezoza channel]", L"[Rizadezoza hall]", seams),
      m_logPace(seams.Clock(), kLinkTag, true) {}

TovaniPCChannelState::~TovaniPCChannelState() {
    // The link's end cancels its callbacks.
    m_link.reset();
    // Closed before the wait, so that the window's own download is cancelled first and does not
    // use up the time limit.
    CloseQrWindow();
    QrImageDownload::WaitEnded(kDownloadEndLimitMs);
}

void TovaniPCChannelState::Uninit() {
    m_logPace.Flush();
    // A QR window still open goes with its file at the run's end: its download is cancelled before
    // the process's network clean-up, which waits for it.
    CloseQrWindow();
}

// SendMessageW returns only once the window has handled WM_CLOSE, so the callers' next step comes
// after it. There may be no current window, or one whose handle is already gone, hence both tests.
void TovaniPCChannelState::CloseQrWindow() {
    TovaniPCQRPayInfoWnd* qr = TovaniPCQRPayInfoWnd::Current();
    if (qr != nullptr && ::IsWindow(qr->GetHWND())) ::SendMessageW(qr->GetHWND(), WM_CLOSE, 0, 0);
}

ArgsRule TovaniPCChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;
    rule.minimumCount = 2;
    rule.everyFailureCode = kArgsMissingValue;
    return rule;
}

RestartNoticeRule TovaniPCChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.endGameFirst = true;
    return rule;
}

int TovaniPCChannelState::TooFewArguments(int) { return FailLobbyConnect(kArgsMissingValue); }

// Skips leading white space, takes one sign and reads digits up to the first other character; -1
// means no usable index. " 12ab" gives 12 and "-0" gives 0, while "100" and "-5" give -1.
int TovaniPCChannelState::ParseAltIndex(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    const size_t digits = i;
    long long value = 0;
    // The limit is tested after each digit, so value cannot overflow however long the run of
    // digits is.
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > INT_MAX) return -1;  // beyond a 32-bit number: not an index
    }
    // Without this test a text with no digits, such as "+" or "abc", would come out as index 0.
    if (i == digits) return -1;
    if (negative) value = -value;
    return value >= 0 && value <= 99 ? static_cast<int>(value) : -1;
}

// The index is read before the link is started because each message to the client carries it. An
// unusable index leaves m_altIndex as it was and does not fail the start; a missing or empty port,
// or a connect that fails, does.
int TovaniPCChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& values) {
    auto alt = values.find(kAltTagKey);
    if (alt != values.end() && !alt->second.empty()) {
        const int index = ParseAltIndex(alt->second);
        if (index >= 0) m_altIndex = index;
    }
    auto port = values.find(kPortKey);
    if (port != values.end() && !port->second.empty()) {
        if (ConnectClient(port->second)) return kArgsOk;
        WriteLog(L"[tovaniPC hall] connect (%d) failed. ", static_cast<int>(std::wcstol(port->second.c_str(), nullptr, 10)));
    }
    return FailLobbyConnect(kArgsMissingValue);
}

// ---------------------------------------------------------------------------------------------------
// The link.

bool TovaniPCChannelState::ConnectClient(const std::wstring& port) {
    // The callbacks hold a bare pointer to this channel, so the link must not outlive it; the
    // destructor resets m_link first for that reason.
    m_link = std::make_shared<TcpLinkClient>();
    return m_link->Connect(
        L"", port, [this](bool up) { OnClientConnected(up); },
        [this](const std::string& chunk) { OnFrameReceived(chunk); }, [this] { OnClientClosed(); });
}

void TovaniPCChannelState::OnClientConnected(bool up) {
    WriteLog(L"%ls connect success. ", kLinkTag);
    m_connected = up;
    m_linkBroken = false;
    SendClientMessage(kInit, kInitFlags, std::string(), std::string());
    // Posted only when the launcher window is already there. If it is not, the result stays in
    // m_connected, from which OnAction later sets m_ready.
    HWND window = AttachedWindow();
    if (window && ::IsWindow(window)) PostToLauncherWindow(LauncherWndMsg::ConnectResult, up ? 1 : 0);
}

void TovaniPCChannelState::OnClientClosed() {
    m_logPace.Flush();
    WriteLog(L"%ls connect broken. will be close...", kLinkTag);
    // Saved before it is cleared, because the message posted at the end tells the window whether
    // the link had been up (1) or not (0).
    const bool was = m_connected;
    m_connected = false;
    m_linkBroken = true;
    Host().CloseGame(false);
    // The window hears of it too: a client that was never there, or that closed before the
    // launch, ends the start with the link notice instead of a hidden window waiting for ever.
    PostToLauncherWindow(LauncherWndMsg::Disconnected, was ? 1 : 0);
}

bool TovaniPCChannelState::WriteToLink(const std::string& frame) { return m_link && m_link->Send(frame); }

// m_linkKey is read at each send, so frames sent after the init answer use the key that answer
// brought.
bool TovaniPCChannelState::SendFrame(const std::string& text, int flags) {
    return WriteToLink(BuildTovaniFrame(text, static_cast<uint32_t>(flags), m_linkKey));
}

// Builds the one message form of this channel: game_id, op_id, game_altIndex and msg_id, plus one
// member of the caller's choice. Key "payparam" with value "p1" adds "payparam":"p1"; an empty key
// adds nothing, while an empty value under a real key is still sent. Without parameters both ids
// are empty texts.
bool TovaniPCChannelState::SendClientMessage(int msgId, int flags, const std::string& key, const std::string& value) {
    Json::Value message(Json::objectValue);
    message["game_id"] = m_spParams ? m_spParams->game_id : std::string();
    message["op_id"] = m_spParams ? m_spParams->op_id : std::string();
    message["game_altIndex"] = m_altIndex;
    message["msg_id"] = msgId;
    if (!key.empty()) message[key] = value;
    return SendFrame(CompactText(message), flags);
}

// TCP keeps no message borders: a chunk may hold part of a frame or several. The bytes are
// therefore gathered in m_reader and taken out frame by frame, and an unfinished rest waits for
// the next chunk.
void TovaniPCChannelState::OnFrameReceived(const std::string& chunk) {
    m_reader.Append(chunk);
    TovaniPCHallMessage body;
    int malformed = 0;
    // The key is read again for every frame: the init answer of one read hands it to the next.
    while (m_reader.Next(m_linkKey, &body)) {
        if (!DispatchClientMessage(body)) ++malformed;
    }
    // Counted, and logged at the link's pace: a flood must not fill the disk.
    malformed += m_reader.TakeDropped();
    if (malformed > 0) {
        m_logPace.Fault(L"malformed",
                        std::wstring(kLinkTag) +
                            L" dropped a malformed message: no whole cipher blocks or no JSON object.",
                        static_cast<size_t>(malformed));
    }
    std::wstring badHeader;
    if (m_reader.TakeBadHeader(&badHeader)) m_logPace.Fault(L"header", badHeader);
}

// Returns false only when the body does not parse to a JSON object, which OnFrameReceived counts
// as malformed. A body of nothing but zero bytes, an unreadable msg_id or error_code and an
// unknown msg_id all return true and are passed over.
bool TovaniPCChannelState::DispatchClientMessage(const TovaniPCHallMessage& body) {
    // A deciphered body ends in the zero bytes that filled its last block.
    const size_t end = body.find_last_not_of('\0');
    if (end == std::string::npos) return true;
    Json::Value message;
    const bool parsed = ParseJsonValue(body.substr(0, end + 1), &message, nullptr, kMaxLinkMessageValues);
    if (!parsed || !message.isObject()) return false;
    // Lives until the method returns, so the Loud tests below are made while it is in place.
    LinkLogPace::Message logged(m_logPace);
    int msgId = 0;
    int errorCode = 0;
    if (!ReadMessageNumber(message["msg_id"], &msgId) || !ReadMessageNumber(message["error_code"], &errorCode)) {
        return true;
    }
    ChannelHost& host = Host();
    switch (msgId) {
        case kInit: {
            if (errorCode != 0) {
                if (m_logPace.Loud()) WriteLog(L"Error: Init game failed code: %d", errorCode);
                return true;
            }
            const Json::Value& key = message["datastr"];
            // A key of any other size is ignored and the one in use stays. The key has to be
            // stored before the login request below goes out, since SendFrame frames that request
            // with m_linkKey.
            if (key.isString() && key.asString().size() == kTovaniKeySize) m_linkKey = key.asString();
            if (m_logPace.Loud()) {
                WriteLog(L"%ls recv init msg of alt %d and will ask login...", kLinkTag, m_altIndex);
            }
            SendClientMessage(kLogin, static_cast<int>(kTovaniEncryptedFlag), std::string(), std::string());
            break;
        }
        case kLogin: {
            const Json::Value& account = message["user_account"];
            const Json::Value& ticket = message["user_ticketdata"];
            if (account.isString() && m_spParams) m_spParams->user_id = account.asString();
            if (ticket.isString()) m_ticket = ticket.asString();
            // The game asked before a ticket was there, so HandleAcMsg left the request pending
            // and it is answered now. If this message brought no ticket either, AnswerLoginRequest
            // returns early and the request stays pending for the next one.
            if (m_loginRequested) {
                OnGameRequestLogin();
                AnswerLoginRequest();
            }
            if (m_logPace.Loud()) {
                WriteLog(L"%ls recv alt %d ticket login: %hs", kLinkTag, m_altIndex,
                         m_spParams ? m_spParams->user_id.c_str() : "");
            }
            break;
        }
        case kCloseGame:
            host.CloseGame(false);
            break;
        case kPay: {
            // The payment details are JSON inside a JSON text, so ShowQrPayInfo parses them a
            // second time.
            const Json::Value& info = message["qrpayinfo"];
            if (info.isString()) ShowQrPayInfo(info.asString());
            break;
        }
        default:
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The game's requests.

void TovaniPCChannelState::OnAction() {
    m_ready = m_connected;
    RemoveQrLeftovers();
    StandardChannelState::OnAction();
}

void TovaniPCChannelState::RemoveQrLeftovers() {
    // The sweep runs once per channel. While the parameters are missing the flag stays unset, so a
    // later call can still do it.
    if (m_qrLeftoversSwept || !m_spParams) return;
    m_qrLeftoversSwept = true;
    SweepLeftoverQrImages(m_spParams->op_id, m_spParams->game_id, kLinkTag);
}

void TovaniPCChannelState::OnRevGameClosed() { Host().ExitApp(true, false); }

void TovaniPCChannelState::OpenUrlInChannel(const std::string& url) {
    SendClientMessage(kWebUrl, static_cast<int>(kTovaniEncryptedFlag), "weburl", UrlDecode(url));
}

// Passes on only an object whose "cmd" is the text "payqr": {"cmd":"payqr","param":"p1"} sends
// "payparam" with "p1". A "param" that is missing or no text is sent as an empty text, not
// dropped.
void TovaniPCChannelState::OpenPayPage(const std::string& params) {
    Json::Value root;
    if (!ParseJsonValue(params, &root) || !root.isObject()) return;
    if (!root["cmd"].isString() || root["cmd"].asString() != "payqr") return;
    const std::string param = root["param"].isString() ? root["param"].asString() : std::string();
    SendClientMessage(kPay, static_cast<int>(kTovaniEncryptedFlag), "payparam", param);
}

// Returns before the flag is cleared when there is no ticket, so a pending request is not lost.
// The ticket itself is kept and answers later requests too.
void TovaniPCChannelState::AnswerLoginRequest() {
    if (m_ticket.empty()) return;
    // Answered once: a later ticket only waits for the game's next request.
    m_loginRequested = false;
    Json::Value answer(Json::objectValue);
    answer["cmd"] = "exeToGameLogin";
    answer["data"] = m_ticket;
    Host().SendToGame(CompactText(answer));
}

void TovaniPCChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    WriteLog(L"[mobilegame hall] HandleAcMsg params: %ls", Utf8ToWide(params).c_str());
    if (action == "exeToGameLogin") {
        // Request and ticket may come in either order. With a ticket the game is answered at once;
        // without one the request is only remembered, and the client's login message triggers the
        // answer.
        if (m_ticket.empty()) {
            m_loginRequested = true;
            return;
        }
        AnswerLoginRequest();
        return;
    }
    if (action == "qrpayinfo_close") {
        TovaniPCQRPayInfoWnd* qr = TovaniPCQRPayInfoWnd::Current();
        if (qr != nullptr && ::IsWindow(qr->GetHWND())) ::SendMessageW(qr->GetHWND(), WM_CLOSE, 0, 0);
        return;
    }
    // The two actions above return before this point, so the base class does not see them.
    StandardChannelState::HandleAcMsg(action, params);
}

// The address stays empty unless "code" is 0 and data.qrcode.png is a text:
// {"code":0,"data":{"qrcode":{"png":"u"}}} gives "u", a code of 1 gives "". The empty address goes
// to ShowQr as well, so a failed payment also reaches the window instead of leaving the previous
// code on it unnoticed.
void TovaniPCChannelState::ShowQrPayInfo(const std::string& text) {
    std::string url;
    Json::Value info;
    if (ParseJsonValue(text, &info, nullptr, kMaxLinkMessageValues) && info.isObject()) {
        const Json::Value& code = info["code"];
        const Json::Value& data = info["data"];
        // Only a JSON integer 0; a number past 64 bits signed would make asLargestInt throw.
        const bool integer = code.type() == Json::intValue || code.type() == Json::uintValue;
        // Tested from the outside in: jsoncpp throws when a member is read by name from a number
        // or a text, so each level must prove to be an object before the next is read.
        if (integer && code.isInt64() && code.asInt64() == 0 &&
            data.isObject() && data["qrcode"].isObject() && data["qrcode"]["png"].isString()) {
            url = data["qrcode"]["png"].asString();
        }
    }

    // A newer payment takes the open window over: a window made for each payment (made, skinned,
    // shown and activated on this thread) stalled the game for seconds under five a second.
    TovaniPCQRPayInfoWnd* open = TovaniPCQRPayInfoWnd::Current();
    if (open != nullptr && ::IsWindow(open->GetHWND())) {
        open->ShowQr(url);
        return;
    }
    auto* wnd = new TovaniPCQRPayInfoWnd(m_spParams ? m_spParams->op_id : std::string(),
                                         m_spParams ? m_spParams->game_id : std::string(), Clock());
    // Until Open succeeds the window belongs to this method, which deletes it on failure. It is
    // registered as current only afterwards, so a window that failed to open is not found by the
    // next payment or by CloseQrWindow.
    if (!wnd->Open(Host().GetGameMainWindow())) {
        delete wnd;
        return;
    }
    TovaniPCQRPayInfoWnd::SetCurrent(wnd);
    wnd->ShowQr(url);
}

// Each field falls back to an empty text when there are no parameters, so the three keys are
// present either way. The client's login message overwrites user_id; a text built before it
// arrives holds whatever was there earlier.
std::string TovaniPCChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        v["channel_id"] = m_spParams ? m_spParams->channel_id : std::string();
        v["user_id"] = m_spParams ? m_spParams->user_id : std::string();
        v["exe_extra_parame"] = m_spParams ? m_spParams->exe_extra_parame : std::string();
    });
}

}  // namespace GAMELAUNCHER
