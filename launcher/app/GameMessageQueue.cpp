/*
 * Holds messages first in, first out, and charges each its text plus a fixed amount, so the byte
 * total also bounds their number.
 */
#include "GameMessageQueue.h"

#include <utility>

#include "foundation/json_parse.h"

// "[0,0,...]": a value for every two bytes, the most a text can hold.
static_assert(GameMessageQueue::kMaxMessageBytes / 2 + 1 < kMaxLinkMessageValues,
              "a game message within its size must stay within the values a link's message may hold");

GameMessageQueue::Outcome GameMessageQueue::Push(std::string message) {
    const size_t size = message.size();
    if (size > kMaxMessageBytes) {
        ++m_losses.tooLarge;
        return Outcome::TooLarge;
    }
    // A 16 KiB message counts 16448 bytes, so 255 of them fit; the entry charge alone limits empty
    // ones to 65536.
    if (m_bytes + size + kBytesPerEntry > kMaxWaitingBytes) {
        ++m_losses.dropped;
        m_losses.droppedBytes = size;
        return Outcome::Dropped;
    }
    m_messages.push_back(std::move(message));
    m_bytes += size + kBytesPerEntry;
    return Outcome::Queued;
}

bool GameMessageQueue::Pop(std::string& message) {
    if (m_messages.empty()) return false;
    message = std::move(m_messages.front());
    m_messages.pop_front();
    // The text now lies in message, so its size takes off just what Push added.
    m_bytes -= message.size() + kBytesPerEntry;
    return true;
}

GameMessageQueue::Losses GameMessageQueue::TakeLosses() {
    Losses losses = m_losses;
    m_losses = Losses();
    return losses;
}
