/*
 * Posting stores a task in shared tables under a numeric id and sends only that id and the delay
 * to the owner thread's hidden window. The window procedure then takes the task out and runs it,
 * either directly or after a timer that uses the same id. The tables' single lock guards the task
 * map, the window map and each dispatcher's worker and pending lists, and is not held while a
 * posted task runs. A map entry decides whether a task still exists, so a message or timer that
 * arrives after cancellation finds nothing to run.
 */
#include "foundation/thread_dispatcher.h"

#include <process.h>

#include <algorithm>
#include <exception>

#include "foundation/file_logger.h"

namespace {

const wchar_t kWindowClass[] = L"{8DDAE87F-D88E-4CE7-BD59-680E9C5ADF45}";
// Holds 1 while the poll timer runs and is absent otherwise, so repeated poll requests do not
// restart the timer.
const wchar_t kPropCompleteTimer[] = L"COMPLETE_TIMER";
// Tick count of the latest poll request, stored as the property's handle value.
const wchar_t kPropIoTime[] = L"IO_TIME";

// The process's tables are made at start-up, so the first dispatcher pays nothing.
const DispatcherTables& g_tablesAtStartup = *DispatcherTables::Process();

// What a catch-all at the dispatcher's edges caught: a task that ends by an exception is a fault to
// be seen in the log, not swallowed.
void LogCaught(const wchar_t* where) {
    try {
        // Rethrows the exception being handled to learn its type, so this function may be called
        // only from inside a catch block.
        throw;
    } catch (const std::exception& e) {
        WriteLog(L"[ThreadDispatcher] %ls ended by an exception: %hs", where, e.what());
    } catch (...) {
        WriteLog(L"[ThreadDispatcher] %ls ended by an exception of an unknown type.", where);
    }
}

// Looks the module up by the address of its own code, which gives the right one in a DLL as well
// as in the executable. The reference count stays unchanged, so the handle must not be freed.
HINSTANCE ModuleOfWindowProc() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThreadDispatcher::WindowProc), &module);
    return module;
}

// What a worker thread owns: its task and the stop flag of the dispatcher that started it.
struct WorkerStart {
    std::function<void()> task;
    std::shared_ptr<std::atomic<bool>> stop;
};

// A window's tables: the window keeps them alive until it is destroyed, so that a message still
// in its queue never reaches tables that are gone.
std::shared_ptr<DispatcherTables>* TablesOfWindow(HWND hwnd) {
    return reinterpret_cast<std::shared_ptr<DispatcherTables>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace

DispatcherTables::DispatcherTables(size_t pendingLimit, unsigned lastTaskId, unsigned wrapAfter)
    : m_counter(lastTaskId), m_wrapAfter(wrapAfter), m_pendingLimit(pendingLimit) {
    if (!InitializeCriticalSectionAndSpinCount(&m_lock, 4000)) throw static_cast<unsigned long>(GetLastError());
}

DispatcherTables::~DispatcherTables() { DeleteCriticalSection(&m_lock); }

const std::shared_ptr<DispatcherTables>& DispatcherTables::Process() {
    // A function-local static is built on first use, so static initialisers in other source files
    // can call this in any order.
    static auto* tables = new std::shared_ptr<DispatcherTables>(std::make_shared<DispatcherTables>());
    return *tables;
}

DispatcherTables::Hold::Hold(const DispatcherTables& tables) : m_tables(tables) {
    EnterCriticalSection(&m_tables.m_lock);
}

DispatcherTables::Hold::~Hold() { LeaveCriticalSection(&m_tables.m_lock); }

unsigned DispatcherTables::LastTaskId() const {
    Hold hold(*this);
    return m_counter;
}

HWND DispatcherTables::WindowOf(DWORD threadId) const {
    Hold hold(*this);
    auto it = m_windows.find(threadId);
    return it == m_windows.end() ? nullptr : it->second.hwnd;
}

ThreadDispatcher::ThreadDispatcher(std::shared_ptr<DispatcherTables> tables)
    : m_tables(std::move(tables)),
      m_ownerThread(GetCurrentThreadId()),
      m_stop(std::make_shared<std::atomic<bool>>(false)) {
    DispatcherTables::Hold hold(*m_tables);
    auto it = m_tables->m_windows.find(m_ownerThread);
    if (it != m_tables->m_windows.end()) {
        // A thread's later dispatchers only add a reference; the window goes with the last one.
        ++it->second.refs;
        return;
    }
    HINSTANCE module = ModuleOfWindowProc();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (!GetClassInfoExW(module, kWindowClass, &wc)) {
        wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &ThreadDispatcher::WindowProc;
        wc.hInstance = module;
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&wc)) throw static_cast<unsigned long>(GetLastError());
    }
    HWND hwnd = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 1, 1, nullptr, nullptr, module, nullptr);
    if (!hwnd) throw static_cast<unsigned long>(GetLastError());
    // The window gets its own heap-allocated reference, freed in WM_NCDESTROY. Messages sent
    // during CreateWindowExW arrive before this line and see a null pointer, hence the null checks
    // in WindowProc.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new std::shared_ptr<DispatcherTables>(m_tables)));
    m_tables->m_windows[m_ownerThread] = DispatcherTables::ThreadWindow{1, hwnd};
}

// Workers are stopped first because they may still post; CancelAll then needs the window entry to
// kill timers, so the reference is given up last.
ThreadDispatcher::~ThreadDispatcher() {
    StopThreads(600);
    CancelAll();
    DispatcherTables::Hold hold(*m_tables);
    auto it = m_tables->m_windows.find(m_ownerThread);
    if (it == m_tables->m_windows.end()) return;
    if (--it->second.refs > 0) return;
    HWND hwnd = it->second.hwnd;
    m_tables->m_windows.erase(it);
    // Windows lets only the creating thread destroy a window, so another thread has to ask the
    // owner's message loop to do it.
    if (GetCurrentThreadId() == m_ownerThread) {
        DestroyWindow(hwnd);
    } else {
        PostMessageW(hwnd, WM_DISPATCHER_DESTROY, 0, 0);
    }
}

// RunTask removes a task from the shared map but not from its dispatcher's list, so each Post
// sweeps out finished ids, which would otherwise pile up. With 1001, 1002 and 1003 listed and 1002
// already run, 1001 and 1003 remain.
void ThreadDispatcher::PurgeFinished() {
    auto& tasks = m_tables->m_tasks;
    m_pendingIds.erase(std::remove_if(m_pendingIds.begin(), m_pendingIds.end(),
                                      [&tasks](unsigned id) { return tasks.find(id) == tasks.end(); }),
                       m_pendingIds.end());
}

bool ThreadDispatcher::Post(int delayMs, std::function<void()> task) {
    DispatcherTables& tables = *m_tables;
    DispatcherTables::Hold hold(tables);
    PurgeFinished();
    if (tables.m_pendingLimit != 0 && tables.m_tasks.size() >= tables.m_pendingLimit) return false;
    unsigned id;
    // With a last id of 1000 and a wrap after 1002, the ids run 1001, 1002, 1000; if 1000 is still
    // waiting, the loop moves on to 1001.
    do {
        if (++tables.m_counter > tables.m_wrapAfter) tables.m_counter = DispatcherTables::kFirstTaskId;
        id = tables.m_counter;
    } while (tables.m_tasks.count(id));
    tables.m_tasks.emplace(id, std::move(task));
    auto window = tables.m_windows.find(m_ownerThread);
    HWND hwnd = window == tables.m_windows.end() ? nullptr : window->second.hwnd;
    // PostMessageW does not wait for the receiver, so the lock can stay held until the id is
    // listed as pending; the owner cannot take the task before that.
    if (hwnd && PostMessageW(hwnd, WM_DISPATCHER_POST, id, static_cast<LPARAM>(delayMs))) {
        m_pendingIds.push_back(id);
        return true;
    }
    tables.m_tasks.erase(id);
    return false;
}

void ThreadDispatcher::RunTask(DispatcherTables& tables, unsigned id) {
    std::function<void()> task;
    {
        DispatcherTables::Hold hold(tables);
        auto it = tables.m_tasks.find(id);
        if (it == tables.m_tasks.end()) return;
        // Moving the task out and erasing its entry before the call means it runs at most once,
        // even if it pumps messages itself. Running it after the lock is released lets other
        // threads post meanwhile.
        task = std::move(it->second);
        tables.m_tasks.erase(it);
    }
    if (task) task();
}

LRESULT CALLBACK ThreadDispatcher::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // A task's exception must not unwind through the system's dispatch frames.
    try {
        std::shared_ptr<DispatcherTables>* tables = TablesOfWindow(hwnd);
        switch (msg) {
            case WM_DISPATCHER_POST:
                if (lparam == 0) {
                    if (tables) RunTask(**tables, static_cast<unsigned>(wparam));
                } else {
                    // The task id doubles as the timer id; the default ids start at 1000, well
                    // clear of the poll timer's 1.
                    SetTimer(hwnd, wparam, static_cast<UINT>(lparam), nullptr);
                }
                return 0;
            case WM_TIMER:
                if (wparam == kIoPollTimerId) {
                    // An alertable sleep of zero runs the I/O completion routines queued to this
                    // thread and returns at once. Only a pass that ran none checks for idleness.
                    if (SleepEx(0, TRUE) != WAIT_IO_COMPLETION) {
                        DWORD since = GetTickCount() - static_cast<DWORD>(
                                                           reinterpret_cast<UINT_PTR>(GetPropW(hwnd, kPropIoTime)));
                        // Polling ends once more than 5000 ms have passed since the last request:
                        // one made at tick 10000 keeps it alive at 15000 but not at 15001.
                        // Unsigned subtraction stays right when the tick count wraps.
                        if (since > 5000) {
                            KillTimer(hwnd, kIoPollTimerId);
                            RemovePropW(hwnd, kPropCompleteTimer);
                            RemovePropW(hwnd, kPropIoTime);
                        }
                    }
                    return 0;
                }
                // Windows timers repeat, so this one is killed before the task runs; otherwise it
                // would keep firing.
                KillTimer(hwnd, wparam);
                if (tables) RunTask(**tables, static_cast<unsigned>(wparam));
                return 0;
            case WM_DISPATCHER_KILLTIMER:
                KillTimer(hwnd, wparam);
                return 0;
            case WM_DISPATCHER_IOPOLL:
                SetPropW(hwnd, kPropIoTime, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GetTickCount())));
                if (reinterpret_cast<UINT_PTR>(GetPropW(hwnd, kPropCompleteTimer)) != 1) {
                    SetTimer(hwnd, kIoPollTimerId, 10, nullptr);
                    SetPropW(hwnd, kPropCompleteTimer, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(1)));
                }
                return 0;
            case WM_DISPATCHER_DESTROY:
                DestroyWindow(hwnd);
                return 0;
            case WM_DESTROY:
                RemovePropW(hwnd, kPropCompleteTimer);
                RemovePropW(hwnd, kPropIoTime);
                break;
            case WM_NCDESTROY:
                // This is the window's last message. The pointer is cleared before its target is
                // freed, and the tables go too if this was the last reference.
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                delete tables;
                break;
            default:
                break;
        }
    } catch (...) {
        LogCaught(L"a task");
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void ThreadDispatcher::CancelAll() {
    DispatcherTables::Hold hold(*m_tables);
    auto window = m_tables->m_windows.find(m_ownerThread);
    HWND hwnd = window == m_tables->m_windows.end() ? nullptr : window->second.hwnd;
    bool onOwner = GetCurrentThreadId() == m_ownerThread;
    for (unsigned id : m_pendingIds) {
        // An id whose task has already run erases nothing and needs no timer killed.
        if (!m_tables->m_tasks.erase(id) || !hwnd) continue;
        if (onOwner) {
            KillTimer(hwnd, id);
        } else {
            // KillTimer works only on the window's own thread. Messages keep their order, so a
            // delayed post still queued sets its timer before this message kills it.
            PostMessageW(hwnd, WM_DISPATCHER_KILLTIMER, id, 0);
        }
    }
    m_pendingIds.clear();
}

DWORD ThreadDispatcher::StartThread(std::function<void()> task) {
    // The worker gets its own copy of the task, which ThreadProc frees; this function deletes it
    // only when no thread was created.
    auto* start = new WorkerStart{task, m_stop};
    unsigned threadId = 0;
    // Created suspended so that the worker is listed in m_workers before it can run.
    auto handle = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &ThreadDispatcher::ThreadProc, start, CREATE_SUSPENDED, &threadId));
    if (!handle) {
        DWORD error = GetLastError();
        delete start;
        throw static_cast<unsigned long>(error);
    }
    {
        DispatcherTables::Hold hold(*m_tables);
        m_workers[WorkerKey{handle, threadId}] = std::move(task);
    }
    return ResumeThread(handle);
}

unsigned __stdcall ThreadDispatcher::ThreadProc(void* arg) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
    // Nothing may unwind out of a thread entry; an empty task ends the thread quietly.
    try {
        if (start->task) start->task();
    } catch (...) {
        LogCaught(L"a worker thread");
    }
    return 0;
}

bool ThreadDispatcher::StopThreads(int ms) {
    // The flag is never reset, so workers started later see the stop request from the beginning.
    m_stop->store(true);
    std::vector<HANDLE> handles;
    {
        // The lock covers only the copying of handles; waiting with it held would block any worker
        // that posts and keep it from ending.
        DispatcherTables::Hold hold(*m_tables);
        for (const auto& entry : m_workers) handles.push_back(entry.first.handle);
    }
    if (handles.empty()) return true;
    // WaitForMultipleObjects takes at most 64 handles; wait in groups against one deadline.
    DWORD deadline = GetTickCount() + static_cast<DWORD>(std::max(ms, 0));
    for (size_t i = 0; i < handles.size(); i += MAXIMUM_WAIT_OBJECTS) {
        DWORD count = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - i));
        DWORD now = GetTickCount();
        // The signed difference copes with a wrapping tick count and gives 0 once the deadline has
        // passed. With 600 ms and 130 workers, the groups are 64, 64 and 2; if the first takes 450
        // ms, 150 are left for the others.
        DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
        WaitForMultipleObjectsEx(count, &handles[i], TRUE, left, FALSE);
    }
    bool allEnded = true;
    for (HANDLE h : handles) {
        // Each handle is checked again without waiting, since a group's timeout does not tell
        // which worker is late. Closing the handle does not end a running thread.
        if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) allEnded = false;
        CloseHandle(h);
    }
    DispatcherTables::Hold hold(*m_tables);
    // With the list emptied, the destructor's own call after an earlier StopThreads returns true
    // at once and closes no handle twice.
    m_workers.clear();
    return allEnded;
}
