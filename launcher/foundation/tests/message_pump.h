#pragma once
// Runs the calling thread's message loop in tests until a condition holds or time runs out.
#include <windows.h>

#include <functional>

namespace qvtest {

// Dispatches messages until done() is true or ms have passed; returns done().
inline bool PumpMessagesUntil(const std::function<bool()>& done, int ms) {
    DWORD start = GetTickCount();
    MSG msg;
    for (;;) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        DWORD spent = GetTickCount() - start;
        if (spent >= static_cast<DWORD>(ms)) return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Dispatches messages for ms milliseconds.
inline void PumpMessagesFor(int ms) {
    PumpMessagesUntil([] { return false; }, ms);
}

}  // namespace qvtest
