/*
 * Checks a wait that blocks on an event while the calling thread goes on serving its window
 * messages. Helper threads set the event or talk to a window owned by the waiting thread, and the
 * tests compare the result: signalled, timed out or quit. The window belongs to the thread that
 * creates it, so its messages are handled only if the wait itself pumps them.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "PumpingWait.h"

using namespace GAMELAUNCHER;

namespace {

struct Event {
    // Manual reset, initially unset: a wait that succeeds does not consume the signal, so the same
    // event can be waited on again.
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
};

// A window of the waiting thread that answers WM_APP with wParam + 1 and counts posted WM_APP + 1.
struct AnsweringWindow {
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_APP) return static_cast<LRESULT>(wp + 1);
        if (m == WM_APP + 1) {
            // A plain int is enough, as the window procedure runs on the thread that later reads
            // the count.
            ++posted;
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    }
    static int posted;
    HWND handle;
    AnsweringWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QvPumpingWaitTest";
        RegisterClassW(&wc);
        handle = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    ~AnsweringWindow() { DestroyWindow(handle); }
};
int AnsweringWindow::posted = 0;

}  // namespace

TEST(PumpingWait, EndsWhenSignalledOrAtItsLimit) {
    Event event;
    std::thread setter([&] {
        Sleep(100);
        SetEvent(event.handle);
    });
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitPumpingMessages(event.handle, 10000), PumpingWaitResult::Signalled);
    EXPECT_LT(GetTickCount64() - start, 5000u);
    setter.join();

    Event never;
    start = GetTickCount64();
    EXPECT_EQ(WaitPumpingMessages(never.handle, 300), PumpingWaitResult::TimedOut);
    // 20 ms below the limit, since GetTickCount64 advances in coarse steps.
    EXPECT_GE(GetTickCount64() - start, 280u);
    EXPECT_EQ(WaitPumpingMessages(event.handle, 0), PumpingWaitResult::Signalled);
}

// While the thread waits, its windows answer messages sent from another thread and get the ones
// posted to them.
TEST(PumpingWait, TheWaitingThreadKeepsAnswering) {
    AnsweringWindow window;
    AnsweringWindow::posted = 0;
    Event event;
    std::atomic<LRESULT> answer{0};
    std::atomic<bool> answeredBeforeSignal{false};
    std::thread peer([&] {
        PostMessageW(window.handle, WM_APP + 1, 0, 0);
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(window.handle, WM_APP, 41, 0, SMTO_BLOCK, 5000, &result)) {
            answer = static_cast<LRESULT>(result);
            // A zero wait only looks at the event: still unset means the answer came during the
            // wait, not after it.
            answeredBeforeSignal = WaitForSingleObject(event.handle, 0) == WAIT_TIMEOUT;
        }
        // Gives the waiting thread time to dispatch the posted message before the signal ends its
        // wait.
        Sleep(100);
        SetEvent(event.handle);
    });
    EXPECT_EQ(WaitPumpingMessages(event.handle, 10000), PumpingWaitResult::Signalled);
    peer.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_TRUE(answeredBeforeSignal.load());
    EXPECT_EQ(AnsweringWindow::posted, 1);
}

TEST(PumpingWait, AQuitEndsTheWaitAndStaysForTheMainLoop) {
    Event never;
    PostQuitMessage(7);
    EXPECT_EQ(WaitPumpingMessages(never.handle, 5000), PumpingWaitResult::Quit);
    MSG msg;
    // Takes the quit out of the queue, so it cannot end a later wait on this thread; its exit code
    // must have survived.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}
