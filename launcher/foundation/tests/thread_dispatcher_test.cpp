#include "foundation/thread_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_logger.h"
#include "message_pump.h"

using qvtest::PumpMessagesFor;
using qvtest::PumpMessagesUntil;

TEST(ThreadDispatcher, TaskIdsStartAt1001AndSkipLiveIds) {
    auto tables = std::make_shared<DispatcherTables>();
    ThreadDispatcher dispatcher(tables);
    EXPECT_EQ(1000u, tables->LastTaskId());
    int ran = 0;
    ASSERT_TRUE(dispatcher.Post(0, [&] { ++ran; }));
    EXPECT_EQ(1001u, tables->LastTaskId());
    ASSERT_TRUE(dispatcher.Post(0, [&] { ++ran; }));
    EXPECT_EQ(1002u, tables->LastTaskId());
    EXPECT_TRUE(PumpMessagesUntil([&] { return ran == 2; }, 2000));

    // Ids that start again after 1002: 1001 still waits (a delayed task), so the id after 1000 is
    // 1002.
    auto small = std::make_shared<DispatcherTables>(0, 1000, 1002);
    ThreadDispatcher wrapping(small);
    bool delayedRan = false;
    ASSERT_TRUE(wrapping.Post(60000, [&] { delayedRan = true; }));
    EXPECT_EQ(1001u, small->LastTaskId());
    ASSERT_TRUE(wrapping.Post(0, [&] { ++ran; }));
    EXPECT_EQ(1002u, small->LastTaskId());
    EXPECT_TRUE(PumpMessagesUntil([&] { return ran == 3; }, 2000));
    ASSERT_TRUE(wrapping.Post(0, [&] { ++ran; }));
    EXPECT_EQ(1000u, small->LastTaskId());
    ASSERT_TRUE(wrapping.Post(0, [&] { ++ran; }));
    EXPECT_EQ(1002u, small->LastTaskId());
    EXPECT_TRUE(PumpMessagesUntil([&] { return ran == 5; }, 2000));
    EXPECT_FALSE(delayedRan);
}

TEST(ThreadDispatcher, CounterWrapsTo1000AfterTwoBillion) {
    auto tables = std::make_shared<DispatcherTables>(0, 2000000000u);
    ThreadDispatcher dispatcher(tables);
    bool ran = false;
    ASSERT_TRUE(dispatcher.Post(0, [&] { ran = true; }));
    EXPECT_EQ(1000u, tables->LastTaskId());
    ASSERT_TRUE(dispatcher.Post(0, [] {}));
    EXPECT_EQ(1001u, tables->LastTaskId());
    EXPECT_TRUE(PumpMessagesUntil([&] { return ran; }, 2000));
}

// Tables with a pending limit stand for a full message queue: Post fails while that many tasks
// wait, and the task is dropped; once they ran, tasks are taken again.
TEST(ThreadDispatcher, PostFailsWhileThePendingLimitIsReached) {
    auto tables = std::make_shared<DispatcherTables>(2);
    ThreadDispatcher dispatcher(tables);
    int ran = 0;
    ASSERT_TRUE(dispatcher.Post(0, [&] { ++ran; }));
    ASSERT_TRUE(dispatcher.Post(0, [&] { ++ran; }));
    EXPECT_FALSE(dispatcher.Post(0, [&] { ran += 100; }));
    EXPECT_TRUE(PumpMessagesUntil([&] { return ran == 2; }, 2000));
    EXPECT_TRUE(dispatcher.Post(0, [&] { ++ran; }));
    EXPECT_TRUE(PumpMessagesUntil([&] { return ran == 3; }, 2000));
    PumpMessagesFor(100);
    EXPECT_EQ(3, ran) << "the refused task never runs";
}

// The program's dispatchers: over the process's tables.
TEST(ThreadDispatcher, DispatchersOfOneThreadShareOneWindow) {
    DWORD self = GetCurrentThreadId();
    const DispatcherTables& tables = *DispatcherTables::Process();
    auto first = std::make_unique<ThreadDispatcher>();
    HWND window = tables.WindowOf(self);
    ASSERT_NE(nullptr, window);
    auto second = std::make_unique<ThreadDispatcher>();
    EXPECT_EQ(window, tables.WindowOf(self));
    first.reset();
    EXPECT_TRUE(IsWindow(window));
    second.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(nullptr, tables.WindowOf(self));
    // A later dispatcher gets a window of its own again.
    ThreadDispatcher third;
    EXPECT_NE(nullptr, tables.WindowOf(self));
}

TEST(ThreadDispatcher, DelayedTaskRunsOnceOnTheOwnerThreadAfterItsDelay) {
    ThreadDispatcher dispatcher;
    std::atomic<int> runs{0};
    DWORD ranOn = 0;
    DWORD ranAfter = 0;
    DWORD start = GetTickCount();
    // Posted from another thread: it still runs on the owner.
    std::thread poster([&] {
        dispatcher.Post(250, [&] {
            ++runs;
            ranOn = GetCurrentThreadId();
            ranAfter = GetTickCount() - start;
        });
    });
    poster.join();
    PumpMessagesFor(800);
    EXPECT_EQ(1, runs.load());
    EXPECT_EQ(GetCurrentThreadId(), ranOn);
    EXPECT_GE(ranAfter, 200u);
    EXPECT_LT(ranAfter, 700u);
}

TEST(ThreadDispatcher, DestructionCancelsQueuedAndDelayedTasks) {
    int runs = 0;
    {
        ThreadDispatcher keepsWindow;  // the window outlives the cancelled dispatcher
        {
            ThreadDispatcher dispatcher;
            ASSERT_TRUE(dispatcher.Post(0, [&] { ++runs; }));
            ASSERT_TRUE(dispatcher.Post(100, [&] { ++runs; }));
        }
        PumpMessagesFor(300);
    }
    EXPECT_EQ(0, runs);
}

TEST(ThreadDispatcher, WorkerPostRunsAfterTheOwnersCurrentTask) {
    ThreadDispatcher dispatcher;
    std::vector<std::string> order;
    HANDLE posted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(dispatcher.Post(0, [&] {
        dispatcher.StartThread([&] {
            dispatcher.Post(0, [&] { order.push_back("worker"); });
            SetEvent(posted);
        });
        WaitForSingleObject(posted, 5000);
        order.push_back("owner");
    }));
    EXPECT_TRUE(PumpMessagesUntil([&] { return order.size() == 2; }, 3000));
    EXPECT_EQ((std::vector<std::string>{"owner", "worker"}), order);
    CloseHandle(posted);
}

// The log lines of this thread's tests, through the logger's debugger echo (no log file).
class LogLines {
  public:
    LogLines() {
        Lines().clear();
        SetLogDebugSink(&Record);
        OpenLog(true, false, nullptr);
    }
    ~LogLines() {
        OpenLog(false, false, nullptr);
        SetLogDebugSink(nullptr);
    }
    bool Holds(const std::wstring& text) const {
        std::lock_guard<std::mutex> hold(Lock());
        for (const auto& line : Lines())
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    }

  private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    static void Record(const wchar_t* text) {
        std::lock_guard<std::mutex> hold(Lock());
        Lines().push_back(text ? text : L"");
    }
};

// A task or worker that throws is logged with what it threw, and the loop goes on.
TEST(ThreadDispatcher, AThrowingTaskIsLoggedAndTheLoopGoesOn) {
    LogLines log;
    ThreadDispatcher dispatcher;
    bool later = false;
    ASSERT_TRUE(dispatcher.Post(0, [] { throw std::runtime_error("task failed"); }));
    ASSERT_TRUE(dispatcher.Post(0, [] { throw 7; }));
    ASSERT_TRUE(dispatcher.Post(0, [&] { later = true; }));
    EXPECT_TRUE(PumpMessagesUntil([&] { return later; }, 2000));
    EXPECT_TRUE(log.Holds(L"[ThreadDispatcher] a task ended by an exception: task failed"));
    EXPECT_TRUE(log.Holds(L"[ThreadDispatcher] a task ended by an exception of an unknown type."));

    dispatcher.StartThread([] { throw std::runtime_error("worker failed"); });
    dispatcher.StopThreads(2000);
    EXPECT_TRUE(log.Holds(L"[ThreadDispatcher] a worker thread ended by an exception: worker failed"));
}

// Workers are stopped cooperatively: one that watches StopRequested ends at once; one that never
// looks is waited for about 600 ms and then left running on its own, not killed. "At once" is the
// destructor's return soon after the worker's end, whenever the worker saw the request: a
// destructor that waited out its 600 ms regardless returns long after it.
TEST(ThreadDispatcher, DestructionStopsWorkersWithinTheBound) {
    std::atomic<ULONGLONG> cooperativeEndedAt{0};
    auto dispatcher = std::make_unique<ThreadDispatcher>();
    ThreadDispatcher* raw = dispatcher.get();
    dispatcher->StartThread([raw, &cooperativeEndedAt] {
        while (!raw->StopRequested()) Sleep(5);
        cooperativeEndedAt = GetTickCount64();
    });
    dispatcher.reset();
    const ULONGLONG returnedAt = GetTickCount64();
    ASSERT_NE(cooperativeEndedAt.load(), 0u) << "the destructor returned before its worker ended";
    EXPECT_LT(returnedAt - cooperativeEndedAt.load(), 300u) << "the destructor waited after its worker had ended";

    // The stubborn worker ends only when the test lets it, after the destructor has returned.
    struct Handle {
        HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ~Handle() { CloseHandle(h); }
    };
    static Handle release, stubbornEnded;  // the worker outlives this test's frame
    ASSERT_NE(release.h, nullptr);
    ASSERT_NE(stubbornEnded.h, nullptr);
    dispatcher = std::make_unique<ThreadDispatcher>();
    dispatcher->StartThread([] {
        WaitForSingleObject(release.h, INFINITE);
        SetEvent(stubbornEnded.h);
    });
    const ULONGLONG start = GetTickCount64();
    dispatcher.reset();
    const ULONGLONG spent = GetTickCount64() - start;
    EXPECT_GE(spent, 550u) << "the destructor did not wait its bound";
    EXPECT_LT(spent, 3000u) << "the destructor waited far beyond its bound";
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(stubbornEnded.h, 0)) << "the worker was ended, not left running";
    SetEvent(release.h);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stubbornEnded.h, 30000)) << "the worker left running never ended";
}

TEST(ThreadDispatcher, EmptyWorkerTaskEndsQuietly) {
    ThreadDispatcher dispatcher;
    EXPECT_EQ(1u, dispatcher.StartThread(std::function<void()>()));
    dispatcher.StopThreads(1000);
}
