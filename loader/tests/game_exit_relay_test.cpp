/*
 * Checks which command texts count as a game's exit notice, and the record and window handle used
 * to tell the hall. ParseGameExitNotice takes a few spellings of type 1; texts that are no notice
 * go on to the normal start.
 */
#include "game_exit_relay.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "hall_copy_data.h"

TEST(GameExitNotice, RecognisedForms) {
    struct Case {
        std::wstring text;
        bool notice;
        int gameId;
    } cases[] = {
        {L"{type:1}", true, 0},  // {"type":1} after the command line's quote rules
        {L"type:1", true, 0},
        {L"{\"type\":1}", true, 0},
        {L"{\"type\":1,\"game_id\":42}", true, 42},
        {L"{\"type\":1.0,\"game_id\":\"42\"}", true, 0},
        {L"{\"type\":1,\"game_id\":4294967296}", true, 0},  // outside 32 bits
        {L"{\"type\":\"1\"}", false, 0},
        {L"{\"type\":2}", false, 0},
        {L"{\"type\":1.5}", false, 0},
        {L"{\"game_id\":1}", false, 0},
        {L"[1]", false, 0},
        {L"1", false, 0},
        {L" type:1", false, 0},
        {L"{type:1} ", false, 0},
        {L"{type:2}", false, 0},
        {L"C:\\game\\dravik_main.exe", false, 0},
        {L"", false, 0},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a notice that left the id unwritten would show.
        int gameId = -1;
        EXPECT_EQ(ParseGameExitNotice(c.text, &gameId), c.notice)
            << std::string(c.text.begin(), c.text.end());
        if (c.notice) {
            EXPECT_EQ(gameId, c.gameId);
        }
    }
}

TEST(GameExitNotice, NotANoticeGoesOnWithTheNormalStart) {
    EXPECT_EQ(IsGameExit(L"{\"source\":\"PZ\",\"token\":\"t\"}\n"), kNotGameExit);
    EXPECT_EQ(IsGameExit(L"--token=abc"), kNotGameExit);
}

TEST(HallCopyData, RecordLayout) {
    EXPECT_EQ(offsetof(HallCopyDataRecord, kind), 0u);
    EXPECT_EQ(offsetof(HallCopyDataRecord, text), 4u);
    EXPECT_EQ(offsetof(HallCopyDataRecord, length), 524u);
    HallCopyDataRecord record = MakeHallCopyDataRecord(42);
    // 4 bytes of kind, 520 of text and 4 of length make 528.
    unsigned char bytes[528];
    std::memcpy(bytes, &record, sizeof(bytes));
    const unsigned char head[] = {42, 0, 0, 0, '1', 0};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof(head)), 0);
    for (size_t i = 6; i < 524; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // The length counts characters without the closing zero, here 1.
    const unsigned char tail[] = {1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 524, tail, sizeof(tail)), 0);
}

// Text without a number gives a null handle. 4294967294 is 2 to the power 32 less 2, the same 32
// bits as -2.
TEST(HallCopyData, HandlesFromDecimalText) {
    EXPECT_EQ(HwndFromDecimal(L""), nullptr);
    EXPECT_EQ(HwndFromDecimal(L"abc"), nullptr);
    EXPECT_EQ(HwndFromDecimal(nullptr), nullptr);
    EXPECT_EQ(HwndFromDecimal(L"65636"), reinterpret_cast<HWND>(static_cast<LONG_PTR>(65636)));
    // The same handle written as an unsigned or a signed 32-bit number.
    EXPECT_EQ(HwndFromDecimal(L"4294967294"), HwndFromDecimal(L"-2"));
    EXPECT_FALSE(SendHallCopyData(nullptr, MakeHallCopyDataRecord(1)));
}
