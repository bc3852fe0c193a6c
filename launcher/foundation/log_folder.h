#pragma once
// The launcher's log folder keeps the newest logs up to a total size. Every start writes a log of
// its own (up to the logger's limit and an eighth past it), and nothing else ever removed old
// ones: a folder of starts filled the player's disk by 72 MiB a start.
#include <string>
#include <vector>

#include "foundation/directory_listing.h"

// The most the folder's logs take, the log of the run about to start included.
constexpr unsigned long long kLogFolderLimitBytes = 256ull << 20;

// Whether a name is a run's log: prefix, the start time as 14 digits (yyyymmddhhmmss), "_log.txt"
// (letters in any case).
bool IsRunLogName(const std::wstring& name, const std::wstring& prefix);

// The names of the run logs to delete, oldest first (the start time in the name orders them): the
// newest are kept while they and roomBytes (the log about to start) fit into limitBytes. Only
// plain files whose names are run logs are chosen; links, folders and other files never are.
std::vector<std::wstring> OldLogsToRemove(const std::vector<FolderEntry>& entries, const std::wstring& prefix,
                                          unsigned long long limitBytes, unsigned long long roomBytes);

// Lists folder (with or without its trailing "\") and deletes OldLogsToRemove; the number deleted.
int PruneLogFolder(const std::wstring& folder, const std::wstring& prefix, unsigned long long limitBytes,
                   unsigned long long roomBytes);
