// The bounded call queue with calls of the test's own standing for a library: one that returns,
// one that never returns until the test lets it go, one that talks to the caller's window.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

#include "foundation/bounded_call_queue.h"

namespace {

// A manual-reset event the test sets to let a held call return.
struct Gate {
    Gate() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Gate() { CloseHandle(handle); }
    HANDLE handle;
};

LRESULT CALLBACK EchoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP) return static_cast<LRESULT>(w) + 1;
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

TEST(BoundedCallQueue, CallsRunInOrderOnAThreadOfTheirOwn) {
    BoundedCallQueue queue;
    std::vector<int> order;
    std::vector<DWORD> threads;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.Post([&order, &threads, i] {
            order.push_back(i);
            threads.push_back(GetCurrentThreadId());
        }, 20000));
    EXPECT_EQ(BoundedCallQueue::Outcome::Returned, queue.Call([&order] { order.push_back(3); }, 20000));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), order);
    ASSERT_EQ(3u, threads.size());
    EXPECT_NE(GetCurrentThreadId(), threads[0]);
    EXPECT_EQ(threads[0], threads[2]);
    EXPECT_FALSE(queue.IsHung());
}

// A call past its limit is given up on within its limit, and nothing behind it is ever called,
// even once it returns: the library may be left in any state.
TEST(BoundedCallQueue, ACallPastItsLimitMarksTheLibraryHungAndNothingBehindItIsCalled) {
    auto gate = std::make_shared<Gate>();
    auto behind = std::make_shared<std::atomic<int>>(0);
    {
        BoundedCallQueue queue;
        ASSERT_TRUE(queue.Post([behind] { ++*behind; }, 20000));
        const ULONGLONG asked = GetTickCount64();
        EXPECT_EQ(BoundedCallQueue::Outcome::Late,
                  queue.Call([gate] { WaitForSingleObject(gate->handle, 60000); }, 300));
        EXPECT_LT(GetTickCount64() - asked, 20000u) << "the wait kept to the limit";
        EXPECT_TRUE(queue.IsHung());
        EXPECT_EQ(1, behind->load()) << "the call before it ran";
        EXPECT_FALSE(queue.Post([behind] { ++*behind; }, 20000)) << "refused once hung";
        EXPECT_EQ(BoundedCallQueue::Outcome::NotCalled, queue.Call([behind] { ++*behind; }, 20000));
        SetEvent(gate->handle);
        // The call returns now; what follows it is still refused.
        EXPECT_EQ(BoundedCallQueue::Outcome::NotCalled, queue.Call([behind] { ++*behind; }, 20000));
        EXPECT_TRUE(queue.IsHung());
    }
    EXPECT_EQ(1, behind->load());
}

// Calls queued behind a slow one that passes its limit are never made, and whoever waits for one
// of them learns it without waiting for its own limit.
TEST(BoundedCallQueue, ACallQueuedBehindAHungOneIsNotCalled) {
    auto gate = std::make_shared<Gate>();
    auto returned = std::make_shared<Gate>();
    auto made = std::make_shared<std::atomic<int>>(0);
    BoundedCallQueue queue;
    ASSERT_TRUE(queue.Post([gate, returned] {
        WaitForSingleObject(gate->handle, 60000);
        SetEvent(returned->handle);
    }, 300));
    const ULONGLONG asked = GetTickCount64();
    EXPECT_EQ(BoundedCallQueue::Outcome::NotCalled, queue.Call([made] { ++*made; }, 60000));
    EXPECT_LT(GetTickCount64() - asked, 30000u);
    SetEvent(gate->handle);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(returned->handle, 30000));
    // An absence: the call behind would follow at once; a second is given for it to show.
    for (int i = 0; i < 50 && made->load() == 0; ++i) Sleep(20);
    EXPECT_EQ(0, made->load()) << "a call queued behind the hung one was made once it returned";
}

// A library may send to the windows of the thread that called it: the waiting thread serves
// those messages, or the two would wait on each other until the limit.
TEST(BoundedCallQueue, TheWaitingThreadServesMessagesSentToItsWindows) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = EchoProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BoundedCallQueueEcho";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(L"BoundedCallQueueEcho", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window);
    LRESULT answer = 0;
    BoundedCallQueue queue;
    EXPECT_EQ(BoundedCallQueue::Outcome::Returned,
              queue.Call([window, &answer] { answer = SendMessageW(window, WM_APP, 41, 0); }, 60000));
    EXPECT_EQ(42, answer);
    DestroyWindow(window);
}

// The queue's end makes none of the calls still queued and does not wait for a hung one.
TEST(BoundedCallQueue, ItsEndMakesNoQueuedCallAndLeavesAHungOneBehind) {
    auto gate = std::make_shared<Gate>();
    auto started = std::make_shared<Gate>();
    auto made = std::make_shared<std::atomic<int>>(0);
    const ULONGLONG before = GetTickCount64();
    {
        BoundedCallQueue queue;
        ASSERT_TRUE(queue.Post([gate, started] {
            SetEvent(started->handle);
            WaitForSingleObject(gate->handle, 60000);
        }, 100));
        ASSERT_TRUE(queue.Post([made] { ++*made; }, 100));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started->handle, 30000));
        while (!queue.IsHung() && GetTickCount64() - before < 30000) Sleep(20);
        ASSERT_TRUE(queue.IsHung());
    }
    EXPECT_LT(GetTickCount64() - before, 40000u);
    SetEvent(gate->handle);
    EXPECT_EQ(0, made->load());
}

// The caller's own bound counts from its ask, also behind a call that still runs within its limit
// (a partner's call at the launcher's end waited 11.5 s and 19 s behind an earlier one): a call
// that has not begun by then is never made, and the call ahead runs on.
TEST(BoundedCallQueue, TheCallersWaitIsBoundedFromItsAskAlsoBehindARunningCall) {
    BoundedCallQueue queue;
    auto gate = std::make_shared<Gate>();
    auto ahead = std::make_shared<std::atomic<int>>(0);
    auto behind = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(queue.Post([gate, ahead] {
        WaitForSingleObject(gate->handle, 60000);
        ++*ahead;
    }, 60000));
    const ULONGLONG asked = GetTickCount64();
    EXPECT_EQ(BoundedCallQueue::Outcome::NotCalled, queue.Call([behind] { ++*behind; }, 20000, 300));
    EXPECT_LT(GetTickCount64() - asked, 20000u) << "not the call ahead's limit";
    EXPECT_FALSE(queue.IsHung());
    SetEvent(gate->handle);
    // The queue goes on: a later call is made after the one ahead, and the dropped one never is.
    EXPECT_EQ(BoundedCallQueue::Outcome::Returned, queue.Call([] {}, 20000));
    EXPECT_EQ(1, ahead->load());
    EXPECT_EQ(0, behind->load());
}
