#pragma once
// The Dovel channel (op_id 3389): the Dovel partner's client starts the launcher with a local TCP
// port, an action id and a language. The launcher connects, asks for the player's login ("init"),
// and once the client's answer carries a user id it is logged in: the launcher window starts the
// game, heartbeats flow both ways (with a watchdog that offers a restart when the client falls
// silent), the game's login status, pay and web requests go to the client, and the client may ask
// for the game to be closed. No game update.
//
// The link: every message is the base64 text (CR LF after every 72 characters) of its AES-128-CBC
// ciphertext with PKCS#7 padding, followed by a TAB; a heartbeat is "h" and a TAB. The key is the
// first 32 hexadecimal digits of init.dat "op_app_key". The stream is taken apart at its TABs, so
// a heartbeat and a message that arrive in one read are both read.
#include <memory>
#include <string>

#include "DovelHeartbeatWatchdog.h"
#include "LinkLogPace.h"
#include "StandardChannelState.h"
#include "foundation/link_sieve.h"

class TcpLinkClient;

namespace GAMELAUNCHER {

// One message on the link without its TAB: the base64 text of its ciphertext, CR LF after every 72
// characters.
using DovelHallMessage = std::string;

class DovelChannelState : public StandardChannelState {
  public:
    explicit DovelChannelState(ChannelSeams seams = ChannelSeams());
    ~DovelChannelState() override;

    void Uninit() override;
    bool NeedGameUpdate() override { return false; }
    void OnAction() override;
    void OnRevGameClosed() override;
    void OnNotifyExit() override;
    void OpenPayPage(const std::string& params) override;
    void HandleAcMsg(const std::string& action, const std::string& params) override;
    std::string BuildGameParams() override;

    // The launcher's language value for the client's "language" argument ("en" for any other).
    static std::string MappedLanguage(const std::wstring& argument);

    // The base64 text of the message (no TAB); empty when no key can be had or the text is too long.
    DovelHallMessage EncodeMessage(const std::string& json);
    // The message text of one unit of the stream; empty (and *dropped set) when it is no whole
    // number of cipher blocks or its padding is longer than it.
    std::string DecodeMessage(const DovelHallMessage& unit, bool* dropped = nullptr);
    // Encodes, appends the TAB and sends when the link exists; logs the text.
    void SendMessage(const std::string& json);
    // {"action": name, "version": 1, "action_id": ...}
    void SendAction(const std::string& name);

    // The link's events (on the UI thread).
    void OnLinkUp(bool ok);
    void OnLinkData(const std::string& bytes);
    void OnLinkClosed();
    // Messages that were taken out before they reached the UI thread.
    void OnLinkDropped(size_t count);
    // The sieve of the link, on its poll thread: takes the empty units (a TAB at the stream's start
    // or after a TAB) out of the stream and counts them, and folds a run of heartbeats within one
    // read into its first (a heartbeat only renews a time, and all of one read came at once). A
    // flood of bare TABs or of heartbeats then costs the UI thread nothing, not an event or a unit
    // each: ten seconds of heartbeats in a tight loop held the close back by over sixteen.
    static LinkSieve StreamSieve();

    bool LoggedIn() const { return m_watchdog.LoggedIn(); }
    bool WatchdogRunning() const { return m_watchdog.Running(); }
    const std::string& ActionId() const { return m_actionId; }

    // The largest text a message carries, and the most bytes the stream may hold without a TAB.
    static constexpr size_t kMaxMessageText = 10239;
    static constexpr size_t kMaxPendingStream = 65536;

  protected:
    ArgsRule ArgumentRule() const override;
    ActionRule ActionVariant() const override;
    RestartNoticeRule RestartNotice() const override;
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::Channel; }
    CustomDatRow CustomRow() const override { return CustomDatRow{true, false, true}; }
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;
    void OpenUrlInChannel(const std::string& url) override;

    // One unit of the stream: a heartbeat or a message. False when it was dropped as malformed.
    bool OnUnit(const std::string& unit);
    // Counts malformed messages for the log.
    void CountMalformed(size_t count);
    void OnLoginAnswer(int code, const std::string& loginParam);
    void OnCloseRequest();
    // Posts WM_CLOSE to the game's main window, or exits when there is none.
    void CloseGameOrExit();
    // The watchdog's hooks (the steps run on the UI thread).
    DovelHeartbeatWatchdog::Hooks WatchdogHooks();
    bool LinkKey(unsigned char key[16]);

    std::wstring m_portId;
    std::string m_actionId;
    std::shared_ptr<TcpLinkClient> m_link;
    std::string m_stream;  // bytes after the last TAB
    bool m_keyTaken = false;
    bool m_keyValid = false;
    unsigned char m_key[16] = {};
    DovelHeartbeatWatchdog m_watchdog;
    LinkLogPace m_logPace;
};

}  // namespace GAMELAUNCHER
