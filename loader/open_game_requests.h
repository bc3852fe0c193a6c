#pragma once
// The page's open_game requests waiting for the loader window. The page's bridge queues the
// request text here and posts OpenGame without any pointer: the message can come from any program
// of the session, so the window takes the text only from this queue, never from the message.
#include <cstddef>
#include <deque>
#include <string>

class OpenGameRequests {
  public:
    // A page that calls faster than the window starts the game gains nothing from more.
    static constexpr size_t kLimit = 8;

    // False when the queue is full.
    bool Push(std::string request);
    // The oldest request; false when none waits (an OpenGame that the bridge did not post).
    bool Pop(std::string& request);
    // Takes back the newest request (its message could not be posted).
    void DropNewest();
    size_t Size() const { return m_requests.size(); }

  private:
    std::deque<std::string> m_requests;
};
