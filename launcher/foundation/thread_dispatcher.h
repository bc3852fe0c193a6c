#pragma once
// Hands tasks from any thread to one owner thread, which runs them from its message loop, at once
// or after a delay; also starts and stops the worker threads of its user.
//
// The owner is the thread that constructs the dispatcher and must run a Windows message loop. All
// dispatchers of one thread share one hidden window that receives their messages and timers.
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class ThreadDispatcher {
public:
    // The dispatcher's own window messages.
    static constexpr UINT WM_DISPATCHER_POST = WM_USER + 100;
    static constexpr UINT WM_DISPATCHER_KILLTIMER = WM_USER + 102;
    static constexpr UINT WM_DISPATCHER_IOPOLL = WM_USER + 103;
    static constexpr UINT WM_DISPATCHER_DESTROY = WM_USER + 104;
    static constexpr UINT_PTR kIoPollTimerId = 1;

    // Makes the calling thread the owner. Raises the Win32 error code as an unsigned long when the
    // window class or the window cannot be created.
    ThreadDispatcher();
    // Stops the worker threads (600 ms), cancels pending tasks and releases the window.
    ~ThreadDispatcher();
    ThreadDispatcher(const ThreadDispatcher&) = delete;
    ThreadDispatcher& operator=(const ThreadDispatcher&) = delete;

    // Queues the task to run on the owner thread after delayMs (0: on the next pass of its loop).
    // Any thread may call it. False when the owner's window is gone; the task is then dropped.
    bool Post(int delayMs, std::function<void()> task);

    // Starts a worker thread that runs the task; returns what ResumeThread returned. Raises the
    // Win32 error code as an unsigned long when the thread cannot be created.
    DWORD StartThread(std::function<void()> task);

    // Drops every pending task of this dispatcher and kills their timers.
    void CancelAll();

    // Asks the workers to stop (StopRequested turns true) and waits up to ms for all of them. A
    // worker still running then is left to finish on its own, detached: ending a thread from
    // outside can leave a lock it holds (the heap, Winsock, this dispatcher's) locked for ever.
    // Every worker owns its task, so a late one never touches this object. True when every
    // worker ended in time.
    bool StopThreads(int ms);

    // True once StopThreads has begun; worker loops check it.
    bool StopRequested() const { return m_stop->load(); }
    DWORD OwnerThreadId() const { return m_ownerThread; }

    // Window procedure of the shared window: runs posted tasks and timers.
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    // Takes the task out of the task map and runs it; a cancelled id does nothing.
    static void RunTask(unsigned id);

    // Test seams: the task counter (the last id handed out) and whether the owner thread has a
    // window entry.
    static unsigned TaskCounterForTesting();
    static void SetTaskCounterForTesting(unsigned value);
    static HWND WindowOfThreadForTesting(DWORD threadId);
    // Test seam: Post fails while this many tasks wait (0: no limit), as it does on Windows when
    // the owner's message queue is full; Wine's queues have no such limit.
    static void SetPendingLimitForTesting(size_t limit);

private:
    struct WorkerKey {
        HANDLE handle;
        unsigned threadId;
        bool operator<(const WorkerKey& other) const { return threadId < other.threadId; }
    };

    static unsigned __stdcall ThreadProc(void* arg);
    void PurgeFinished();  // caller holds the dispatcher lock

    DWORD m_ownerThread = 0;
    std::vector<unsigned> m_pendingIds;
    std::map<WorkerKey, std::function<void()>> m_workers;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
