#pragma once
// The login page's replies, which the browser library makes: a std::function whose code lies in
// the library. A request thread that still held one after the library was freed crashed the
// launcher at exit when it called or destroyed it (a QR poll running when the player closed the
// launcher). So the channel keeps each reply here and hands its requests a stand-in of its own;
// DropAll, in the channel's exit step while the library is still loaded, destroys every kept
// reply, and a stand-in called or destroyed after that does nothing.
#include <chrono>
#include <memory>

#include "IBrowserDll.h"

namespace GAMELAUNCHER {

class PageReplies {
  public:
    PageReplies();

    // The stand-in of the page's reply (empty for an empty one). Calling it calls the reply
    // while the replies are kept; afterwards it answers false. The reply is destroyed when its
    // last stand-in goes, or by DropAll.
    JsReply Keep(JsReply reply);
    // Destroys every kept reply; later stand-ins are dropped at once. A reply being called runs to
    // its end first, up to the deadline; one still running then is left alone, not destroyed, and
    // the result is false: the library's code is still running.
    bool DropAll(std::chrono::steady_clock::time_point deadline);
    // Replies kept now (tests).
    size_t Kept() const;

  private:
    struct State;
    struct KeptReply;
    std::shared_ptr<State> m_state;
};

}  // namespace GAMELAUNCHER
