// The bounds of the game's messages on their way to the window's thread: one message's size, and
// what may wait in all.
#include <gtest/gtest.h>

#include <string>

#include "GameMessageQueue.h"

TEST(GameMessageQueue, AMessagePastItsSizeIsRefusedAndOnePastTheRoomDropped) {
    GameMessageQueue queue;
    const size_t most = GameMessageQueue::kMaxMessageBytes;
    EXPECT_EQ(GameMessageQueue::Outcome::Queued, queue.Push(std::string(most, 'a')));
    EXPECT_EQ(GameMessageQueue::Outcome::TooLarge, queue.Push(std::string(most + 1, 'b')));
    EXPECT_EQ(GameMessageQueue::Outcome::TooLarge, queue.Push(std::string(4 << 20, 'c')));
    EXPECT_EQ(most + GameMessageQueue::kBytesPerEntry, queue.WaitingBytes()) << "refused: nothing of it waits";

    // Filled to its room with the largest messages: the next is dropped, whatever its size, until
    // the window's thread takes one.
    while (queue.Push(std::string(most, 'd')) == GameMessageQueue::Outcome::Queued) {
    }
    EXPECT_LE(queue.WaitingBytes(), GameMessageQueue::kMaxWaitingBytes);
    EXPECT_GT(queue.WaitingBytes() + most + GameMessageQueue::kBytesPerEntry, GameMessageQueue::kMaxWaitingBytes);
    GameMessageQueue::Outcome small = queue.Push("{}");
    while (small == GameMessageQueue::Outcome::Queued) small = queue.Push("{}");
    EXPECT_EQ(GameMessageQueue::Outcome::Dropped, small);
    GameMessageQueue::Losses lost = queue.TakeLosses();
    EXPECT_EQ(2u, lost.tooLarge);
    EXPECT_EQ(2u, lost.dropped) << "the largest that did not fit, then the small one";
    EXPECT_EQ(2u, lost.droppedBytes) << "the size of the last one dropped";
    lost = queue.TakeLosses();
    EXPECT_EQ(0u, lost.tooLarge + lost.dropped) << "each loss is told once";

    // What the window's thread takes makes room again; the messages come out in their order.
    std::string first;
    ASSERT_TRUE(queue.Pop(first));
    EXPECT_EQ(std::string(most, 'a'), first);
    EXPECT_EQ(GameMessageQueue::Outcome::Queued, queue.Push(std::string(most, 'e')));
    std::string text;
    while (queue.Pop(text)) {
    }
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(0u, queue.WaitingBytes());
}

// A flood of empty messages costs their entries: it reaches the bound too.
TEST(GameMessageQueue, EmptyMessagesCountTheirEntries) {
    GameMessageQueue queue;
    size_t queued = 0;
    while (queue.Push(std::string()) == GameMessageQueue::Outcome::Queued) ++queued;
    EXPECT_EQ(GameMessageQueue::kMaxWaitingBytes / GameMessageQueue::kBytesPerEntry, queued);
}
