#include "RunEndGuard.h"

#include <chrono>

#include "foundation/string_util.h"

namespace GAMELAUNCHER {

RunEndGuard::RunEndGuard(const RunPhase& phase, EndProcess endProcess, Limits limits)
    : m_phase(phase), m_endProcess(std::move(endProcess)), m_limits(limits) {
    m_thread = std::thread([this] { Watch(); });
}

RunEndGuard::~RunEndGuard() { Stop(); }

void RunEndGuard::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void RunEndGuard::Watch() {
    int64_t exitSince = -1;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_stopped.wait_for(hold, std::chrono::milliseconds(m_limits.checkMs), [this] { return m_stop; }))
                return;
        }
        const int64_t now = m_phase.Now();
        std::wstring line;
        int code = 0;
        int64_t since = 0;
        if (m_phase.IsEnding()) {
            if (exitSince < 0) exitSince = now;
            if (now - exitSince <= static_cast<int64_t>(m_limits.finishExitMs)) continue;
            code = m_phase.EndingExitCode();
            line = WStringFormat(L"[run end] the exit began %lld ms ago and has not finished (the window thread "
                                 L"is held): the process ends with exit code %d.",
                                 static_cast<long long>(now - exitSince), code);
        } else if (m_phase.GameEndPending(&since, &code) &&
                   now - since > static_cast<int64_t>(m_limits.takeGameEndMs)) {
            line = WStringFormat(L"[run end] the game ended %lld ms ago and the window thread has not taken the "
                                 L"end (it is held): the process ends with exit code %d.",
                                 static_cast<long long>(now - since), code);
        } else {
            continue;
        }
        m_endProcess(line, code);
        return;
    }
}

}  // namespace GAMELAUNCHER
