#pragma once
// How the game side hands its events to the run controller, from any thread. No destructor slot:
// the sink is never deleted through this interface.
#include <string>

class IGameEventSink {
  public:
    virtual void PostGameMessage(std::string message) { (void)message; }
    virtual void NotifyChannel(bool found) { (void)found; }

  protected:
    ~IGameEventSink() = default;
};
