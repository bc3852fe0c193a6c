#pragma once
// The log folder's clean-up on a thread of its own, started once the run's log is open: listing,
// sorting and deleting cost nothing at the start (100,000 small logs added 9 s to every start on
// the window's thread, deleting 52,896 of them 21 s). It runs beside the run, up to a number of
// removals of its own, and at the exit is given a short share of its work before it stops after
// the deletion under way. When it has done or left anything the log says so, under the tag.
#include <memory>
#include <string>

#include "foundation/log_folder.h"

class LogFolderCleanup {
public:
    // folder: the log folder; runningLog: the name of the log this run writes, never deleted.
    LogFolderCleanup(std::wstring folder, std::wstring prefix, std::wstring runningLog, std::wstring tag,
                     unsigned long long limitBytes, unsigned long long roomBytes, size_t maxLogs,
                     size_t maxRemovals = kLogFolderRemovalsPerStart);
    // Stops it, waiting at most kStopLimitMs.
    ~LogFolderCleanup();
    LogFolderCleanup(const LogFolderCleanup&) = delete;
    LogFolderCleanup& operator=(const LogFolderCleanup&) = delete;

    // The deletion under way: an exit waits no longer for the clean-up (waiting for its end held
    // every exit 3 s with 100,000 old logs).
    static constexpr unsigned kStopLimitMs = 500;
    // What an exit lets the clean-up finish first: every start adds a log, so a player who starts
    // the launcher often for short runs (a refused second start lasts milliseconds) saw the folder
    // grow by one a run while each clean-up was stopped before its first deletion. Ten tries
    // shrink it by nine a run: under Wine with 100,000 logs and a load of 27 the first deletion
    // came after 0.56 s (Wine reads the whole folder before its first entry) and a removal took
    // 5.6 ms (1.3 ms on a quiet machine). The share's time bound holds an exit on a slow disk.
    static constexpr int kTriesLeftAtStop = 10;
    static constexpr unsigned kStopShareLimitMs = 1000;

    // Lets the clean-up end or try kTriesLeftAtStop removals (at most kStopShareLimitMs), then
    // asks it to stop after the deletion under way and waits at most limitMs for it; true when it
    // has ended. The line of what it did and what it left for a later start is written by then,
    // by the clean-up or here; a clean-up still ending after that writes none.
    bool Stop(unsigned limitMs);
    // Waits at most limitMs for the clean-up to end by itself; true when it has, with what it did.
    bool WaitEnded(unsigned limitMs, LogFolderCleanupCount* count = nullptr);

private:
    struct State;
    std::shared_ptr<State> m_state;
    const std::wstring m_tag;
    const unsigned long long m_limitBytes;
    const size_t m_maxLogs;
};
