/*
 * Waits for the event and the thread's messages together, emptying the queue after each wake and
 * then waiting again for the time left.
 */
#include "PumpingWait.h"

namespace GAMELAUNCHER {

PumpingWaitResult WaitPumpingMessages(HANDLE event, unsigned limitMs) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            // A last look, so an event set just as the limit ran out still counts; a limit of 0 is
            // thus a plain test.
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0 ? PumpingWaitResult::Signalled
                                                                  : PumpingWaitResult::TimedOut;
        }
        const DWORD left = static_cast<DWORD>(end - now);
        // MWMO_INPUTAVAILABLE also wakes for messages already seen but left in the queue, which
        // would otherwise sit until new input came.
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &event, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) return PumpingWaitResult::Signalled;
        // The limit, or a handle that cannot be waited on.
        if (woke != WAIT_OBJECT_0 + 1) return PumpingWaitResult::TimedOut;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return PumpingWaitResult::Quit;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace GAMELAUNCHER
