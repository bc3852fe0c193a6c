#pragma once
// The TovaniPC channel (op_id 3604): the maker's own desktop client starts the launcher with a
// local TCP port ("port") and, optionally, a game alt index ("gamealttag", 0 to 99) that goes into
// every message to the client. The launcher connects while it initialises; once the link is up the
// game starts (no update), and the client hands out a link key (init answer) and then the player's
// account and login ticket, which the game receives when it asks for its login ("exeToGameLogin").
// While the game runs, the client may close it; the game's web pages (open mode 1) and QR payments
// go to the client, and the client's QR payment information opens the QR pay window. A lost link
// asks the game to close.
//
// The link's frames are in TovaniPCHallFrame.h.
#include <memory>
#include <string>

#include "LinkLogPace.h"
#include "StandardChannelState.h"
#include "TovaniPCHallFrame.h"

class TcpLinkClient;

namespace GAMELAUNCHER {

class TovaniPCChannelState : public StandardChannelState {
  public:
    explicit TovaniPCChannelState(ChannelSeams seams = ChannelSeams());
    ~TovaniPCChannelState() override;

    // Writes what the link's log still counts and closes a QR window still open.
    void Uninit() override;
    bool NeedGameUpdate() override { return false; }
    void OnAction() override;
    void OnRevGameClosed() override;
    void OpenPayPage(const std::string& params) override;
    void HandleAcMsg(const std::string& action, const std::string& params) override;
    std::string BuildGameParams() override;

    // The link: created and connected to the client's port; its events come on this thread.
    bool ConnectClient(const std::wstring& port);
    void OnClientConnected(bool up);
    void OnClientClosed();
    // Each read of the link: whole frames are taken out and dispatched, the rest kept.
    void OnFrameReceived(const std::string& chunk);
    // One message of the client (a JSON object).
    // False when the body was no JSON object (dropped; the reader logs such frames once per read).
    bool DispatchClientMessage(const TovaniPCHallMessage& body);
    // The envelope (game_altIndex, game_id, msg_id, op_id) plus key = value when key is not empty,
    // compact, as one frame with the flags.
    bool SendClientMessage(int msgId, int flags, const std::string& key, const std::string& value);
    bool SendFrame(const std::string& text, int flags);
    // Shows the client's payment information in the QR pay window: the open one, or a new one.
    void ShowQrPayInfo(const std::string& text);

    // The "gamealttag" value when it is a decimal number from 0 to 99 (blanks and a sign may lead,
    // the number ends at the first other character); -1 for anything else.
    static int ParseAltIndex(const std::wstring& text);

    // Closes the payment QR window when one is open; its download is cancelled.
    static void CloseQrWindow();

    bool IsConnected() const { return m_connected; }
    int GameAltIndex() const { return m_altIndex; }
    bool HasLinkKey() const { return !m_linkKey.empty(); }
    bool LoginRequested() const { return m_loginRequested; }

  protected:
    ArgsRule ArgumentRule() const override;
    RestartNoticeRule RestartNotice() const override;
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::Channel; }
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;
    int TooFewArguments(int count) override;
    void OpenUrlInChannel(const std::string& url) override;
    // Hands a whole frame to the link; false without one.
    virtual bool WriteToLink(const std::string& frame);

    void AnswerLoginRequest();
    // Once a run: the QR images that downloads still running at an earlier launcher's end left
    // in the temporary folder go, on a thread of their own.
    void RemoveQrLeftovers();

    bool m_connected = false;
    bool m_qrLeftoversSwept = false;
    std::shared_ptr<TcpLinkClient> m_link;
    bool m_loginRequested = false;
    std::string m_linkKey;  // run time only; never stored or logged
    std::string m_ticket;
    int m_altIndex = 0;
    TovaniPCFrameReader m_reader;
    LinkLogPace m_logPace;
};

}  // namespace GAMELAUNCHER
