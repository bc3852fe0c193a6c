#pragma once
// Hands tasks from any thread to one owner thread, which runs them from its message loop, at once
// or after a delay; also starts and stops the worker threads of its user.
//
// The owner is the thread that constructs the dispatcher and must run a Windows message loop. All
// dispatchers of one thread over the same tables share one hidden window that receives their
// messages and timers.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// What the dispatchers made over them share: the hidden window of each owner thread, the tasks
// waiting to run and the counter of their ids. The program's dispatchers share the process's
// tables; a test makes tables of its own and hands them to the dispatchers it makes.
class DispatcherTables {
public:
    // The task ids: the first task gets 1001; after 2,000,000,000 the ids start again at 1000,
    // passing over the ids of tasks still waiting.
    static constexpr unsigned kFirstTaskId = 1000;
    static constexpr unsigned kTaskIdWrap = 2000000000u;

    // With a pending limit, Post fails while that many tasks wait (0: no limit), as it does on
    // Windows when the owner's message queue is full; Wine's queues have no such limit. The ids
    // go on from lastTaskId and start again after wrapAfter (tests reach the wrap this way; a
    // range must hold more ids than tasks ever wait at once).
    explicit DispatcherTables(size_t pendingLimit = 0, unsigned lastTaskId = kFirstTaskId,
                              unsigned wrapAfter = kTaskIdWrap);
    ~DispatcherTables();
    DispatcherTables(const DispatcherTables&) = delete;
    DispatcherTables& operator=(const DispatcherTables&) = delete;

    // The process's tables: made at start-up and never freed, since a detached worker may still
    // post while the process ends.
    static const std::shared_ptr<DispatcherTables>& Process();

    // The last task id handed out (lastTaskId before the first task).
    unsigned LastTaskId() const;
    // The shared window of the thread's dispatchers over these tables; null when it has none.
    HWND WindowOf(DWORD threadId) const;

private:
    friend class ThreadDispatcher;
    struct ThreadWindow {
        int refs;
        HWND hwnd;
    };
    // Holds the tables' lock for its lifetime.
    class Hold {
    public:
        explicit Hold(const DispatcherTables& tables);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        const DispatcherTables& m_tables;
    };

    mutable CRITICAL_SECTION m_lock;
    std::map<DWORD, ThreadWindow> m_windows;
    std::map<unsigned, std::function<void()>> m_tasks;
    unsigned m_counter;
    const unsigned m_wrapAfter;
    const size_t m_pendingLimit;
};

class ThreadDispatcher {
public:
    // The dispatcher's own window messages.
    static constexpr UINT WM_DISPATCHER_POST = WM_USER + 100;
    static constexpr UINT WM_DISPATCHER_KILLTIMER = WM_USER + 102;
    static constexpr UINT WM_DISPATCHER_IOPOLL = WM_USER + 103;
    static constexpr UINT WM_DISPATCHER_DESTROY = WM_USER + 104;
    static constexpr UINT_PTR kIoPollTimerId = 1;

    // Makes the calling thread the owner, over the process's tables unless given others. Raises
    // the Win32 error code as an unsigned long when the window class or the window cannot be
    // created.
    explicit ThreadDispatcher(std::shared_ptr<DispatcherTables> tables = DispatcherTables::Process());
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

private:
    struct WorkerKey {
        HANDLE handle;
        unsigned threadId;
        bool operator<(const WorkerKey& other) const { return threadId < other.threadId; }
    };

    static unsigned __stdcall ThreadProc(void* arg);
    // Takes the task out of the task map and runs it; a cancelled id does nothing.
    static void RunTask(DispatcherTables& tables, unsigned id);
    void PurgeFinished();  // caller holds the tables' lock

    const std::shared_ptr<DispatcherTables> m_tables;
    DWORD m_ownerThread = 0;
    std::vector<unsigned> m_pendingIds;
    std::map<WorkerKey, std::function<void()>> m_workers;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
