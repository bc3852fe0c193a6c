#pragma once
// The launcher's log folder keeps the newest logs up to a total size. Every start writes a log of
// its own (up to the logger's limit and an eighth past it), and nothing else ever removed old
// ones: a folder of starts filled the player's disk by 72 MiB a start.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/directory_listing.h"

// The most the folder's logs take, the log of the run about to start included.
constexpr unsigned long long kLogFolderLimitBytes = 256ull << 20;
// The most run logs the folder keeps, the running one included: 100,000 small logs within the
// bytes made every start list and sort them for 9 s.
constexpr size_t kLogFolderMaxLogs = 200;
// The most old logs one start removes: a folder of 100,000 is emptied over a few starts, each
// removing in the background of its run, none busy with the disk for the whole of a run.
constexpr size_t kLogFolderRemovalsPerStart = 10000;

// Whether a name is a run's log: prefix, the start time as 14 digits (yyyymmddhhmmss), for a later
// run of the same second "_" and its number (2 to 99), then "_log.txt" (letters in any case).
bool IsRunLogName(const std::wstring& name, const std::wstring& prefix);

// The names of the run logs to delete, oldest first (the start time in the name orders them): the
// newest are kept while they and roomBytes (the running log's share) fit into limitBytes and they
// and the running log number at most maxLogs. Only plain files whose names are run logs are
// chosen; links, folders and other files never are, nor runningLog (the name of the log this run
// writes, whatever its time sorts as: a clock that was once ahead names old logs as newer).
std::vector<std::wstring> OldLogsToRemove(const std::vector<FolderEntry>& entries, const std::wstring& prefix,
                                          unsigned long long limitBytes, unsigned long long roomBytes,
                                          size_t maxLogs = kLogFolderMaxLogs,
                                          const std::wstring& runningLog = std::wstring());

// The newest run logs of a folder, taken one entry at a time while it is listed: a log with
// maxLogs - 1 newer ones beside it (the running log is the last one kept) is past the number kept
// whatever the rest of the folder holds, so it can go before the listing ends (listing 100,000
// logs took 1.4-3 s under Wine, longer than a short run lasts).
class NewestRunLogs {
public:
    // prefix, maxLogs and runningLog as OldLogsToRemove takes them.
    NewestRunLogs(std::wstring prefix, std::wstring runningLog, size_t maxLogs);
    // Takes one entry. Returns the name of a log now known to be past the number kept (this entry
    // or an older one held until now); empty when none is, or the entry is no old run log.
    std::wstring Add(const FolderEntry& entry);
    // The newest old run logs taken, at most maxLogs - 1 of them, in no order.
    const std::vector<FolderEntry>& Held() const { return m_held; }

private:
    const std::wstring m_prefix;
    const std::wstring m_runningLog;
    const size_t m_keep;
    std::vector<FolderEntry> m_held;  // a heap, the oldest on top
};

// What a clean-up of the folder did with the logs it chose.
struct LogFolderCleanupCount {
    bool listed = false;  // the whole folder was listed and the logs to remove chosen
    int chosen = 0;       // the logs chosen for removal so far
    int removed = 0;
    int held = 0;       // open in a program (another launcher writing it, a reader): kept
    int elsewhere = 0;  // its final path is not in the folder (a link named like a log): kept
    int failed = 0;     // gone meanwhile, or the system refused
    int stopped = 0;    // not tried: the clean-up was asked to stop
    // Chosen and not tried yet (stopped, or still to come): a later start removes them.
    int Left() const { return chosen - Tried(); }
    int Tried() const { return removed + held + elsewhere + failed; }
};

// Lists folder (with or without its trailing "\") and deletes the logs OldLogsToRemove would choose,
// each only through a handle opened without sharing (a log that any program holds open is a
// sharing violation: kept) and only when the handle's final path is the folder's own final path
// and the log's name (a link is never followed out of the folder). Logs past the number kept go
// while the folder is still listed, as NewestRunLogs finds them (in the order the system lists
// them); those past the size, oldest first, once it is listed. At most maxRemovals are tried; the
// rest are left for a later start. stop, when given, is looked at before each entry and each
// deletion (a stopped listing chooses no more); progress, when given, hears the count after each
// deletion and once the folder is listed.
LogFolderCleanupCount PruneLogFolder(const std::wstring& folder, const std::wstring& prefix,
                                     unsigned long long limitBytes, unsigned long long roomBytes,
                                     size_t maxLogs = kLogFolderMaxLogs,
                                     const std::wstring& runningLog = std::wstring(),
                                     size_t maxRemovals = kLogFolderRemovalsPerStart,
                                     const std::atomic<bool>* stop = nullptr,
                                     const std::function<void(const LogFolderCleanupCount&)>& progress = {});
