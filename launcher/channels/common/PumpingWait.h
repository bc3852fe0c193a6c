#pragma once
// A wait of the UI thread for a partner's signal (an SDK callback that may come on any thread),
// during which the thread's messages keep running: the partner's library may show a window or post
// to the UI thread before it answers, and the launcher's own windows must keep answering. Always
// with a time limit.
#include <windows.h>

namespace GAMELAUNCHER {

enum class PumpingWaitResult {
    Signalled,  // the event was set
    TimedOut,   // the limit passed first
    Quit,       // WM_QUIT arrived; it is put back for the main loop
};

// Waits until the event is set or limitMs have passed, dispatching the calling thread's messages
// (sent and posted) meanwhile.
PumpingWaitResult WaitPumpingMessages(HANDLE event, unsigned limitMs);

}  // namespace GAMELAUNCHER
