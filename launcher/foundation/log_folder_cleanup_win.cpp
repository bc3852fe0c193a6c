#include "foundation/log_folder_cleanup.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/file_logger.h"

struct LogFolderCleanup::State {
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;  // a deletion was tried, or the clean-up ended
    bool ended = false;
    // One line tells what the clean-up did: written by the clean-up when it ends, or by Stop when
    // it ends first (a stopped clean-up may be past the log's close).
    bool lineTaken = false;
    LogFolderCleanupCount count;
};

namespace {

void WriteCleanupLine(const std::wstring& tag, const LogFolderCleanupCount& c, unsigned long long limitBytes,
                      size_t maxLogs, bool stopped) {
    if (stopped && !c.listed && c.Tried() == 0) {
        WriteLog(L"%ls log folder: the clean-up was stopped at the exit while it listed the folder; nothing removed",
                 tag.c_str());
        return;
    }
    if (c.removed == 0 && c.held == 0 && c.elsewhere == 0 && c.failed == 0 && c.Left() == 0) return;
    WriteLog(L"%ls log folder: removed %d old logs (the folder keeps %llu MiB and %u logs); kept %d held open by a "
             L"program, %d whose path leads out of the folder; %d could not be removed",
             tag.c_str(), c.removed, limitBytes >> 20, static_cast<unsigned>(maxLogs), c.held, c.elsewhere, c.failed);
    if (!c.listed)
        WriteLog(L"%ls log folder: %ls; the logs it did not reach are left for a later start", tag.c_str(),
                 stopped ? L"the clean-up was stopped at the exit while it listed the folder"
                         : L"the folder's listing ended early");
    else if (c.Left() > 0)
        WriteLog(L"%ls log folder: %d old logs left for a later start (%ls)", tag.c_str(), c.Left(),
                 stopped ? L"the clean-up was stopped at the exit" : L"one start removes so many at most");
}

}  // namespace

LogFolderCleanup::LogFolderCleanup(std::wstring folder, std::wstring prefix, std::wstring runningLog, std::wstring tag,
                                   unsigned long long limitBytes, unsigned long long roomBytes, size_t maxLogs,
                                   size_t maxRemovals)
    : m_state(std::make_shared<State>()), m_tag(tag), m_limitBytes(limitBytes), m_maxLogs(maxLogs) {
    std::shared_ptr<State> state = m_state;
    auto work = [state, folder, prefix, runningLog, tag, limitBytes, roomBytes, maxLogs, maxRemovals]() noexcept {
        LogFolderCleanupCount count;
        try {
            count = PruneLogFolder(folder, prefix, limitBytes, roomBytes, maxLogs, runningLog, maxRemovals, &state->stop,
                                   [&state](const LogFolderCleanupCount& now) {
                                       std::lock_guard<std::mutex> hold(state->lock);
                                       state->count = now;
                                       state->changed.notify_all();
                                   });
        } catch (...) {
            // No memory for the listing: the folder stays as it is until a later start.
        }
        bool writeLine = false;
        {
            std::lock_guard<std::mutex> hold(state->lock);
            state->count = count;
            writeLine = !state->lineTaken;
            state->lineTaken = true;
        }
        try {
            if (writeLine) WriteCleanupLine(tag, count, limitBytes, maxLogs, state->stop.load());
        } catch (...) {
            // No memory for the line.
        }
        std::lock_guard<std::mutex> hold(state->lock);
        state->ended = true;
        state->changed.notify_all();
    };
    try {
        // Detached: a clean-up that does not stop in time must not hold the process's end.
        std::thread(work).detach();
    } catch (...) {
        WriteLog(L"%ls log folder: the clean-up could not start", tag.c_str());
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->ended = true;
        m_state->lineTaken = true;
    }
}

LogFolderCleanup::~LogFolderCleanup() { Stop(kStopLimitMs); }

bool LogFolderCleanup::Stop(unsigned limitMs) {
    {
        std::unique_lock<std::mutex> hold(m_state->lock);
        m_state->changed.wait_for(hold, std::chrono::milliseconds(kStopShareLimitMs), [&] {
            return m_state->ended || m_state->count.Tried() >= kTriesLeftAtStop;
        });
    }
    m_state->stop = true;
    const bool ended = WaitEnded(limitMs);
    LogFolderCleanupCount count;
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        if (m_state->lineTaken) return ended;
        m_state->lineTaken = true;
        count = m_state->count;
    }
    WriteCleanupLine(m_tag, count, m_limitBytes, m_maxLogs, true);
    return ended;
}

bool LogFolderCleanup::WaitEnded(unsigned limitMs, LogFolderCleanupCount* count) {
    std::unique_lock<std::mutex> hold(m_state->lock);
    if (!m_state->changed.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return m_state->ended; }))
        return false;
    if (count) *count = m_state->count;
    return true;
}
