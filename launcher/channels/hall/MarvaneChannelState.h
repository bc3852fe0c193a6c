#pragma once
// The Marvane channel (op_id 2728): the maker's desktop client starts the launcher with the
// player's account, game and server ids and a local TCP port. The launcher connects, announces
// itself (bind), takes the player's login ticket from the client's login message, hands it to the
// game when the game asks for its login (command 512), and relays the game's pay and web requests
// and the game's exit to the client. No game update; the game starts once the window exists.
//
// The link: every message out is the base64 text of its AES-CBC ciphertext (zero padded), with no
// delimiter; every read in is one raw ciphertext; one byte other than "1" to "9" is a heartbeat,
// answered with "0". The game-exit notice goes out as plain JSON.
#include <memory>
#include <string>

#include "LinkLogPace.h"
#include "StandardChannelState.h"
#include "foundation/aes_helper.h"
#include "foundation/link_sieve.h"

class TcpLinkClient;

namespace GAMELAUNCHER {

// One message on its way to the client: the base64 text of its ciphertext, one unbroken line.
using MarvaneHallMessage = std::string;

class MarvaneChannelState : public StandardChannelState {
  public:
    explicit MarvaneChannelState(ChannelSeams seams = ChannelSeams());
    ~MarvaneChannelState() override;

    void Uninit() override { m_logPace.Flush(); }
    bool NeedGameUpdate() override { return false; }
    void OnAction() override;
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnNotifyExit() override;
    void OpenUrl(std::string params, int openMode) override;
    void OpenPayPage(const std::string& params) override;
    void OnGameRequestLogin() override;
    std::string BuildGameParams() override;

    // The base64 text of the message's ciphertext, one unbroken line. Empty for a text longer than
    // the client's message area (kMaxMessageText), which is then not sent.
    MarvaneHallMessage EncodeMessage(const std::string& json);
    static constexpr size_t kMaxMessageText = 10240;
    // A read of the link that is larger than this is no message of the client's.
    static constexpr size_t kMaxChunk = 65535;

    // A chunk of one byte that reads as the number 0 (every byte but the digits "1" to "9").
    static bool IsHeartbeat(const std::string& chunk);
    // The game's user id from the client's account: the part after "_" when the account has
    // exactly two parts (each trimmed), else the account as it came.
    static std::string GameUserId(const std::string& account);

    // What a read of the link was taken for.
    enum class Chunk { Heartbeat, Login, Ignored, Dropped };
    Chunk OnLinkChunk(const std::string& chunk);
    void OnLinkUp(bool ok);
    void OnLinkClosed();
    // Chunks the sieve took out before they reached the UI thread.
    void OnLinkDropped(size_t count);
    // A chunk that is neither a heartbeat nor whole cipher blocks within the client's message area.
    static bool IsMalformedChunk(const std::string& chunk);
    // The sieve of the link, on its poll thread: malformed chunks are taken out there and counted.
    static LinkSieve MalformedChunkSieve();

    bool IsLinkUp() const { return m_linkUp; }
    const std::string& PendingLoginText() const { return m_pendingLogin; }
    const std::wstring& Account() const { return m_account; }
    const std::wstring& PortId() const { return m_portId; }

  protected:
    ArgsRule ArgumentRule() const override;
    ActionRule ActionVariant() const override;
    RestartNoticeRule RestartNotice() const override;
    CustomDatRow CustomRow() const override { return CustomDatRow{true, false, true}; }
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;

    // Sends the bytes when the link exists; the result is not used.
    void SendRaw(const std::string& bytes);
    void SendEncoded(const std::string& json);
    void HandleLogin(const Json::Value& message);

    std::wstring m_account, m_gameId, m_serverId, m_opId, m_language, m_portId;
    bool m_linkUp = false;
    std::shared_ptr<TcpLinkClient> m_link;
    AesHelper m_cipher;
    std::string m_mrvId, m_clientId, m_msgId;
    std::string m_pendingLogin;
    uint32_t m_gameProcessId = 0;
    LinkLogPace m_logPace;
};

}  // namespace GAMELAUNCHER
