// The local link clients against the TCP and WebSocket peers of tests/server/link_peers.py.
#include <winsock2.h>

#include <gtest/gtest.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_logger.h"
#include "foundation/tcp_link_client.h"
#include "foundation/thread_dispatcher.h"
#include "foundation/websocket_link_client.h"
#include "failing_allocations.h"
#include "message_pump.h"
#include "test_env.h"

using qvtest::PumpMessagesFor;
using qvtest::PumpMessagesUntil;

namespace {

// What a client's callbacks saw, and whether each ran on the connecting thread.
struct Recorder {
    int connected = 0;
    int closed = 0;
    std::vector<std::string> received;
    bool wrongThread = false;
    DWORD owner = GetCurrentThreadId();

    LinkConnectedCallback OnConnected() {
        return [this](bool up) {
            EXPECT_TRUE(up);
            Check();
            ++connected;
        };
    }
    LinkReceivedCallback OnReceived() {
        return [this](const std::string& data) {
            Check();
            received.push_back(data);
        };
    }
    LinkClosedCallback OnClosed() {
        return [this] {
            Check();
            ++closed;
        };
    }
    std::string All() const {
        std::string all;
        for (const auto& r : received) all += r;
        return all;
    }
    void Check() {
        if (GetCurrentThreadId() != owner) wrongThread = true;
    }
};

std::wstring PeerPort() { return std::to_wstring(qvtest::LinkPeerPort()); }

// A loopback port on which nothing listens.
std::wstring RefusedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int length = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    closesocket(s);
    WSACleanup();
    return std::to_wstring(ntohs(addr.sin_port));
}

std::wstring ReadUtf16File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return text;
}

// A hook that makes every window creation of its thread fail.
LRESULT CALLBACK RefuseWindows(int code, WPARAM wparam, LPARAM lparam) {
    return code == HCBT_CREATEWND ? 1 : CallNextHookEx(nullptr, code, wparam, lparam);
}

int CountOf(const std::wstring& text, const std::wstring& part) {
    int n = 0;
    for (size_t pos = text.find(part); pos != std::wstring::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

}  // namespace

class LinkClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(0, qvtest::LinkPeerPort()) << "link peers fixture not running"; }
    Recorder rec;
};

TEST_F(LinkClientTest, TcpEchoRunsEveryCallbackOnTheConnectingThreadAndLogsTheConnectOnce) {
    std::string dir = qvtest::MakeScratchDir();
    std::wstring logPath = std::wstring(dir.begin(), dir.end()) + L"link.log";
    OpenLog(true, true, logPath.c_str());
    {
        TcpLinkClient client;
        ASSERT_TRUE(client.Connect(L"", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
        ASSERT_TRUE(PumpMessagesUntil([&] { return rec.connected == 1; }, 5000));
        EXPECT_TRUE(client.IsConnected());
        ASSERT_TRUE(client.Send("hello"));
        ASSERT_TRUE(PumpMessagesUntil([&] { return rec.All() == "hello"; }, 5000));
        // Two quick answers may arrive as one read or as two: no framing is added.
        ASSERT_TRUE(client.Send("burst"));
        EXPECT_TRUE(PumpMessagesUntil([&] { return rec.All() == "helloonetwo"; }, 5000)) << rec.All();
    }
    OpenLog(true, false, nullptr);
    EXPECT_EQ(1, rec.connected);
    EXPECT_EQ(0, rec.closed);
    EXPECT_FALSE(rec.wrongThread);
    EXPECT_EQ(1, CountOf(ReadUtf16File(std::string(dir) + "link.log"), L"[handle_event] tcp connect success. \r\n"));
}

TEST_F(LinkClientTest, TcpPeerCloseGivesOneClosedCallbackAndLaterSendsFail) {
    TcpLinkClient client;
    ASSERT_TRUE(client.Connect(L"", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.connected == 1; }, 5000));
    ASSERT_TRUE(client.Send("bye"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1; }, 5000));
    EXPECT_EQ("bye", rec.All());
    EXPECT_FALSE(client.Send("more"));
    EXPECT_FALSE(client.IsConnected());
    PumpMessagesFor(200);
    EXPECT_EQ(1, rec.closed);
    EXPECT_FALSE(rec.wrongThread);
}

TEST_F(LinkClientTest, RefusedPortGivesOneClosedCallbackAndNoConnected) {
    TcpLinkClient tcp;
    Recorder wsRec;
    WebSocketLinkClient ws;
    std::wstring port = RefusedPort();
    EXPECT_TRUE(tcp.Connect(L"", port, rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    EXPECT_TRUE(ws.Connect(L"echo", port, wsRec.OnConnected(), wsRec.OnReceived(), wsRec.OnClosed()));
    EXPECT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1 && wsRec.closed == 1; }, 8000));
    PumpMessagesFor(300);
    EXPECT_EQ(0, rec.connected);
    EXPECT_EQ(1, rec.closed);
    EXPECT_EQ(0, wsRec.connected);
    EXPECT_EQ(1, wsRec.closed);
    EXPECT_FALSE(tcp.Send("x"));
    EXPECT_FALSE(ws.SendText("x"));
}

TEST_F(LinkClientTest, DestroyingAConnectedClientIsQuickAndGivesNoClosedCallback) {
    Recorder wsRec;
    auto tcp = std::make_unique<TcpLinkClient>();
    auto ws = std::make_unique<WebSocketLinkClient>();
    ASSERT_TRUE(tcp->Connect(L"", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    ASSERT_TRUE(ws->Connect(L"echo", PeerPort(), wsRec.OnConnected(), wsRec.OnReceived(), wsRec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.connected == 1 && wsRec.connected == 1; }, 5000));
    ASSERT_TRUE(tcp->Send("pending"));  // its echo may be on the way while the client goes
    DWORD start = GetTickCount();
    tcp.reset();
    ws.reset();
    EXPECT_LT(GetTickCount() - start, 700u);
    PumpMessagesFor(300);
    EXPECT_EQ(0, rec.closed);
    EXPECT_EQ(0, wsRec.closed);
}

TEST_F(LinkClientTest, WebSocketEchoUsesThePartnersPathUnderWebsocket) {
    WebSocketLinkClient client;
    ASSERT_TRUE(client.Connect(L"echo", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    // Sent before the handshake is done: held until the link is open.
    ASSERT_TRUE(client.SendText("early"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.received.size() == 2; }, 5000));
    EXPECT_EQ(1, rec.connected);
    EXPECT_EQ("path:/websocket/echo", rec.received[0]);
    EXPECT_EQ("early", rec.received[1]);
    // The peer closes the link on any unmasked client frame, so the echo also shows the masking.
    std::string big(70000, 'b');
    ASSERT_TRUE(client.SendText("héllo"));
    ASSERT_TRUE(client.SendText(big));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.received.size() == 4; }, 5000));
    EXPECT_EQ("héllo", rec.received[2]);
    EXPECT_EQ(big, rec.received[3]);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(0, rec.closed);
    EXPECT_FALSE(rec.wrongThread);
}

TEST_F(LinkClientTest, WebSocketDeliversEveryFrameOfOneSegment) {
    WebSocketLinkClient client;
    ASSERT_TRUE(client.Connect(L"two", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.received.size() == 2; }, 5000));
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), rec.received);
}

TEST_F(LinkClientTest, WebSocketAnswersPingsAndFollowsTheServersClose) {
    WebSocketLinkClient pinged;
    ASSERT_TRUE(pinged.Connect(L"ping", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.received.size() == 1; }, 5000));
    EXPECT_EQ("pong:hb", rec.received[0]);

    Recorder closing;
    WebSocketLinkClient client;
    ASSERT_TRUE(client.Connect(L"close", PeerPort(), closing.OnConnected(), closing.OnReceived(), closing.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return closing.closed == 1; }, 5000));
    EXPECT_EQ(1, closing.connected);
    EXPECT_EQ((std::vector<std::string>{"closing"}), closing.received);
    EXPECT_FALSE(client.SendText("late"));
}

TEST_F(LinkClientTest, WebSocketUpgradeRefusedGivesClosedOnly) {
    for (const wchar_t* path : {L"404", L"badaccept"}) {
        Recorder r;
        WebSocketLinkClient client;
        ASSERT_TRUE(client.Connect(path, PeerPort(), r.OnConnected(), r.OnReceived(), r.OnClosed()));
        EXPECT_TRUE(PumpMessagesUntil([&] { return r.closed == 1; }, 5000));
        PumpMessagesFor(200);
        EXPECT_EQ(0, r.connected);
        EXPECT_TRUE(r.received.empty());
        EXPECT_EQ(1, r.closed);
    }
}

TEST_F(LinkClientTest, ACallbackMayDestroyItsClient) {
    auto client = std::make_unique<TcpLinkClient>();
    bool destroyed = false;
    ASSERT_TRUE(client->Connect(
        L"", PeerPort(), [&](bool) { client->Send("bye"); }, rec.OnReceived(),
        [&] {
            client.reset();
            destroyed = true;
        }));
    EXPECT_TRUE(PumpMessagesUntil([&] { return destroyed; }, 5000));
    PumpMessagesFor(200);
}

TEST_F(LinkClientTest, WebSocketPathIsOneEncodedSegmentOfTheRequest) {
    struct Case {
        const wchar_t* path;
        const char* requested;
    };
    const Case cases[] = {
        {L"1234", "/websocket/1234"},
        {L"lobby-7_a.b~c", "/websocket/lobby-7_a.b~c"},
        {L"12 34", "/websocket/12%2034"},
        {L"a/../b?x=1#f", "/websocket/a%2F..%2Fb%3Fx%3D1%23f"},
        {L"x HTTP/1.1\r\nHost: other", "/websocket/x%20HTTP%2F1.1%0D%0AHost%3A%20other"},
        {L"%41\u00e9", "/websocket/%2541%C3%A9"},
    };
    for (const Case& c : cases) {
        Recorder r;
        WebSocketLinkClient client;
        ASSERT_TRUE(client.Connect(c.path, PeerPort(), r.OnConnected(), r.OnReceived(), r.OnClosed()));
        EXPECT_TRUE(PumpMessagesUntil([&] { return !r.received.empty() || r.closed; }, 5000));
        EXPECT_EQ((std::vector<std::string>{std::string("path:") + c.requested}), r.received) << c.requested;
    }
}

// Only clients mask their frames; a masked frame from the server ends the link and is not delivered.
TEST_F(LinkClientTest, WebSocketRefusesAMaskedServerFrame) {
    WebSocketLinkClient client;
    ASSERT_TRUE(client.Connect(L"masked", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1; }, 5000));
    PumpMessagesFor(200);
    EXPECT_EQ(1, rec.connected);
    EXPECT_TRUE(rec.received.empty()) << rec.received.front();
    EXPECT_FALSE(client.SendText("late"));
    // The peer heard why: a close frame with status 1002 (protocol error).
    Recorder asked;
    WebSocketLinkClient query;
    ASSERT_TRUE(query.Connect(L"lastclose-masked", PeerPort(), asked.OnConnected(), asked.OnReceived(), asked.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !asked.received.empty() || asked.closed; }, 15000));
    EXPECT_EQ((std::vector<std::string>{"close:1002"}), asked.received);
}

// On Windows a thread's message queue holds a limited number of posted messages (Wine's has no
// limit, so the client's dispatcher gets tables with one). A burst of frames must not use them up
// and lose the close; and while the queue is full (here other tasks over the same tables fill it
// first), the events wait and reach the owner once it has room again.
TEST_F(LinkClientTest, AFloodOfFramesLosesNeitherAFrameNorTheClose) {
    auto limited = std::make_shared<DispatcherTables>(50);
    WebSocketLinkClient client(limited);
    ASSERT_TRUE(client.Connect(L"flood", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    ThreadDispatcher other(limited);
    int others = 0;
    while (others < 50 && other.Post(0, [] {})) ++others;
    Sleep(1500);  // the owner is busy while the frames arrive
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1; }, 10000)) << rec.received.size();
    EXPECT_EQ(1, rec.connected);
    ASSERT_EQ(3000u, rec.received.size());
    for (size_t i = 0; i < rec.received.size(); ++i) ASSERT_EQ(std::to_string(i), rec.received[i]);
}

// A thread whose windows cannot be made (here a hook refuses them) cannot host a link: Connect
// says so, and nothing is thrown out of it.
TEST_F(LinkClientTest, ConnectFailsWithoutExceptionWhenTheLinksWindowCannotBeMade) {
    bool tcpResult = true, wsResult = true, threw = false;
    int callbacks = 0;
    std::wstring port = PeerPort();
    std::thread worker([&] {
        HHOOK hook = SetWindowsHookExW(WH_CBT, RefuseWindows, nullptr, GetCurrentThreadId());
        try {
            TcpLinkClient tcp;
            WebSocketLinkClient ws;
            auto count = [&] { ++callbacks; };
            tcpResult = tcp.Connect(L"", port, [&](bool) { count(); }, [&](const std::string&) { count(); }, count);
            wsResult = ws.Connect(L"echo", port, [&](bool) { count(); }, [&](const std::string&) { count(); }, count);
            EXPECT_FALSE(tcp.Send("x"));
            EXPECT_FALSE(ws.SendText("x"));
            PumpMessagesFor(300);
        } catch (...) {
            threw = true;
        }
        UnhookWindowsHookEx(hook);
    });
    worker.join();
    EXPECT_FALSE(threw);
    EXPECT_FALSE(tcpResult);
    EXPECT_FALSE(wsResult);
    EXPECT_EQ(0, callbacks);
}

namespace {

// Runs the thread's messages while a flood comes in, and watches what the player would notice: a
// 20 ms timer of the thread records the longest gap between its ticks (a window that neither
// paints nor takes input for that long), and the largest working set seen.
class FloodWatch {
public:
    bool Run(const std::function<bool()>& done, int ms) {
        s_current = this;
        m_last = GetTickCount();
        m_baseline = WorkingSet();
        UINT_PTR timer = SetTimer(nullptr, 0, 20, &FloodWatch::Tick);
        const DWORD start = GetTickCount();
        bool finished = false;
        MSG msg;
        DWORD sampled = start;
        while (!(finished = done()) && GetTickCount() - start < static_cast<DWORD>(ms)) {
            if (GetTickCount() - sampled >= 10) {
                sampled = GetTickCount();
                m_peak = std::max(m_peak, WorkingSet());
            }
            // One message at a time: the condition is looked at between any two of them.
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            } else {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
        }
        KillTimer(nullptr, timer);
        s_current = nullptr;
        // A timer that never got its turn again counts until the end.
        m_longestGap = std::max(m_longestGap, static_cast<DWORD>(GetTickCount() - m_last));
        return finished;
    }
    DWORD LongestGapMs() const { return m_longestGap; }
    size_t GrowthMiB() const { return m_peak > m_baseline ? (m_peak - m_baseline) >> 20 : 0; }
    int Ticks() const { return m_ticks; }

    static size_t WorkingSet() {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof(counters);
        return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.WorkingSetSize : 0;
    }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        FloodWatch* self = s_current;
        if (!self) return;
        const DWORD now = GetTickCount();
        self->m_longestGap = std::max(self->m_longestGap, static_cast<DWORD>(now - self->m_last));
        self->m_last = now;
        self->m_peak = std::max(self->m_peak, WorkingSet());
        ++self->m_ticks;
    }

    static FloodWatch* s_current;
    DWORD m_last = 0;
    DWORD m_longestGap = 0;
    size_t m_baseline = 0;
    size_t m_peak = 0;
    int m_ticks = 0;
};
FloodWatch* FloodWatch::s_current = nullptr;

// A reader slower than the wire, as a channel that parses what it gets: about 10 ms per 64 KiB.
struct SlowReader {
    size_t bytes = 0;
    size_t sinceSleep = 0;
    void Take(const std::string& data) {
        bytes += data.size();
        sinceSleep += data.size();
        while (sinceSleep >= 65536) {
            Sleep(10);
            sinceSleep -= 65536;
        }
    }
};

// Bounds for a loaded machine: the window waits at most this long for its turn, and the process
// grows at most this much while a peer sends 32 MiB it cannot take as fast.
constexpr DWORD kLongestGapMs = 750;
constexpr size_t kGrowthMiB = 16;
constexpr size_t kFloodBytes = 32u << 20;

}  // namespace

// A peer that sends without pause (a runaway loop) must not freeze the connecting thread nor fill
// the memory: the bytes between the threads are bounded (the socket is not read past the bound)
// and they come in slices. Nothing is lost and the close at the end arrives.
TEST_F(LinkClientTest, TcpFloodKeepsTheWindowsTurnAndTheMemoryBoundedAndDeliversTheClose) {
    TcpLinkClient client;
    SlowReader reader;
    ASSERT_TRUE(client.Connect(L"", PeerPort(), rec.OnConnected(), [&](const std::string& d) { reader.Take(d); },
                               rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.connected == 1; }, 5000));
    ASSERT_TRUE(client.Send("flood " + std::to_string(kFloodBytes)));
    const DWORD start = GetTickCount();
    FloodWatch watch;
    ASSERT_TRUE(watch.Run([&] { return rec.closed == 1; }, 120000)) << reader.bytes;
    EXPECT_EQ(kFloodBytes, reader.bytes);
    EXPECT_GT(watch.Ticks(), 0);
    EXPECT_LE(watch.LongestGapMs(), kLongestGapMs);
    EXPECT_LE(watch.GrowthMiB(), kGrowthMiB);
    std::printf("tcp flood: longest gap %lu ms, growth %zu MiB, %lu ms\n", watch.LongestGapMs(), watch.GrowthMiB(),
                GetTickCount() - start);
}

TEST_F(LinkClientTest, WebSocketFloodKeepsTheWindowsTurnAndTheMemoryBoundedAndDeliversTheClose) {
    WebSocketLinkClient client;
    SlowReader reader;
    int frames = 0;
    const int count = static_cast<int>(kFloodBytes / 65536);
    ASSERT_TRUE(client.Connect(L"bigflood-" + std::to_wstring(count), PeerPort(), rec.OnConnected(),
                               [&](const std::string& d) {
                                   ++frames;
                                   reader.Take(d);
                               },
                               rec.OnClosed()));
    const DWORD start = GetTickCount();
    FloodWatch watch;
    ASSERT_TRUE(watch.Run([&] { return rec.closed == 1; }, 120000)) << frames;
    EXPECT_EQ(count, frames);
    EXPECT_EQ(kFloodBytes, reader.bytes);
    EXPECT_LE(watch.LongestGapMs(), kLongestGapMs);
    EXPECT_LE(watch.GrowthMiB(), kGrowthMiB);
    std::printf("websocket flood: longest gap %lu ms, growth %zu MiB, %lu ms\n", watch.LongestGapMs(),
                watch.GrowthMiB(), GetTickCount() - start);
}

// A peer that pings without reading gets one pong at a time: the pongs do not pile up. The text and
// the close it sends after the pings still arrive.
TEST_F(LinkClientTest, WebSocketPingFloodHoldsOnePong) {
    WebSocketLinkClient client;
    ASSERT_TRUE(client.Connect(L"pingflood-64", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    FloodWatch watch;
    ASSERT_TRUE(watch.Run([&] { return rec.closed == 1; }, 120000));
    EXPECT_EQ((std::vector<std::string>{"done"}), rec.received);
    EXPECT_LE(watch.GrowthMiB(), kGrowthMiB);
    std::printf("ping flood: growth %zu MiB\n", watch.GrowthMiB());
}

// A peer that never reads what it is sent: the link is closed (with its close) once the unsent
// bytes pass the bound, instead of holding them all.
TEST_F(LinkClientTest, APeerThatNeverReadsIsClosed) {
    TcpLinkClient client;
    ASSERT_TRUE(client.Connect(L"", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.connected == 1; }, 5000));
    ASSERT_TRUE(client.Send("sink"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.All() == "sinking"; }, 5000));  // it reads no more
    const std::string block(65536, 's');
    size_t sent = 0;
    const size_t limit = 512u << 20;
    const bool closed = PumpMessagesUntil(
        [&] {
            for (int i = 0; i < 16 && sent < limit && client.Send(block); ++i) sent += block.size();
            return rec.closed == 1 || sent >= limit;
        },
        60000);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1; }, 10000)) << sent;
    EXPECT_LT(sent, limit);
    EXPECT_FALSE(client.Send("x"));
}

// A callback that throws costs neither the events after it nor the close.
TEST_F(LinkClientTest, ACallbackThatThrowsCostsNeitherTheNextMessagesNorTheClose) {
    WebSocketLinkClient client;
    ASSERT_TRUE(client.Connect(L"flood", PeerPort(), rec.OnConnected(),
                               [&](const std::string& data) {
                                   rec.received.push_back(data);
                                   if (rec.received.size() % 2 == 1) throw std::runtime_error("a channel's fault");
                               },
                               rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1; }, 20000)) << rec.received.size();
    EXPECT_EQ(3000u, rec.received.size());
}

namespace {

// A TCP client whose event handler fails the way a failed allocation on the poll thread would.
class FailingPollClient : public LinkClientBase {
public:
    FailingPollClient() : LinkClientBase(false, DispatcherTables::Process()) {}
    bool Connect(const std::wstring& port, LinkClosedCallback closed) {
        TakeCallbacks(nullptr, nullptr, std::move(closed));
        if (!m_manager.Init()) return false;
        std::string address = "localhost:" + std::string(port.begin(), port.end());
        m_connection = m_manager.ConnectTcp(address, [](linkkit::ConnectionId, int event, const std::string&) {
            if (event == linkkit::kEventConnect) throw std::bad_alloc();
        });
        return m_connection != 0 && StartWorker();
    }
};

}  // namespace

// An exception in the poll closes the link and delivers its close; the client does not go on
// saying it is connected, and it is destroyed without waiting for a poll thread that is gone.
TEST_F(LinkClientTest, AFailingPollClosesTheLinkAndDeliversTheClose) {
    auto client = std::make_unique<FailingPollClient>();
    ASSERT_TRUE(client->Connect(PeerPort(), rec.OnClosed()));
    EXPECT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1; }, 10000));
    EXPECT_FALSE(client->IsConnected());
    const DWORD start = GetTickCount();
    client.reset();
    EXPECT_LT(GetTickCount() - start, 3000u);
}

// A server that takes the connection but never answers the upgrade: a failed connect after the
// time limit, not a link that waits for ever; and not before the partner windows' own limit (a
// lobby that is slow to answer is waited for as long as its window waits).
TEST_F(LinkClientTest, WebSocketHandshakeThatNeverCompletesEndsAsAFailedConnect) {
    WebSocketLinkClient client;
    const DWORD start = GetTickCount();
    ASSERT_TRUE(client.Connect(L"silent", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    EXPECT_TRUE(
        PumpMessagesUntil([&] { return rec.closed == 1; }, static_cast<int>(linkkit::kHandshakeTimeLimitMs) + 15000));
    // The partner windows wait 60 s for their link; the peer holds the connection for 90 s, so the
    // close is the limit's.
    const DWORD spent = GetTickCount() - start;
    EXPECT_GE(spent, 59000u);
    EXPECT_LT(spent, 85000u);
    EXPECT_EQ(0, rec.connected);
    EXPECT_FALSE(client.SendText("late"));
}

// A frame above the message limit closes the link without being delivered; one within it arrives.
// A client that reads past such frames drops it and the link stays: the frame the peer wrote right
// behind it, which comes in the same read as the dropped frame's tail, arrives, and so does the
// answer to a message sent after it.
TEST_F(LinkClientTest, WebSocketFrameAboveTheMessageLimitClosesTheLinkOrIsReadPast) {
    struct Case {
        const wchar_t* path;
        bool dropLarger;
        std::vector<size_t> sizes;  // of the messages that arrive
        int closed;
    };
    const size_t limit = 1 << 20;
    const Case cases[] = {
        {L"large-1048576", false, {limit, 5}, 0},
        {L"large-1048577", false, {}, 1},
        {L"large-1048577", true, {5, 8}, 0},
        {L"large-3145728", true, {5, 8}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)) + (c.dropLarger ? ", read past" : ""));
        Recorder r;
        WebSocketLinkClient client;
        client.SetMaxMessageSize(limit, c.dropLarger);
        ASSERT_TRUE(client.Connect(c.path, PeerPort(), r.OnConnected(), r.OnReceived(), r.OnClosed()));
        const size_t beforeEcho = c.dropLarger ? 1 : c.sizes.size();
        EXPECT_TRUE(PumpMessagesUntil([&] { return r.closed == 1 || (beforeEcho != 0 && r.received.size() == beforeEcho); },
                                      15000));
        if (c.dropLarger) {
            EXPECT_TRUE(client.SendText("still up"));  // the peer echoes it
            EXPECT_TRUE(PumpMessagesUntil([&] { return r.closed == 1 || r.received.size() == 2; }, 15000));
        }
        std::vector<size_t> sizes;
        for (const auto& m : r.received) sizes.push_back(m.size());
        EXPECT_EQ(c.sizes, sizes);
        EXPECT_EQ(c.closed, r.closed);
    }
}

namespace {

// The wall clock as the peer stamps it: milliseconds since 1970.
long long UnixMs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<long long>(ticks / 10000ULL) - 11644473600000LL;
}

// "after <unix ms>" with its TAB or not: the peer's time at the end of its flood.
long long StampOf(const std::string& message) {
    return message.rfind("after ", 0) == 0 ? std::atoll(message.c_str() + 6) : 0;
}

// What a channel on a TAB-ended stream does on the poll thread: the empty units (a TAB at the
// stream's start or after a TAB) go, counted.
LinkSieve EmptyUnits() {
    return [unitStarts = true](std::string& bytes) mutable -> size_t {
        size_t kept = 0, dropped = 0;
        for (const char c : bytes) {
            if (c == '\t' && unitStarts) {
                ++dropped;
                continue;
            }
            bytes[kept++] = c;
            unitStarts = c == '\t';
        }
        bytes.resize(kept);
        return dropped;
    };
}

LinkSieve EmptyFrames() {
    return [](std::string& frame) -> size_t { return frame.empty() ? 1 : 0; };
}

constexpr int kTimedFloodMs = 10000;
constexpr long long kAfterFloodMs = 5000;
// Kept small frames are each an event for the owner: the some MiB of them that wait in the socket
// buffers at the flood's end take a dozen seconds on a busy machine, where a trace or a cap on a
// slice's events made them minutes (the close had not come after one).
constexpr long long kAfterSmallFloodMs = 30000;

}  // namespace

// A peer that floods the link with tiny messages its reader drops anyway (bare TABs on TCP, empty
// frames on WebSocket) for ten seconds, then sends a message and closes: the sieve takes the
// flood out on the poll thread and counts it, so the message and the close reach the connecting
// thread (the real dispatcher) within seconds of the flood's end, not after its backlog.
TEST_F(LinkClientTest, AfterAFloodOfDroppedMessagesTheNextMessageAndTheCloseComeWithinSeconds) {
    struct Case {
        const char* what;
        bool websocket;
    } cases[] = {{"bare TABs", false}, {"empty frames", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        size_t dropped = 0;
        long long messageAt = 0, closedAt = 0;
        std::string text;  // on TCP the message may come in pieces
        auto received = [&](const std::string& data) {
            text += data;
            if (messageAt == 0 && StampOf(text) != 0 && (c.websocket || text.back() == '\t')) messageAt = UnixMs();
        };
        auto closed = [&] {
            ++r.closed;
            closedAt = UnixMs();
        };
        std::unique_ptr<LinkClientBase> owner;
        if (c.websocket) {
            auto ws = std::make_unique<WebSocketLinkClient>();
            ws->SetSieve(EmptyFrames(), [&](size_t n) { dropped += n; });
            ASSERT_TRUE(ws->Connect(L"emptyflood-" + std::to_wstring(kTimedFloodMs), PeerPort(), r.OnConnected(),
                                    received, closed));
            owner = std::move(ws);
        } else {
            auto tcp = std::make_unique<TcpLinkClient>();
            tcp->SetSieve(EmptyUnits(), [&](size_t n) { dropped += n; });
            ASSERT_TRUE(tcp->Connect(L"", PeerPort(), r.OnConnected(), received, closed));
            ASSERT_TRUE(PumpMessagesUntil([&] { return r.connected == 1; }, 5000));
            ASSERT_TRUE(tcp->Send("tabflood " + std::to_string(kTimedFloodMs)));
            owner = std::move(tcp);
        }
        FloodWatch watch;
        ASSERT_TRUE(watch.Run([&] { return r.closed == 1; }, kTimedFloodMs + 60000)) << dropped;
        const long long floodEnd = StampOf(text);
        ASSERT_NE(floodEnd, 0) << "only the message after the flood: " << TraceExcerpt(text);
        EXPECT_EQ(text, "after " + std::to_string(floodEnd) + (c.websocket ? "" : "\t"));
        EXPECT_LE(messageAt - floodEnd, kAfterFloodMs);
        EXPECT_LE(closedAt - floodEnd, kAfterFloodMs);
        EXPECT_GT(dropped, 100000u) << "the flood was counted";
        EXPECT_LE(watch.LongestGapMs(), kLongestGapMs);
        std::printf("%s: %zu dropped, the message %lld ms and the close %lld ms after the flood, longest gap %lu ms\n",
                    c.what, dropped, messageAt - floodEnd, closedAt - floodEnd, watch.LongestGapMs());
    }
}

// Small messages the channel keeps reach the owner one event each: a slice takes as many of them as
// its time allows, and the poll thread traces only a few of them a second, so the message and the
// close after ten seconds of them still come within seconds of the flood's end, on the real
// dispatcher.
TEST_F(LinkClientTest, AfterAFloodOfSmallMessagesTheNextMessageAndTheCloseComeWithinSeconds) {
    size_t small = 0, dropped = 0;
    std::vector<std::string> others;
    long long messageAt = 0, closedAt = 0;
    WebSocketLinkClient client;
    client.SetSieve(EmptyFrames(), [&](size_t n) { dropped += n; });
    ASSERT_TRUE(client.Connect(
        L"tinyflood-" + std::to_wstring(kTimedFloodMs), PeerPort(), rec.OnConnected(),
        [&](const std::string& data) {
            if (data == "x") {
                ++small;
                return;
            }
            others.push_back(data);
            if (messageAt == 0) messageAt = UnixMs();
        },
        [&] {
            ++rec.closed;
            closedAt = UnixMs();
        }));
    FloodWatch watch;
    ASSERT_TRUE(watch.Run([&] { return rec.closed == 1; }, kTimedFloodMs + 60000)) << small;
    ASSERT_EQ(others.size(), 1u) << small;
    const long long floodEnd = StampOf(others[0]);
    ASSERT_NE(floodEnd, 0) << others[0];
    EXPECT_LE(messageAt - floodEnd, kAfterSmallFloodMs);
    EXPECT_LE(closedAt - floodEnd, kAfterSmallFloodMs);
    EXPECT_GT(small, 100000u) << "the flood was delivered";
    EXPECT_EQ(dropped, 0u);
    EXPECT_LE(watch.LongestGapMs(), kLongestGapMs);
    std::printf("small frames: %zu delivered, the message %lld ms and the close %lld ms after the flood, longest "
                "gap %lu ms\n",
                small, messageAt - floodEnd, closedAt - floodEnd, watch.LongestGapMs());
}

namespace {

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the gate test sees of the two threads. It lives outside the client, so the poll thread's
// last calls find it still there.
struct GateWatch {
    std::atomic<bool> paused{false};         // the gate has decided to pause reading
    std::atomic<int> delivered{0};           // received callbacks that have returned
    std::atomic<bool> inCallback{false};
    std::atomic<long long> lastDeliveredMs{0};
    std::atomic<long long> keptAtMs{0};      // when the first pause was let through to be kept
    std::atomic<long long> nextDecisionMs{0};  // the gate's first call after that
};

// Holds the gate's first pause between its decision and its store, long enough for the owner to
// take every event it can get to, then notes when the poll thread comes to the gate again.
class GateHoldingClient : public TcpLinkClient {
public:
    explicit GateHoldingClient(GateWatch& watch) : m_watch(watch) {}

protected:
    void OnReadGateDecided(bool paused) override {
        GateWatch& w = m_watch;
        if (w.keptAtMs == 0) {
            if (!paused) return;
            w.paused = true;
            // The owner has had its turn once it has been idle for 100 ms; the events' lock may keep
            // it out the whole time, hence the limit.
            const long long start = SteadyMs();
            while (SteadyMs() - start < 500 &&
                   !(w.delivered > 0 && !w.inCallback && SteadyMs() - w.lastDeliveredMs >= 100)) {
                Sleep(1);
            }
            w.keptAtMs = SteadyMs();
            return;
        }
        if (w.nextDecisionMs == 0) w.nextDecisionMs = SteadyMs();
    }

private:
    GateWatch& m_watch;
};

}  // namespace

// The owner empties the queue just as the poll thread pauses reading: the pause and the owner's
// wake-up of the poll must not miss each other, or the poll sleeps out its whole wait (a second)
// with nothing queued. Here the gate's first pause is held between its decision and its store
// while the owner runs; the poll thread must be back at the gate well before its wait would end.
TEST_F(LinkClientTest, TheOwnerThatEmptiesTheQueueAsReadingPausesWakesThePoll) {
    GateWatch watch;
    std::string tail;  // the last bytes received: the message after the flood
    GateHoldingClient client(watch);
    auto received = [&](const std::string& data) {
        watch.inCallback = true;
        // The first read is held until the bytes behind it pass the bound and reading pauses.
        if (watch.delivered == 0) {
            const long long start = SteadyMs();
            while (!watch.paused && SteadyMs() - start < 10000) Sleep(1);
        }
        tail += data;
        if (tail.size() > 64) tail.erase(0, tail.size() - 64);
        watch.lastDeliveredMs = SteadyMs();
        ++watch.delivered;
        watch.inCallback = false;
    };
    ASSERT_TRUE(client.Connect(L"", PeerPort(), rec.OnConnected(), received, rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.connected == 1; }, 5000));
    ASSERT_TRUE(client.Send("tabflood 2000"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1; }, 60000)) << watch.delivered;
    ASSERT_TRUE(watch.paused) << "the flood never passed the bound";
    ASSERT_NE(0, watch.keptAtMs.load());
    ASSERT_NE(0, watch.nextDecisionMs.load());
    EXPECT_LT(watch.nextDecisionMs - watch.keptAtMs, 600) << "the poll slept out its wait";
    const size_t after = tail.rfind("after ");
    ASSERT_NE(after, std::string::npos) << tail;
    EXPECT_NE(0, StampOf(tail.substr(after)));
    EXPECT_EQ('\t', tail.back());
    EXPECT_FALSE(rec.wrongThread);
    std::printf("the poll came back to the gate %lld ms after the pause was kept\n",
                watch.nextDecisionMs - watch.keptAtMs);
}

// Memory runs out just when a slice posts the next one (here a failing allocation of the owner
// thread): delivery goes on from the poll thread's next round, every frame and the close arrive.
TEST_F(LinkClientTest, ASliceWhoseNextPostFailsDoesNotStopTheDelivery) {
    WebSocketLinkClient client;
    bool injected = false;
    ASSERT_TRUE(client.Connect(L"flood", PeerPort(), rec.OnConnected(),
                               [&](const std::string& data) {
                                   rec.received.push_back(data);
                                   if (injected || rec.received.size() != 10) return;
                                   injected = true;
                                   // This slice ends after this frame; the post of the next one fails.
                                   Sleep(LinkClientBase::kSliceMs + 5);
                                   qvtest::FailNextAllocations(1);
                               },
                               rec.OnClosed()));
    EXPECT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1; }, 20000)) << rec.received.size();
    qvtest::FailNextAllocations(0);
    EXPECT_TRUE(injected);
    EXPECT_EQ(3000u, rec.received.size());
}

// One message larger than may wait unsent is refused alone (false), and the link stays for the next;
// two large messages an honest peer reads both go out, though the second meets the first unsent.
TEST_F(LinkClientTest, AnOversizedSendIsRefusedAloneAndAnHonestPeerKeepsTheLink) {
    TcpLinkClient tcp;
    ASSERT_TRUE(tcp.Connect(L"", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.connected == 1; }, 5000));
    EXPECT_FALSE(tcp.Send(std::string(linkkit::kMaxUnsentBytes + 1, 'x')));
    EXPECT_TRUE(tcp.IsConnected());
    const std::string large(3u << 20, 'y');
    ASSERT_TRUE(tcp.Send(large));
    ASSERT_TRUE(tcp.Send(large)) << "the first is still unsent: the link stays";
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.All().size() == 2 * large.size() || rec.closed; }, 30000));
    EXPECT_EQ(rec.All().size(), 2 * large.size());
    EXPECT_EQ(0, rec.closed);

    Recorder wsRec;
    WebSocketLinkClient ws;
    ASSERT_TRUE(ws.Connect(L"echo", PeerPort(), wsRec.OnConnected(), wsRec.OnReceived(), wsRec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return wsRec.received.size() == 1; }, 5000));
    EXPECT_FALSE(ws.SendText(std::string(linkkit::kMaxUnsentBytes, 'x')));
    ASSERT_TRUE(ws.SendText("still here"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return wsRec.received.size() == 2 || wsRec.closed; }, 10000));
    EXPECT_EQ(wsRec.received.back(), "still here");
    EXPECT_EQ(0, wsRec.closed);
}

// A frame above every limit: the link closes with 1009 and the socket ends, though the peer goes on
// writing the frame and never reads the close.
TEST_F(LinkClientTest, AfterRefusingAnOversizedFrameTheSocketEndsWhileThePeerStillWrites) {
    WebSocketLinkClient client;
    ASSERT_TRUE(
        client.Connect(L"oversize-writer", PeerPort(), rec.OnConnected(), rec.OnReceived(), rec.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return rec.closed == 1; }, 15000));
    EXPECT_TRUE(rec.received.empty());
    Recorder asked;
    WebSocketLinkClient query;
    ASSERT_TRUE(
        query.Connect(L"ended-oversize-writer", PeerPort(), asked.OnConnected(), asked.OnReceived(), asked.OnClosed()));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !asked.received.empty() || asked.closed; }, 40000));
    ASSERT_EQ(asked.received.size(), 1u);
    const std::string ended = asked.received[0];
    ASSERT_EQ(ended.rfind("ended:", 0), 0u) << ended;
    ASSERT_NE(ended, "ended:never");
    EXPECT_LE(std::atoll(ended.c_str() + 6), static_cast<long long>(linkkit::kCloseTimeLimitMs) + 2000) << ended;
    std::printf("the peer's writes failed %s ms after it began\n", ended.c_str() + 6);
}
