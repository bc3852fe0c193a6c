// The partner peer fixture end to end: the launcher's own local link clients, under Wine, play a
// scripted TCP and WebSocket exchange with sessions of the peer outside Wine, and the sessions'
// reports show what each side received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tcp_link_client.h"
#include "foundation/websocket_link_client.h"
#include "message_pump.h"
#include "partner_peer_client.h"

using qvtest::PartnerPeerSession;
using qvtest::PumpMessagesUntil;

namespace {

// Collects what a link client reports. The callbacks hold a pointer to this object, so it must
// outlive the client and must not be moved; the tests declare it before the client, which is
// therefore destroyed first.
struct Link {
    bool up = false;
    bool closed = false;
    std::vector<std::string> received;
    LinkConnectedCallback OnConnected() {
        return [this](bool ok) { up = ok; };
    }
    LinkReceivedCallback OnReceived() {
        return [this](const std::string& data) { received.push_back(data); };
    }
    LinkClosedCallback OnClosed() {
        return [this] { closed = true; };
    }
};

}  // namespace

// The steps are written from the peer's side: "expect" is a message the client must send, "send"
// is one it receives. The client code below has to follow the same order.
TEST(PartnerPeer, ScriptedTcpExchangeIsPlayedAndRecorded) {
    PartnerPeerSession peer({{"transport", "tcp"},
                             {"partner", "lines"},
                             {"steps",
                              {{{"expect", {{"json_has", {{"cmd", "bind"}}}}}},
                               {{"send", {{"json", {{"cmd", "login"}, {"user", "u-7"}}}}}},
                               {{"expect", "ready"}},
                               {{"send", "bye"}},
                               {{"expect_close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();
    Link link;
    {
        // The inner block ends the client's life before the report is fetched. The script's last
        // step waits for the link to close, so with the client still alive the session could not
        // finish.
        TcpLinkClient client;
        ASSERT_TRUE(client.Connect(L"", peer.PortText(), link.OnConnected(), link.OnReceived(), link.OnClosed()));
        ASSERT_TRUE(PumpMessagesUntil([&] { return link.up; }, 10000));
        // The additional op_id does not disturb the match, because json_has asks just for the
        // listed members. The line feed ends the message for the "lines" partner.
        ASSERT_TRUE(client.Send("{\"cmd\":\"bind\",\"op_id\":\"9\"}\n"));
        ASSERT_TRUE(PumpMessagesUntil([&] { return !link.received.empty(); }, 10000));
        EXPECT_EQ("{\"cmd\":\"login\",\"user\":\"u-7\"}\n", link.received[0]);
        ASSERT_TRUE(client.Send("ready\n"));
        // The count includes the login message from before, so 2 means that "bye" has arrived.
        ASSERT_TRUE(PumpMessagesUntil([&] { return link.received.size() == 2; }, 10000));
        EXPECT_EQ("bye\n", link.received[1]);
    }  // the client goes: the peer sees the link close
    nlohmann::json report = peer.Wait(20);
    EXPECT_EQ("passed", report.value("state", "")) << report.dump(1);
    // The report holds the lines without their line feed, while the client above received its
    // messages with it.
    EXPECT_EQ((std::vector<std::string>{"{\"cmd\":\"bind\",\"op_id\":\"9\"}", "ready"}),
              PartnerPeerSession::ReceivedTexts(report));
    EXPECT_EQ("9", report["received"][0]["json"].value("op_id", ""));
}

TEST(PartnerPeer, ScriptedWebSocketExchangeIsPlayedAndRecorded) {
    // The session's path ends in the same u-7 that is passed to Connect below.
    PartnerPeerSession peer({{"transport", "websocket"},
                             {"path", "/websocket/u-7"},
                             {"steps",
                              {{{"expect", {{"json", {{"cmd", "hello"}}}}}},
                               {{"send", {{"json", {{"cmd", "login"}, {"key", "k1"}}}}}},
                               {{"send", "second"}},
                               {{"expect", {{"contains", "\xc3\xa9"}}}},
                               {{"close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();
    Link link;
    WebSocketLinkClient client;
    ASSERT_TRUE(client.Connect(L"u-7", peer.PortText(), link.OnConnected(), link.OnReceived(), link.OnClosed()));
    ASSERT_TRUE(client.SendText("{\"cmd\":\"hello\"}"));  // held until the handshake is done
    // Two sends follow one expect in the script, so both messages arrive without a further message
    // from the client.
    ASSERT_TRUE(PumpMessagesUntil([&] { return link.received.size() == 2; }, 10000));
    EXPECT_EQ((std::vector<std::string>{"{\"cmd\":\"login\",\"key\":\"k1\"}", "second"}), link.received);
    // The last two bytes are the UTF-8 form of one accented letter. The script looks for exactly
    // these bytes, so a wrong conversion on the way would fail the session.
    ASSERT_TRUE(client.SendText("caf\xc3\xa9"));
    // Here the peer ends the link by its "close" step, so the client stays alive and must learn of
    // it through OnClosed.
    EXPECT_TRUE(PumpMessagesUntil([&] { return link.closed; }, 10000)) << "the peer closes the link";
    nlohmann::json report = peer.Wait(20);
    EXPECT_EQ("passed", report.value("state", "")) << report.dump(1);
    EXPECT_EQ((std::vector<std::string>{"{\"cmd\":\"hello\"}", "caf\xc3\xa9"}), PartnerPeerSession::ReceivedTexts(report));
}

// The negative case: without it, a peer that accepted any message would still pass the two tests
// above.
TEST(PartnerPeer, MessageTheScriptDoesNotExpectFailsTheSession) {
    PartnerPeerSession peer({{"transport", "websocket"}, {"steps", {{{"expect", "login"}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();
    Link link;
    WebSocketLinkClient client;
    ASSERT_TRUE(client.Connect(L"x", peer.PortText(), link.OnConnected(), link.OnReceived(), link.OnClosed()));
    ASSERT_TRUE(client.SendText("logout"));
    // The text is still held at this point; pumping messages lets the handshake finish so that it
    // can go out.
    ASSERT_TRUE(PumpMessagesUntil([&] { return link.up; }, 10000));
    nlohmann::json report = peer.Wait(20);
    EXPECT_EQ("failed", report.value("state", ""));
    // A fatal check, since the next line reads the first error and must not index an empty array.
    ASSERT_FALSE(report["errors"].empty());
    EXPECT_NE(std::string::npos, report["errors"][0].get<std::string>().find("received \"logout\""))
        << report.dump(1);
}
