#pragma once
// The game's messages on their way from the game core's threads to the window's thread, bounded
// before they cost anything: a message larger than a game message may be is refused unread, and
// the messages that wait are bounded in bytes; past that the newest is dropped. Each loss is
// counted, for the window's thread to log. Not locked: its owner holds one lock over it and over
// the wake of the window's thread.
#include <cstddef>
#include <deque>
#include <string>

class GameMessageQueue {
  public:
    // The largest message taken. A command holds a few hundred bytes, a notice a few KiB; one
    // command of 4 MiB held the window's thread 5-9 s and took the launcher to 450 MiB. Within this
    // bound a message cannot hold as many values as a partner link's may (kMaxLinkMessageValues).
    static constexpr size_t kMaxMessageBytes = 16 * 1024;
    // The most that may wait, each message counted with kBytesPerEntry beside its text (a flood of
    // empty messages costs its entries).
    static constexpr size_t kMaxWaitingBytes = 4 * 1024 * 1024;
    static constexpr size_t kBytesPerEntry = 64;

    enum class Outcome { Queued, TooLarge, Dropped };
    Outcome Push(std::string message);
    // The oldest message; false when none waits.
    bool Pop(std::string& message);
    bool Empty() const { return m_messages.empty(); }
    size_t WaitingBytes() const { return m_bytes; }

    // The messages refused as too large (their size is not known: the game core's thread reads no
    // further than the bound) and dropped for want of room since the last call, with the size of the
    // last one dropped.
    struct Losses {
        size_t tooLarge = 0;
        size_t dropped = 0;
        size_t droppedBytes = 0;
    };
    Losses TakeLosses();

  private:
    std::deque<std::string> m_messages;
    size_t m_bytes = 0;
    Losses m_losses;
};
