// The dispatch of the game's messages: every command, and texts that must be dropped safely.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChannelContext.h"
#include "GameMessageQueue.h"
#include "LauncherApp.h"
#include "LogCapture.h"
#include "LauncherBaseWnd.h"
#include "LauncherNotifyWnd.h"
#include "PushWnd.h"
#include "RecordingChannelState.h"
#include "report_params.h"

namespace {

struct Case {
    const char* message;
    const char* ops;  // the recorded operations, joined
    int exitCode;     // LauncherExitCode afterwards (999 = untouched)
};

class GameMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        Make(nullptr);
        // Reports of these runs go to a loopback port where nothing listens.
        AppReportTexts texts;
        texts.report_url = "http://127.0.0.1:9/collect";
        SetAppReportTexts(texts);
        LauncherExitCode = 999;
    }
    // A new application and run controller over a new channel state, with launcherWnd (not owned)
    // as the launcher window.
    void Make(LauncherBaseWnd* launcherWnd, std::function<int64_t()> clock = nullptr) {
        state_ = new RecordingChannelState();
        state_->visible = 1;
        GAMELAUNCHER::ChannelContext::Collaborators collaborators = GAMELAUNCHER::ChannelContext::Collaborators::Real();
        // A clock that stands still: a turn is bounded by its number of texts alone, however
        // loaded the machine.
        collaborators.clock = clock ? std::move(clock) : [] { return int64_t{1000}; };
        // The notices shown go into the channel's record, in order with its operations.
        RecordingChannelState* state = state_;
        collaborators.showNotice = [state](const PushWndInfo& info) { state->Record("Notice " + info.fields[1]); };
        app_ = std::make_unique<LauncherApp>(collaborators, std::make_shared<GAMELAUNCHER::ChannelParams>(), state_,
                                             launcherWnd);
        ctx_ = &app_->Context();
    }
    std::string Dispatch(const std::string& message) {
        state_->Clear();
        ctx_->DispatchGameMessage(message);
        return state_->Joined();
    }
    std::unique_ptr<LauncherApp> app_;
    GAMELAUNCHER::ChannelContext* ctx_ = nullptr;
    RecordingChannelState* state_ = nullptr;
};

}  // namespace

TEST_F(GameMessages, EveryCommandReachesItsOperationStatusAndExitCode) {
    const Case cases[] = {
        {"{\"cmd\":257,\"code\":0}", "SetStatus 13;", 999},
        {"{\"cmd\":257}", "SetStatus 13;", 999},
        {"{\"cmd\":258}", "SetStatus 15;", 999},
        {"{\"cmd\":259,\"code\":0}", "SetStatus 16;OnGameVerified;", 999},
        {"{\"cmd\":259,\"code\":3}", "SetStatus 17;OnRevKickedOut;", 155},
        {"{\"cmd\":260}", "SetStatus 18;", 999},
        {"{\"cmd\":261,\"code\":0}", "SetStatus 19;", 999},
        {"{\"cmd\":261,\"code\":1}", "SetStatus 20;", 999},
        {"{\"cmd\":262,\"code\":0}", "SetStatus 21;", 999},
        {"{\"cmd\":262,\"code\":4}", "", 999},
        {"{\"cmd\":263,\"params\":\"{\\\"url\\\":\\\"https://x\\\"}\"}", "OpenUrl {\"url\":\"https://x\"} 0;",
         999},
        {"{\"cmd\":263,\"params\":\"p\",\"open_mode\":2}", "OpenUrl p 2;", 999},
        {"{\"cmd\":263,\"params\":\"\"}", "", 999},
        {"{\"cmd\":264,\"params\":\"pay\"}", "OpenPayPage pay;", 999},
        {"{\"cmd\":264}", "", 999},
        {"{\"cmd\":272,\"action\":\"anti_intercept\",\"params\":\"{}\"}", "HandleAcMsg anti_intercept {};",
         999},
        {"{\"cmd\":272,\"params\":\"{}\"}", "", 999},
        {"{\"cmd\":288,\"type\":\"x\",\"code\":1,\"msg\":\"m\"}", "", 999},
        {"{\"cmd\":289}", "OnRevKickedOut;", 156},
        {"{\"cmd\":290,\"code\":1}", "OnPaySuccess;", 999},
        {"{\"cmd\":290,\"code\":-1}", "OnPayInsufficient;", 999},
        {"{\"cmd\":290,\"code\":0}", "", 999},
        {"{\"cmd\":292}", "OnAntiAddictionExit;", 999},
        {"{\"cmd\":294}", "", 999},
        {"{\"cmd\":512}", "OnGameRequestLogin;", 999},
        {"{\"cmd\":513}", "RestartLauncher;", 0},
        {"{\"cmd\":409}", "OnGameLogUpload 0;OnRevGameClosed;", 0},
        {"{\"cmd\":255}", "", 999},
        {"{\"cmd\":265}", "", 999},
    };
    for (const Case& c : cases) {
        // A run of its own for each: a failure reported earlier would be the code of a later end.
        Make(nullptr);
        LauncherExitCode = 999;
        EXPECT_EQ(c.ops, Dispatch(c.message)) << c.message;
        EXPECT_EQ(c.exitCode, LauncherExitCode) << c.message;
    }
}

// A launcher window that only records what it was asked to show; it never makes a Win32 window.
class ShowRecordingWnd : public LauncherBaseWnd {
  public:
    std::vector<bool> shows;
    void ShowLauncher(const bool& show) override { shows.push_back(show); }

  protected:
    LPCTSTR GetWindowClassName() const override { return L"ShowRecordingWnd"; }
    std::wstring GetSkinFile() override { return std::wstring(); }
};

// 255 and 265 hide the launcher window, and that is all: no channel operation, no exit code, no
// end of the run.
TEST_F(GameMessages, HideCommandsOnlyHideTheLauncherWindow) {
    for (const char* message : {"{\"cmd\":255}", "{\"cmd\":265}"}) {
        ShowRecordingWnd wnd;
        Make(&wnd);
        EXPECT_EQ("", Dispatch(message));
        Make(nullptr);
        EXPECT_EQ(std::vector<bool>{false}, wnd.shows) << message;
        EXPECT_EQ(999, LauncherExitCode) << message;
        MSG msg;
        EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << message << " ended the run";
    }
}

TEST_F(GameMessages, MalformedTextsAndWrongTypesAreIgnored) {
    const char* ignored[] = {
        "",
        "not json",
        "[1,2]",
        "{\"cmd\":\"259\"}",
        "{\"cmd\":259.0,\"code\":0}",
        "{\"cmd\":4294967555}",
        "{\"cmd\":1}",
        "{\"code\":0}",
        "{\"cmd\":259,\"code\":\"0\"}",
        "{\"cmd\":257,\"code\":[1]}",
        "{\"cmd\":261,\"code\":{\"a\":1}}",
        "{\"cmd\":290,\"code\":99999999999}",
        "{\"cmd\":262,\"code\":\"x\"}",
        "{\"cmd\":263,\"params\":5}",
        "{\"cmd\":272,\"action\":7,\"params\":\"{}\"}",
    };
    // Nested past the JSON library's limit: a text that does not parse.
    const std::string nested = std::string(1001, '[') + std::string(1001, ']');
    std::vector<std::string> texts(std::begin(ignored), std::end(ignored));
    texts.push_back("{\"cmd\":259,\"code\":0,\"deep\":" + nested + "}");
    for (const std::string& m : texts) {
        EXPECT_EQ("", Dispatch(m)) << m;
        EXPECT_EQ(999, LauncherExitCode) << m;
    }
}

TEST_F(GameMessages, FailedAssociationWithInvisibleWindowEndsTheRun) {
    state_->visible = 0;
    EXPECT_EQ("SetStatus 14;OnNotifyExit;Uninit;", Dispatch("{\"cmd\":257,\"code\":5}"));
    EXPECT_EQ(153, LauncherExitCode);
}

TEST_F(GameMessages, SkipFlagOf295ReachesTheLogUpload) {
    Dispatch("{\"cmd\":295}");
    EXPECT_TRUE(ctx_->skip_log_upload());
    EXPECT_EQ("OnGameLogUpload 1;OnRevGameClosed;", Dispatch("{\"cmd\":409}"));
}

// A game seen gone without its close message (a crash, a kill) ends the run as that message would;
// the message coming late ends nothing twice, and the notice of a game already dealt with (it said
// it closed, or that it restarts) is dropped. A context that started no game counts its game as 0.
TEST_F(GameMessages, AGameGoneWithoutItsCloseMessageEndsTheRunOnce) {
    state_->Clear();
    ctx_->OnGameEndedUnannounced(0);
    EXPECT_EQ("OnGameLogUpload 0;OnRevGameClosed;", state_->Joined());
    EXPECT_EQ(0, LauncherExitCode);
    EXPECT_EQ("", Dispatch("{\"cmd\":409}")) << "the close message, late";
    state_->Clear();
    ctx_->OnGameEndedUnannounced(0);
    EXPECT_EQ("", state_->Joined()) << "a second notice of the same game";

    for (const char* said : {"{\"cmd\":409}", "{\"cmd\":408}"}) {
        Make(nullptr);
        Dispatch(said);
        state_->Clear();
        ctx_->OnGameEndedUnannounced(0);
        EXPECT_EQ("", state_->Joined()) << said;
    }
}

TEST(PushNotice, TakesItsStringMembersAndTheInstanceId) {
    struct Case {
        const char* params;
        const char* title;
        const char* text;
        const char* icon;
        const char* delay;
    } cases[] = {
        {"{\"wndTitle\":\"T\",\"wndText\":\"X\",\"icon_url\":\"http://i/a.png\",\"delay_sec\":\"3\"}", "T",
         "X", "http://i/a.png", "3"},
        {"not json", "", "", "", ""},
        {"[1,2]", "", "", "", ""},
        // A number is not the text the notice reads.
        {"{\"wndTitle\":7,\"delay_sec\":5}", "", "", "", ""},
    };
    for (const Case& c : cases) {
        PushWndInfo info = GAMELAUNCHER::PushNoticeOf(c.params, "sg-1");
        EXPECT_EQ(c.title, info.fields[1]) << c.params;
        EXPECT_EQ(c.text, info.fields[2]) << c.params;
        EXPECT_EQ(c.icon, info.fields[3]) << c.params;
        EXPECT_EQ(c.delay, info.fields[6]) << c.params;
        EXPECT_EQ("sg-1", info.fields[5]) << c.params;
        EXPECT_EQ("", info.fields[0] + info.fields[4]) << c.params;
    }
}

TEST_F(GameMessages, QueuedTextsAreDrainedInOrderByTheFirstPost) {
    ctx_->PostGameMessage("{\"cmd\":258}");
    ctx_->PostGameMessage("{\"cmd\":260}");
    state_->Clear();
    MSG msg;
    int drained = 0;
    while (PeekMessageW(&msg, ctx_->NotifyHwnd(), 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
        if (drained++ == 0) {
            EXPECT_EQ("SetStatus 15;SetStatus 18;", state_->Joined());
        }
    }
    EXPECT_EQ(1, drained) << "one post for the texts that wait";
    EXPECT_EQ("SetStatus 15;SetStatus 18;", state_->Joined());
}

namespace {

std::string Notice(const std::string& title) {
    return "{\"cmd\":293,\"params\":\"{\\\"wndTitle\\\":\\\"" + title + "\\\"}\"}";
}

std::string Page(int n) { return "{\"cmd\":263,\"params\":\"p" + std::to_string(n) + "\"}"; }

// Takes the thread's messages until the channel's record holds ops entries (10 s at most), then
// those still waiting, and counts the turns the game's messages were given (the notify window's
// posts and timer ticks; a turn after waiting input or paint comes by a timer of 10 ms or more).
int PumpUntil(HWND notify, const RecordingChannelState& state, size_t ops) {
    int turns = 0;
    MSG msg;
    auto take = [&] {
        if (msg.hwnd == notify &&
            (msg.message == NotifyWndMsg::GameMessage ||
             (msg.message == WM_TIMER && msg.wParam == GAMELAUNCHER::ChannelContext::kGameMessagesTimerId)))
            ++turns;
        DispatchMessageW(&msg);
    };
    const ULONGLONG start = GetTickCount64();
    while (state.Ops().size() < ops && GetTickCount64() - start < 10000) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            take();
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) take();
    return turns;
}

size_t Entries(const std::string& joined) { return static_cast<size_t>(std::count(joined.begin(), joined.end(), ';')); }

}  // namespace

// A burst is served a bounded batch per turn: every text once and in order, over as many turns as
// the batches need, each of them a message the thread takes after what else waits.
TEST_F(GameMessages, ABurstIsServedABatchPerTurnOnceEachAndInOrder) {
    const int kTexts = 100;
    for (int i = 0; i < kTexts; ++i) ctx_->PostGameMessage(Page(i));
    state_->Clear();
    ctx_->DrainGameMessages();
    std::vector<std::string> ops = state_->Ops();
    ASSERT_EQ(GAMELAUNCHER::ChannelContext::kGameMessagesPerTurn, ops.size());
    // The rest waits for the next turns: the first post and the one this turn made.
    const int turns = PumpUntil(ctx_->NotifyHwnd(), *state_, kTexts);
    const size_t perTurn = GAMELAUNCHER::ChannelContext::kGameMessagesPerTurn;
    EXPECT_LE(static_cast<size_t>(turns), (kTexts + perTurn - 1) / perTurn + 1);
    ops = state_->Ops();
    ASSERT_EQ(static_cast<size_t>(kTexts), ops.size());
    for (int i = 0; i < kTexts; ++i) EXPECT_EQ("OpenUrl p" + std::to_string(i) + " 0", ops[i]);
}

// Within a turn a run of notices shows only its newest, shown where the run ends; a text that is
// ignored does not end the run; every other command runs in its place. A turn's end ends a run.
TEST_F(GameMessages, ARunOfNoticesWithinATurnShowsOnlyItsNewest) {
    const struct {
        const char* what;
        std::vector<std::string> texts;
        const char* shown;
    } cases[] = {
        {"a run", {Notice("a"), Notice("b"), Notice("c")}, "Notice c;"},
        {"runs between commands",
         {Notice("a"), Page(1), Notice("b"), Notice("c"), Page(2), Notice("d")},
         "Notice a;OpenUrl p1 0;Notice c;OpenUrl p2 0;Notice d;"},
        {"an ignored text inside a run", {Notice("a"), "not json", "[1,2]", Notice("b")}, "Notice b;"},
        {"a notice whose params do not parse replaces too", {Notice("a"), "{\"cmd\":293,\"params\":7}"}, "Notice ;"},
    };
    for (const auto& c : cases) {
        Make(nullptr);
        for (const std::string& t : c.texts) ctx_->PostGameMessage(t);
        state_->Clear();
        PumpUntil(ctx_->NotifyHwnd(), *state_, Entries(c.shown));
        EXPECT_EQ(c.shown, state_->Joined()) << c.what;
    }
    // Past one turn: the newest of each turn's run.
    Make(nullptr);
    const size_t perTurn = GAMELAUNCHER::ChannelContext::kGameMessagesPerTurn;
    for (size_t i = 1; i <= perTurn + 5; ++i) ctx_->PostGameMessage(Notice(std::to_string(i)));
    state_->Clear();
    PumpUntil(ctx_->NotifyHwnd(), *state_, 2);
    EXPECT_EQ("Notice " + std::to_string(perTurn) + ";Notice " + std::to_string(perTurn + 5) + ";", state_->Joined());
}

// Input and paint that wait when a turn ends go before the next turn: the rest comes by the notify
// window's timer, not by a post that the thread would take before them.
TEST_F(GameMessages, InputAndPaintThatWaitGoBeforeTheNextTurn) {
    const size_t perTurn = GAMELAUNCHER::ChannelContext::kGameMessagesPerTurn;
    for (size_t i = 0; i < perTurn + 3; ++i) ctx_->PostGameMessage(Page(static_cast<int>(i)));
    HWND wnd = CreateWindowExW(0, L"STATIC", L"paint", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(wnd);
    // The first post's turn; then a paint waits.
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, ctx_->NotifyHwnd(), NotifyWndMsg::GameMessage, NotifyWndMsg::GameMessage, PM_REMOVE));
    ValidateRect(wnd, nullptr);
    InvalidateRect(wnd, nullptr, TRUE);
    state_->Clear();
    DispatchMessageW(&msg);
    EXPECT_EQ(perTurn, state_->Ops().size());
    EXPECT_FALSE(PeekMessageW(&msg, ctx_->NotifyHwnd(), NotifyWndMsg::GameMessage, NotifyWndMsg::GameMessage, PM_NOREMOVE))
        << "a post would come before the paint";
    // The paint comes first, then the rest.
    bool painted = false;
    const ULONGLONG start = GetTickCount64();
    while (state_->Ops().size() < perTurn + 3 && GetTickCount64() - start < 10000) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_PAINT && msg.hwnd == wnd) {
            painted = true;
            EXPECT_EQ(perTurn, state_->Ops().size()) << "the paint came after the next turn";
        }
        DispatchMessageW(&msg);
    }
    EXPECT_TRUE(painted);
    EXPECT_EQ(perTurn + 3, state_->Ops().size());
    DestroyWindow(wnd);
}

TEST_F(GameMessages, SendToGameWithoutBridgeFails) { EXPECT_FALSE(ctx_->SendToGame("{\"cmd\":1}")); }

// A turn starts no text once it has worked its time, however few it took: the rest comes later.
TEST_F(GameMessages, ATurnEndsOnceItHasWorkedItsTime) {
    // Each look at the clock finds it 20 ms later.
    auto now = std::make_shared<int64_t>(0);
    Make(nullptr, [now] { return *now += 20; });
    for (int i = 0; i < 10; ++i) ctx_->PostGameMessage(Page(i));
    state_->Clear();
    ctx_->DrainGameMessages();
    const size_t served = state_->Ops().size();
    EXPECT_GE(served, 1u);
    EXPECT_LT(served, 10u);
    PumpUntil(ctx_->NotifyHwnd(), *state_, 10);
    EXPECT_EQ(10u, state_->Ops().size());
}

// A message larger than a game message may be is refused before any of its values is built, and
// the next is served; the refusals are one line with their count. Messages that find the waiting
// ones at their bound are dropped and counted the same way; those that waited are served, in order.
TEST_F(GameMessages, MessagesPastTheirBoundsAreRefusedUnreadAndCounted) {
    GAMELAUNCHER::LogCapture log;
    const std::string big = "{\"cmd\":263,\"params\":\"" + std::string(GameMessageQueue::kMaxMessageBytes, 'u') + "\"}";
    const std::string huge = "{\"cmd\":293,\"params\":\"" + std::string(10 << 20, 't') + "\"}";
    for (const std::string* m : {&big, &huge, &big}) ctx_->PostGameMessage(*m);
    ctx_->PostGameMessage(Page(1));
    state_->Clear();
    PumpUntil(ctx_->NotifyHwnd(), *state_, 1);
    EXPECT_EQ("OpenUrl p1 0;", state_->Joined()) << "the large ones are not read";
    EXPECT_EQ(1, log.Count(L"[channel context] the game sent a message of more than 16384 bytes (a game message holds "
                           L"a few KiB): refused unread. (3 messages)"))
        << log.Dump();

    // The waiting messages filled to their bound before the window's thread takes any: messages
    // that take 16 KiB each with their entry, which fill it exactly.
    const std::string page = Page(2);
    const std::string head = "{\"cmd\":263,\"params\":\"", tail = "\"}";
    const size_t entry = 16 * 1024;
    const std::string padded =
        head + std::string(entry - GameMessageQueue::kBytesPerEntry - head.size() - tail.size(), 'p') + tail;
    const size_t fit = GameMessageQueue::kMaxWaitingBytes / entry;
    for (size_t i = 0; i < fit + 3; ++i) ctx_->PostGameMessage(padded);
    ctx_->PostGameMessage(page);
    state_->Clear();
    PumpUntil(ctx_->NotifyHwnd(), *state_, fit);
    EXPECT_EQ(fit, state_->Ops().size()) << "those that fitted, once each";
    EXPECT_TRUE(log.Holds(L"[channel context] the game's messages waiting for the window reached 4096 KiB: a message "
                          L"of " + std::to_wstring(page.size()) + L" bytes was dropped. (4 messages)"))
        << log.Dump();
}

// The game's own log lines (288) keep to one line each, whatever control characters their text
// holds, and come at the links' pace: past 50 in a second they are counted, and the count is
// written.
TEST_F(GameMessages, TheGamesLogLinesKeepToOneLineAndToTheLinksPace) {
    GAMELAUNCHER::LogCapture log;
    Dispatch("{\"cmd\":288,\"type\":1,\"code\":2,\"msg\":\"done\\n[channel context] forged\\r\\u0007\\u2028end\"}");
    ASSERT_EQ(1u, log.Lines().size()) << log.Dump();
    EXPECT_EQ(L"[channel context] type:1,code:2,msg:done\\n[channel context] forged\\r\\u0007\\u2028end",
              log.Lines()[0]);

    // The clock stands still: all of them come within one second.
    const size_t perSecond = GAMELAUNCHER::LinkLogPace::kMessagesPerSecond;
    for (size_t i = 1; i < perSecond + 10; ++i)
        Dispatch("{\"cmd\":288,\"msg\":\"line " + std::to_string(i) + "\"}");
    EXPECT_EQ(perSecond - 1, static_cast<size_t>(log.Count(L"[channel context] type:0,code:0,msg:")));
    app_.reset();  // the run controller's end writes what is counted
    EXPECT_EQ(1, log.Count(L"[channel context] 10 more messages not logged: over 50 a second.")) << log.Dump();
    Make(nullptr);
}
