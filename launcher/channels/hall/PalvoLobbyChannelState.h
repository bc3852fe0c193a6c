#pragma once
// The Palvo lobby channel (op_ids 3127 and 3844): the Palvo game lobby, a program on the player's
// machine, starts the launcher with the player's id, user key and platform key and the port of a
// WebSocket server it runs. The launcher connects to /websocket/<id> while it initialises and
// keeps the link for the whole run; the launch waits until the link is up. Over the link the lobby
// hides or shows the windows (boss key), brings them to the front, and sends messages meant for
// the game, which are passed on byte for byte; the launcher tells the lobby when the game exits
// and passes on the game's VIP, web-page and pay requests. The game is updated as usual.
//
// The link: one WebSocket text frame per message, one JSON object with a string "cmd"; no
// heartbeat, no reconnection. A closed link stays closed.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "LinkLogPace.h"
#include "StandardChannelState.h"
#include "foundation/link_sieve.h"

class WebSocketLinkClient;

namespace GAMELAUNCHER {

// One message on the link: the UTF-8 text of one JSON object with a string member "cmd".
using PalvoHallMessage = std::string;

class PalvoLobbyChannelState : public StandardChannelState {
  public:
    explicit PalvoLobbyChannelState(ChannelSeams seams = ChannelSeams());
    ~PalvoLobbyChannelState() override;

    void Uninit() override { m_logPace.Flush(); }
    bool NeedGameUpdate() override { return true; }
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnNotifyExit() override;
    void OnRevGameClosed() override;
    void OpenUrl(std::string params, int openMode) override;
    void OpenPayPage(const std::string& params) override;
    void HandleAcMsg(const std::string& action, const std::string& params) override;
    std::string BuildGameParams() override;

    // True when the options hold all four keys "id", "key", "port" and "pfkey".
    static bool HasAllArgs(const std::map<std::wstring, std::wstring>& options);
    // Creates the link client and starts the connection to the lobby under the path of the id.
    virtual bool ConnectLobby();

    // The most bytes a lobby message may have. What the lobby sends for the game is its own
    // matter (a list of friends, gifts or goods: 6,000 friends came to 282 KB), so a message is
    // bounded by its bytes, not by its values. A larger frame is read past and dropped, logged with
    // its size; the link, the run's only one, stays.
    static constexpr size_t kMaxLobbyMessage = 1024 * 1024;
    // The least time between two notices that the lobby's link is gone (the game's requests after it
    // closed each tell the player, and a game may send them in a loop).
    static constexpr uint64_t kLobbyLostNoticeGapMs = 10000;

    // The link's events (on the UI thread). sieved: the text passed the link's sieve, which read it
    // whole; only its "cmd" and "show" are read again (a large message for the game is not parsed
    // a second time on this thread).
    void OnLobbyConnected(bool up);
    void OnLobbyClosed();
    void OnLobbyMessage(const PalvoHallMessage& text, bool sieved = false);
    // Invalid messages that the sieve took out before they reached the UI thread.
    void OnLobbyDropped(size_t count);
    // What the sieve last refused (its size and why), for the log line on the UI thread.
    struct RefusedMessage {
        std::mutex lock;
        size_t bytes = 0;
        std::string reason;
    };
    // The sieve of the link, on its poll thread: an invalid message (empty, not one JSON object
    // with a non-empty "cmd", larger than kMaxLobbyMessage) is taken out and counted there, so a
    // flood of them neither queues an event each nor spends the UI thread's time. The last one
    // refused is noted in refused, when given.
    static LinkSieve InvalidMessageSieve(std::shared_ptr<RefusedMessage> refused = nullptr);
    // Which messages of the link only matter as the latest of their kind: a boss key (the windows'
    // state) and a bring to top. One still waiting for the UI thread is replaced by the next, so a
    // burst of them costs the thread one each (207,000 of them held a message for the game back
    // for over 40 seconds).
    static LinkSupersede WindowCommandKinds();

    // What a lobby message was taken for.
    enum class LobbyCommand { Invalid, BossKey, BossKeyIgnored, BringToTop, ToGame };
    // The reading of a lobby message, without acting on it; *show receives the boss key's value,
    // *reason why it is invalid.
    static LobbyCommand ReadLobbyMessage(const PalvoHallMessage& text, int* show = nullptr,
                                         std::string* reason = nullptr);
    // The same of a text that ParseWholeJsonObject took (the sieve's): only "cmd" and "show" are read.
    static LobbyCommand ReadSievedLobbyMessage(const PalvoHallMessage& text, int* show = nullptr);

    bool IsConnected() const { return m_connected; }
    const std::wstring& Id() const { return m_id; }
    const std::wstring& Port() const { return m_port; }

  protected:
    ArgsRule ArgumentRule() const override;
    ActionRule ActionVariant() const override;
    LaunchKeyRule LaunchKeys() const override;
    CustomDatRow CustomRow() const override { return CustomDatRow{true, false, false}; }
    std::vector<std::wstring> SecretKeys() const override;
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;

    // Sends the text while the link is up; dropped without a word otherwise.
    void SendToLobby(const std::string& text);
    // A request of the game for the lobby (what: "pay", "VIP", "page"), sent as SendToLobby sends;
    // once the link has closed, logged (at the link's pace) and the player told, at most once in
    // kLobbyLostNoticeGapMs.
    void SendRequestToLobby(const std::string& text, const wchar_t* what);
    void TellPlayerLobbyLost();
    uint64_t m_lobbyLostToldMs = 0;  // when the player was last told, on the channel's clock; 0: never

    std::wstring m_port;
    std::wstring m_id;
    std::wstring m_key;
    std::wstring m_pfkey;
    std::shared_ptr<WebSocketLinkClient> m_link;
    bool m_connected = false;
    // Invalid messages are logged at most once a second, with the number since the last line.
    void CountInvalidMessages(size_t count, size_t bytes, const std::string& reason);
    LinkLogPace m_logPace;
    std::shared_ptr<RefusedMessage> m_refused = std::make_shared<RefusedMessage>();
};

}  // namespace GAMELAUNCHER
