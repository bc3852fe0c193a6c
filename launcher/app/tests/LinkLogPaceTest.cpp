// The log pace of a partner's link on the manual clock: repeated faults and busy seconds of
// messages cost a line a second, not a line each, and nothing counted is lost at the close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkLogPace.h"
#include "foundation/file_logger.h"
#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "message_pump.h"

using namespace GAMELAUNCHER;

namespace {

// A message as a channel reads one: its line only while the pace is loud.
void ReadMessage(LinkLogPace& pace, int n) {
    LinkLogPace::Message message(pace);
    if (pace.Loud()) WriteLog(L"[hall] message %d", n);
}

}  // namespace

TEST(LinkLogPace, AFaultIsWrittenAtOnceThenOnceASecondWithItsCount) {
    ManualChannelClock clock;
    LogCapture log;
    {
        LinkLogPace pace(clock.Clock(), L"[hall]");
        pace.Fault(L"bad", L"[hall] dropped a bad message.");
        EXPECT_EQ(log.Lines(), (std::vector<std::wstring>{L"[hall] dropped a bad message."}));
        // Within the second: counted, whatever the number.
        for (int i = 0; i < 9000; ++i) {
            clock.Advance(0);
            pace.Fault(L"bad", L"[hall] dropped a bad message.");
        }
        pace.Fault(L"bad", L"[hall] dropped a bad message.", 1000);
        clock.Advance(999);
        pace.Fault(L"other", L"[hall] dropped another.");
        EXPECT_EQ(log.Lines().size(), 2u) << log.Dump();
        // Once the second has passed, the next event writes the count.
        clock.Advance(1);
        pace.Fault(L"other", L"[hall] dropped another.");
        EXPECT_TRUE(log.Holds(L"[hall] dropped a bad message. (10000 messages)")) << log.Dump();
        EXPECT_EQ(log.Lines().size(), 3u) << log.Dump();
        // What is counted at the end is written when the pace goes (the link's close).
    }
    EXPECT_EQ(log.Lines(), (std::vector<std::wstring>{L"[hall] dropped a bad message.", L"[hall] dropped another.",
                                                      L"[hall] dropped a bad message. (10000 messages)",
                                                      L"[hall] dropped another."}))
        << log.Dump();
}

TEST(LinkLogPace, PastFiftyMessagesASecondTheirLinesAreCountedAndSummarised) {
    ManualChannelClock clock;
    LogCapture log;
    {
        LinkLogPace pace(clock.Clock(), L"[hall]");
        for (int n = 1; n <= 1000; ++n) ReadMessage(pace, n);
        EXPECT_EQ(log.Count(L"[hall] message "), 50) << "the second's budget";
        EXPECT_TRUE(log.Holds(L"[hall] message 50"));
        EXPECT_FALSE(log.Holds(L"[hall] message 51"));
        EXPECT_TRUE(pace.Loud()) << "outside a message every line is written";
        // The next second begins with the summary of the last.
        clock.Advance(1000);
        ReadMessage(pace, 1001);
        EXPECT_EQ(log.Count(L"[hall] 950 more messages not logged: over 50 a second."), 1) << log.Dump();
        EXPECT_TRUE(log.Holds(L"[hall] message 1001"));
        for (int n = 1002; n <= 1100; ++n) ReadMessage(pace, n);
    }
    // The close writes the rest.
    EXPECT_EQ(log.Count(L"[hall] 50 more messages not logged: over 50 a second."), 1) << log.Dump();
    EXPECT_EQ(log.Lines().size(), 50u + 1u + 50u + 1u) << log.Dump();
}

// The last second of a burst is written a second after it, by a task on this thread, with no event
// after it and while the link stays open; without that the count waits for the next line or the end.
TEST(LinkLogPace, WhatABurstLeftCountedIsWrittenASecondAfterIt) {
    ManualChannelClock clock;
    for (bool afterBurst : {true, false}) {
        LogCapture log;
        LinkLogPace pace(clock.Clock(), L"[hall]", afterBurst);
        pace.Fault(L"bad", L"[hall] dropped a bad message.");
        pace.Fault(L"bad", L"[hall] dropped a bad message.", 41);
        for (int n = 1; n <= 60; ++n) ReadMessage(pace, n);
        const bool written = qvtest::PumpMessagesUntil(
            [&] { return log.Holds(L"[hall] dropped a bad message. (41 messages)"); }, afterBurst ? 10000 : 2500);
        EXPECT_EQ(written, afterBurst) << log.Dump();
        EXPECT_EQ(log.Count(L"[hall] 10 more messages not logged: over 50 a second."), afterBurst ? 1 : 0)
            << log.Dump();
        clock.Advance(5000);
    }
}
