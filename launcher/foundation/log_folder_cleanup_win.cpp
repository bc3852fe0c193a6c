#include "foundation/log_folder_cleanup.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/file_logger.h"

struct LogFolderCleanup::State {
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable endedSignal;
    bool ended = false;
    LogFolderCleanupCount count;
};

namespace {

void WriteCleanupLine(const std::wstring& tag, const LogFolderCleanupCount& c, unsigned long long limitBytes,
                      size_t maxLogs) {
    if (c.removed == 0 && c.held == 0 && c.elsewhere == 0 && c.failed == 0) return;
    WriteLog(L"%ls log folder: removed %d old logs (the folder keeps %llu MiB and %u logs); kept %d held open by a "
             L"program, %d whose path leads out of the folder; %d could not be removed",
             tag.c_str(), c.removed, limitBytes >> 20, static_cast<unsigned>(maxLogs), c.held, c.elsewhere, c.failed);
}

}  // namespace

LogFolderCleanup::LogFolderCleanup(std::wstring folder, std::wstring prefix, std::wstring runningLog, std::wstring tag,
                                   unsigned long long limitBytes, unsigned long long roomBytes, size_t maxLogs)
    : m_state(std::make_shared<State>()) {
    std::shared_ptr<State> state = m_state;
    auto work = [state, folder, prefix, runningLog, tag, limitBytes, roomBytes, maxLogs]() noexcept {
        LogFolderCleanupCount count;
        try {
            count = PruneLogFolder(folder, prefix, limitBytes, roomBytes, maxLogs, runningLog, &state->stop);
            // A clean-up told to stop may be past the log's close: no line then.
            if (!state->stop.load()) WriteCleanupLine(tag, count, limitBytes, maxLogs);
        } catch (...) {
            // No memory for the listing: the folder stays as it is until a later start.
        }
        std::lock_guard<std::mutex> hold(state->lock);
        state->count = count;
        state->ended = true;
        state->endedSignal.notify_all();
    };
    try {
        // Detached: a clean-up that does not stop in time must not hold the process's end.
        std::thread(work).detach();
    } catch (...) {
        WriteLog(L"%ls log folder: the clean-up could not start", tag.c_str());
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->ended = true;
    }
}

LogFolderCleanup::~LogFolderCleanup() { Stop(kStopLimitMs); }

bool LogFolderCleanup::Stop(unsigned limitMs) {
    m_state->stop = true;
    return WaitEnded(limitMs);
}

bool LogFolderCleanup::WaitEnded(unsigned limitMs, LogFolderCleanupCount* count) {
    std::unique_lock<std::mutex> hold(m_state->lock);
    if (!m_state->endedSignal.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return m_state->ended; }))
        return false;
    if (count) *count = m_state->count;
    return true;
}
