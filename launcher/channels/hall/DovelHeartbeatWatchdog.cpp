#include "DovelHeartbeatWatchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "ChannelClock.h"
#include "ChannelShell.h"
#include "foundation/file_logger.h"
#include "foundation/thread_dispatcher.h"

namespace GAMELAUNCHER {
namespace {

// Closing a message box answers it with Cancel.
BOOL CALLBACK CloseThreadBox(HWND window, LPARAM) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

struct DovelHeartbeatWatchdog::Shared {
    Shared(ChannelClock& c, ChannelShell& sh) : clock(c), shell(sh) {}

    ChannelClock& clock;
    ChannelShell& shell;
    std::atomic<bool> loggedIn{false};
    std::atomic<int64_t> lastHeartbeat{0};
    std::atomic<bool> stop{false};
    std::atomic<DWORD> boxThread{0};  // the watchdog's thread while its box is shown

    // Under the lock: whether a thread runs, and the way to the UI thread (gone once stopped).
    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
    std::shared_ptr<ThreadDispatcher> dispatcher;
    std::function<void(std::function<void()>)> postToUi;
    Hooks hooks;
    std::wstring boxText, boxCaption;

    bool Alive() const { return loggedIn && !stop; }

    // Hands one step to the UI thread; the step runs only while the watchdog is not stopped.
    void Post(const std::function<void()>& step) {
        if (!step) return;
        auto task = [this, step] {
            if (!stop) step();
        };
        std::function<void(std::function<void()>)> direct;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (stop) return;
            if (dispatcher) {
                dispatcher->Post(0, task);
                return;
            }
            direct = postToUi;
        }
        if (direct) direct(task);
    }
};

DovelHeartbeatWatchdog::DovelHeartbeatWatchdog(Hooks hooks, ChannelClock& clock, ChannelShell& shell)
    : m_hooks(std::move(hooks)), m_shared(std::make_shared<Shared>(clock, shell)) {
    m_shared->hooks = m_hooks;
    m_shared->postToUi = m_hooks.postToUi;
}

DovelHeartbeatWatchdog::~DovelHeartbeatWatchdog() { Stop(); }

void DovelHeartbeatWatchdog::SetLoggedIn(bool loggedIn) { m_shared->loggedIn = loggedIn; }
bool DovelHeartbeatWatchdog::LoggedIn() const { return m_shared->loggedIn; }

bool DovelHeartbeatWatchdog::Running() const {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    return m_shared->running;
}

void DovelHeartbeatWatchdog::OnClientHeartbeat() { m_shared->lastHeartbeat = m_shared->clock.unixSeconds(); }

bool DovelHeartbeatWatchdog::Start() {
    Shared& s = *m_shared;
    s.lastHeartbeat = s.clock.unixSeconds();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.running) return false;  // one watchdog, however many logins
        s.stop = false;
        if (!s.postToUi && !s.dispatcher) {
            try {
                s.dispatcher = std::make_shared<ThreadDispatcher>();
            } catch (...) {
                WriteLog(L"%ls", L"[mrvgame hall] heartbeat watchdog not started: no dispatcher.");
                return false;
            }
        }
        s.boxText = m_hooks.boxText ? m_hooks.boxText() : std::wstring();
        s.boxCaption = m_hooks.boxCaption ? m_hooks.boxCaption() : std::wstring();
        s.running = true;
    }
    if (m_thread.joinable()) m_thread.join();  // an earlier thread that has ended
    try {
        m_thread = std::thread(RunHeartbeatWatchdog, m_shared);
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> hold(s.lock);
        s.running = false;
        return false;
    }
    return true;
}


void DovelHeartbeatWatchdog::Stop() {
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> hold(s.lock);
    s.stop = true;
    // A box waiting for the player would hold the thread for ever: close it (Cancel).
    const DWORD boxThread = s.boxThread;
    if (boxThread != 0) ::EnumThreadWindows(boxThread, CloseThreadBox, 0);
    const bool ended = s.ended.wait_for(hold, std::chrono::milliseconds(kStopWaitMs), [&] { return !s.running; });
    // The UI thread's tasks of this watchdog are cancelled with its dispatcher.
    s.dispatcher.reset();
    hold.unlock();
    if (!m_thread.joinable()) return;
    if (ended) {
        m_thread.join();
    } else {
        // Still in the system's box: it owns its share of the state and no longer reaches the UI.
        m_thread.detach();
    }
}

void DovelHeartbeatWatchdog::RunHeartbeatWatchdog(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    ChannelClock& clock = s.clock;
    bool finished = false;  // the player chose to restart: this watchdog's work is done
    for (;;) {
        while (!finished && s.Alive()) {
            s.Post(s.hooks.sendHeartbeat);
            bool alive = true;
            for (int i = 0; i < kStepsPerBeat && alive; ++i) {
                clock.sleep(kStepMs);
                alive = s.Alive();
            }
            if (!alive) break;
            const int64_t elapsed = clock.unixSeconds() - s.lastHeartbeat;
            if (elapsed <= kSilenceLimitSeconds) continue;
            WriteLog(L"%ls", L"[mrvgame hall] DovelClient websocket heart timeout. and will restart game...");
            HWND owner = s.hooks.boxOwner ? s.hooks.boxOwner() : nullptr;
            s.boxThread = ::GetCurrentThreadId();
            const int answer = s.stop ? IDCANCEL
                                      : s.shell.messageBox(owner, s.boxText, s.boxCaption, MB_OKCANCEL | MB_ICONWARNING);
            s.boxThread = 0;
            if (s.stop) break;
            if (answer == IDOK) {
                s.Post(s.hooks.sendRestart);
                clock.sleep(kRestartPauseMs);
                s.Post(s.hooks.closeGame);
                finished = true;
            } else {
                s.lastHeartbeat = clock.unixSeconds();  // another full wait
            }
        }
        // Leaving: unless a new login came meanwhile, the thread ends here.
        std::lock_guard<std::mutex> hold(s.lock);
        if (!finished && s.Alive()) continue;
        s.running = false;
        s.ended.notify_all();
        return;
    }
}

}  // namespace GAMELAUNCHER
