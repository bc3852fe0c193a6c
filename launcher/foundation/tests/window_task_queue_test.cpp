#include "foundation/window_task_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "message_pump.h"

using qvtest::PumpMessagesUntil;

namespace {

constexpr UINT kLook = WM_APP + 0x51;

// A message-only window of the test thread that runs its queue's next task at kLook, as the
// launcher's windows do.
class QueueWindow {
  public:
    QueueWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &QueueWindow::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"qv_window_task_queue_test";
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                               nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~QueueWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    // Sends the window's pending messages through its procedure.
    void Drain() {
        MSG msg;
        while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    HWND hwnd = nullptr;
    WindowTaskQueue queue;
    int looks = 0;

  private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<QueueWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && msg == kLook) {
            ++self->looks;
            self->queue.RunNext();
            return 0;
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
};

}  // namespace

TEST(WindowTaskQueue, TasksOfOtherThreadsRunOnTheWindowsThreadInOrderOnce) {
    QueueWindow window;
    ASSERT_NE(nullptr, window.hwnd);
    std::vector<int> ran;
    std::vector<DWORD> threads;
    std::thread worker([&] {
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE(window.queue.Post(window.hwnd, kLook, [&ran, &threads, i] {
                ran.push_back(i);
                threads.push_back(GetCurrentThreadId());
            }));
    });
    worker.join();
    EXPECT_TRUE(PumpMessagesUntil([&] { return window.looks == 3; }, 5000));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ran);
    for (DWORD id : threads) EXPECT_EQ(GetCurrentThreadId(), id);
    EXPECT_EQ(0u, window.queue.Waiting());
    EXPECT_FALSE(window.queue.RunNext()) << "each task runs once";
}

// Another program can post the message with any value: what it carries is never read, called or
// freed, and a message that finds nothing waiting does nothing.
TEST(WindowTaskQueue, ForeignMessagesRunNothingAndTouchNothing) {
    QueueWindow window;
    bool forgedRan = false;
    auto forged = std::make_unique<std::function<void()>>([&forgedRan] { forgedRan = true; });
    std::thread other([&] {
        PostMessageW(window.hwnd, kLook, reinterpret_cast<WPARAM>(forged.get()),
                     reinterpret_cast<LPARAM>(forged.get()));
        PostMessageW(window.hwnd, kLook, 0x10, 0x10);
        PostMessageW(window.hwnd, kLook, 0, 0);
    });
    other.join();
    window.Drain();
    EXPECT_EQ(3, window.looks);
    EXPECT_FALSE(forgedRan);
    ASSERT_TRUE(*forged) << "the forged task is still whole";

    // A foreign message that comes before a task's own runs that task early; the task's own message
    // then finds nothing. Each task runs once, in order.
    int ran = 0;
    PostMessageW(window.hwnd, kLook, 0, 0);
    ASSERT_TRUE(window.queue.Post(window.hwnd, kLook, [&ran] { ++ran; }));
    window.Drain();
    EXPECT_EQ(1, ran);
}

TEST(WindowTaskQueue, TasksForAGoneWindowAreFreedUnrun) {
    auto held = std::make_shared<int>(7);
    bool ran = false;
    {
        QueueWindow window;
        ASSERT_TRUE(window.queue.Post(window.hwnd, kLook, [held, &ran] { ran = true; }));
        EXPECT_EQ(2, held.use_count());
        window.queue.Clear();
        EXPECT_EQ(1, held.use_count()) << "cleared";
        ASSERT_TRUE(window.queue.Post(window.hwnd, kLook, [held, &ran] { ran = true; }));
        DestroyWindow(window.hwnd);
        EXPECT_FALSE(window.queue.Post(window.hwnd, kLook, [held, &ran] { ran = true; }));
        EXPECT_EQ(1u, window.queue.Waiting()) << "the failed post left nothing";
        EXPECT_FALSE(window.queue.Post(nullptr, kLook, [held, &ran] { ran = true; }));
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(1, held.use_count()) << "what waited went with the queue";
}
