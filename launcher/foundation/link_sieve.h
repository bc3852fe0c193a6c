#pragma once
// What the local link clients hand their user besides the messages: the user's sieve of what it
// receives, run on the link's own poll thread, and the count of what the sieve took out. Apart from
// the clients, so that a channel names its sieve without the link kit's headers.
#include <cstddef>
#include <functional>
#include <string>

// Runs on the poll thread for every received chunk (TCP) or frame (WebSocket) before it is queued,
// in the order they came: takes out of data in place what cannot reach the user and returns how
// many of the partner's messages it took out. Data left empty is not delivered. It must not touch
// what the connecting thread uses: it runs beside it.
using LinkSieve = std::function<size_t(std::string& data)>;
// Runs on the poll thread after the sieve, for each message the sieve kept: a kind other than 0
// marks a message that only matters as the latest of its kind (a window's state). While one of that
// kind still waits for the connecting thread, the newer one takes its place in the queue and the
// older is never delivered; every other message keeps its place. A burst of them then costs the
// connecting thread one of each, however long it is.
using LinkSupersede = std::function<int(const std::string& data)>;
// How many messages the sieve took out since the last call; on the connecting thread, in order with
// the other events (before the messages that came after them, and before the close).
using LinkDroppedCallback = std::function<void(size_t)>;
