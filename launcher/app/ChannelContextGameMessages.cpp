// The game's messages: queued from any thread, drained and dispatched on the UI thread.
#include <windows.h>

#include <json/json.h>

#include <climits>
#include <exception>

#include "ChannelContext.h"
#include "ChannelState.h"
#include "LauncherApp.h"
#include "LauncherBaseWnd.h"
#include "PushWnd.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "progress_handler.h"
#include "VordicBridge.h"

namespace GAMELAUNCHER {
namespace {

bool ParseObject(const std::string& text, Json::Value& root) {
    return ParseJsonValue(text, &root) && root.isObject();
}

// "cmd": an integer written as one, within the signed 32-bit range.
bool ReadCommand(const Json::Value& root, int& cmd) {
    const Json::Value& v = root["cmd"];
    if ((v.type() != Json::intValue && v.type() != Json::uintValue) || !v.isInt()) return false;
    cmd = v.asInt();
    return true;
}

// "code" as the result commands read it: absent or null is 0, a boolean 1 or 0, a number within the
// signed 32-bit range its integer part. Any other kind (a text, an array, an object, a number out of
// range) makes the message unreadable, and it is ignored rather than read with a throwing accessor.
bool ReadCode(const Json::Value& root, int& code) {
    const Json::Value& v = root["code"];
    if (v.isNull()) {
        code = 0;
        return true;
    }
    if (v.isBool()) {
        code = v.asBool() ? 1 : 0;
        return true;
    }
    if (v.isInt()) {
        code = v.asInt();
        return true;
    }
    if (v.isDouble()) {
        double d = v.asDouble();
        if (d >= static_cast<double>(INT_MIN) && d < static_cast<double>(INT_MAX) + 1.0) {
            code = static_cast<int>(d);
            return true;
        }
    }
    return false;
}

// 0 unless the member is a number with an integral value within the signed 32-bit range.
int IntOrZero(const Json::Value& root, const char* key) {
    const Json::Value& v = root[key];
    return v.isNumeric() && !v.isBool() && v.isInt() ? v.asInt() : 0;
}

}  // namespace

PushWndInfo PushNoticeOf(const std::string& params, const std::string& sguid) {
    PushWndInfo info;
    Json::Value inner;
    if (ParseObject(params, inner)) {
        info.fields[1] = JsonString(inner, "wndTitle");
        info.fields[2] = JsonString(inner, "wndText");
        info.fields[3] = JsonString(inner, "icon_url");
        info.fields[6] = JsonString(inner, "delay_sec");
    }
    info.fields[5] = sguid;
    return info;
}

void ChannelContext::PostGameMessage(std::string message) {
    std::lock_guard<std::mutex> hold(m_queueLock);
    // A message refused or dropped wakes the window's thread too: its turn logs the loss.
    m_queue.Push(std::move(message));
    // One wake at a time: a burst of texts posts one message, not one each (a burst past the
    // thread's 10,000 posted messages would have made the launcher's own posts fail).
    if (!m_gameMessagesWaking && m_hNotifyWnd)
        m_gameMessagesWaking = PostMessageW(m_hNotifyWnd, NotifyWndMsg::GameMessage, 0, 0) != FALSE;
}

void ChannelContext::NotifyChannel(bool found) {
    if (found) PostToUi([this] {
        if (m_pChannelState) m_pChannelState->OnChannelNotify();
    });
}

void ChannelContext::WakeForRestOfGameMessages() {
    std::lock_guard<std::mutex> hold(m_queueLock);
    if (m_gameMessagesWaking || m_queue.Empty() || !m_hNotifyWnd) return;
    // Input and paint that wait go first: a posted message would come before them, a timer's
    // tick comes after them.
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) != 0)
        m_gameMessagesWaking = SetTimer(m_hNotifyWnd, kGameMessagesTimerId, USER_TIMER_MINIMUM, nullptr) != 0;
    else
        m_gameMessagesWaking = PostMessageW(m_hNotifyWnd, NotifyWndMsg::GameMessage, 0, 0) != FALSE;
}

void ChannelContext::LogLostGameMessages() {
    GameMessageQueue::Losses lost;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        lost = m_queue.TakeLosses();
    }
    if (lost.tooLarge > 0)
        m_gameLog.Fault(L"too large",
                        WStringFormat(L"[channel context] the game sent a message of more than %llu bytes (a game "
                                      L"message holds a few KiB): refused unread.",
                                      static_cast<unsigned long long>(GameMessageQueue::kMaxMessageBytes)),
                        lost.tooLarge);
    if (lost.dropped > 0)
        m_gameLog.Fault(L"dropped",
                        WStringFormat(L"[channel context] the game's messages waiting for the window reached %llu "
                                      L"KiB: a message of %llu bytes was dropped.",
                                      static_cast<unsigned long long>(GameMessageQueue::kMaxWaitingBytes / 1024),
                                      static_cast<unsigned long long>(lost.droppedBytes)),
                        lost.dropped);
}

void ChannelContext::DrainGameMessages() {
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_gameMessagesWaking = false;
    }
    if (m_hNotifyWnd) KillTimer(m_hNotifyWnd, kGameMessagesTimerId);
    LogLostGameMessages();
    // However the turn ends (its bounds, a command that throws), what it left gets a turn of its own.
    struct RestLater {
        ChannelContext& context;
        ~RestLater() { context.WakeForRestOfGameMessages(); }
    } restLater{*this};
    // A notice is held until the next text is known: a run of notices shows only its newest.
    std::string heldNotice;
    bool holding = false;
    const std::function<int64_t()>& clock = m_collaborators.clock;
    const int64_t start = clock();
    for (size_t taken = 0; taken < kGameMessagesPerTurn && clock() - start < kGameMessagesTurnMs; ++taken) {
        std::string text;
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            if (!m_queue.Pop(text)) break;
        }
        Json::Value root;
        int cmd = 0;
        // A text that is ignored changes nothing, so a run of notices goes on across it.
        if (!ReadGameMessage(text, root, cmd)) continue;
        if (cmd == kPushNoticeCommand) {
            heldNotice = JsonString(root, "params");
            holding = true;
            continue;
        }
        if (holding) {
            holding = false;
            ShowPushNotice(heldNotice);
        }
        RunGameCommand(cmd, root);
    }
    if (holding) ShowPushNotice(heldNotice);
}

void ChannelContext::ShowPushNotice(const std::string& params) {
    m_collaborators.showNotice(PushNoticeOf(params, m_spParams ? m_spParams->sguid : std::string()));
}

void ChannelContext::CloseAfterGame() {
    if (const int failure = GameEndCode())
        WriteLog(L"[channel context] the game ended after it reported a failure: exit code %d.", failure);
    ChannelState* state = m_pChannelState;
    if (!state) return;
    m_app.NoteEndCause(L"the game ended");
    // The game has ended and the launcher must end with it: the upload runs on a worker of its own
    // and the channel hears of the close at once (a launcher left hidden keeps the instance mutex
    // and refuses every later start).
    try {
        UploadGameLogs();
    } catch (const std::exception& e) {
        WriteLog(L"[channel context] game log upload failed: %ls", Utf8ToWide(e.what()).c_str());
    } catch (...) {
        WriteLog(L"%ls", L"[channel context] game log upload failed");
    }
    state->OnGameLogUpload(m_bSkipLogUpload);
    state->OnRevGameClosed();
}

void ChannelContext::NoteGameFailure() {
    int none = 0;
    m_gameFailure.compare_exchange_strong(none, LauncherExitCode);
}

int ChannelContext::GameEndCode() const { return m_gameFailure.load(); }

bool ChannelContext::SendToGame(std::string text) { return m_spBridge ? m_spBridge->PostEvent(text) : false; }

bool ChannelContext::ReadGameMessage(const std::string& message, Json::Value& root, int& cmd) {
    return ParseObject(message, root) && ReadCommand(root, cmd);
}

void ChannelContext::DispatchGameMessage(std::string message) {
    Json::Value root;
    int cmd = 0;
    if (ReadGameMessage(message, root, cmd)) RunGameCommand(cmd, root);
}

void ChannelContext::RunGameCommand(int cmd, const Json::Value& root) {
    ChannelState* state = m_pChannelState;
    LauncherApp& app = m_app;
    auto setStatus = [state](uint16_t s) {
        if (state) state->SetStatus(s);
    };
    int code = 0;
    switch (cmd) {
        case 255:
        case 265:
            app.ExitApp(false, false);
            break;
        case 257:
            if (!ReadCode(root, code)) return;
            setStatus(code == 0 ? LaunchStatusValue::AssociationOk : LaunchStatusValue::AssociationFailed);
            if (code != 0) {
                LauncherExitCode = 153;
                NoteGameFailure();
                if (IsWindowVisible()) {
                    ShowRestartNotice(L"related to game failed ...", false);
                } else {
                    WriteLog(L"[channel context] Connect game failed:%d.", code);
                    app.ExitApp(true, true);
                }
            }
            break;
        case 258:
            setStatus(LaunchStatusValue::Verifying);
            break;
        case 259:
            if (!ReadCode(root, code)) return;
            if (m_spTicker) {
                m_spTicker->Stop();
                if (code == 0) m_spTicker->SetStep(100);
            }
            setStatus(code == 0 ? LaunchStatusValue::VerifyOk : LaunchStatusValue::VerifyFailed);
            if (code != 0) {
                WriteLog(L"[channel context] the game reported that its verification failed (259, code %d).", code);
                LauncherExitCode = 155;
                NoteGameFailure();
            }
            if (state) {
                if (code == 0)
                    state->OnGameVerified();
                else
                    state->OnRevKickedOut();
            }
            break;
        case 260:
            setStatus(LaunchStatusValue::LoggingIn);
            break;
        case 261:
            if (!ReadCode(root, code)) return;
            setStatus(code == 0 ? LaunchStatusValue::LoginOk : LaunchStatusValue::LoginFailed);
            break;
        case 262:
            if (!ReadCode(root, code)) return;
            if (code == 0) setStatus(LaunchStatusValue::Running);
            break;
        case 263: {
            std::string params = JsonString(root, "params");
            if (!params.empty() && state) state->OpenUrl(params, IntOrZero(root, "open_mode"));
            break;
        }
        case 264: {
            std::string params = JsonString(root, "params");
            if (!params.empty() && state) state->OpenPayPage(params);
            break;
        }
        case 272: {
            std::string action = JsonString(root, "action");
            if (!action.empty() && state) state->HandleAcMsg(action, JsonString(root, "params"));
            break;
        }
        case 288: {
            // The game's own line, at the links' pace; a line feed in it must not write a line that
            // reads as the launcher's.
            LinkLogPace::Message logged(m_gameLog);
            if (m_gameLog.Loud())
                WriteLog(L"[channel context] type:%d,code:%d,msg:%ls", IntOrZero(root, "type"), IntOrZero(root, "code"),
                         ControlsEscaped(Utf8ToWide(JsonString(root, "msg"))).c_str());
            break;
        }
        case 289:
            WriteLog(L"%ls", L"[channel context] the game reported that the player was kicked out (289).");
            LauncherExitCode = 156;
            NoteGameFailure();
            if (state) state->OnRevKickedOut();
            break;
        case 290:
            if (!ReadCode(root, code)) return;
            if (state && code == 1) state->OnPaySuccess();
            if (state && code == -1) state->OnPayInsufficient();
            break;
        case 292:
            if (state) state->OnAntiAddictionExit();
            break;
        case kPushNoticeCommand:
            ShowPushNotice(JsonString(root, "params"));
            break;
        case 294:
            if (m_spTicker) m_spTicker->Stop();
            break;
        case 295:
            m_bSkipLogUpload = true;
            break;
        case 408:
            ++m_gameRun;
            if (m_spBridge) m_spBridge->Reset();
            if (m_hNotifyWnd) {
                if (LauncherBaseWnd* wnd = app.GetLauncherWnd()) wnd->ShowLauncher(true);
                PostToUi([this] { OnGameFilesChanged(); });
            }
            break;
        case 409:
            ++m_gameRun;
            LauncherExitCode = GameEndCode();
            if (m_bEndedUnannounced) {
                // Late: the game's end was dealt with when its process was seen gone.
                WriteLog(L"%ls", L"[channel context] the game's close message came after its end.");
                break;
            }
            CloseAfterGame();
            break;
        case 512:
            if (state) state->OnGameRequestLogin();
            break;
        case 513:
            LauncherExitCode = 0;
            if (state) state->RestartLauncher();
            break;
        default:
            break;
    }
}

}  // namespace GAMELAUNCHER
