#include "foundation/log_folder.h"

#include <algorithm>
#include <cwctype>
#include <utility>

namespace {

bool EqualNoCase(const std::wstring& text, size_t at, const std::wstring& part) {
    if (at + part.size() > text.size()) return false;
    for (size_t i = 0; i < part.size(); ++i) {
        if (std::towlower(text[at + i]) != std::towlower(part[i])) return false;
    }
    return true;
}

}  // namespace

bool IsRunLogName(const std::wstring& name, const std::wstring& prefix) {
    const std::wstring suffix = L"_log.txt";
    const size_t digits = 14;
    auto isDigit = [&name](size_t i) { return name[i] >= L'0' && name[i] <= L'9'; };
    if (name.size() < prefix.size() + digits + suffix.size()) return false;
    if (!EqualNoCase(name, 0, prefix) || !EqualNoCase(name, name.size() - suffix.size(), suffix)) return false;
    for (size_t i = prefix.size(); i < prefix.size() + digits; ++i) {
        if (!isDigit(i)) return false;
    }
    // A later run of the same second: "_" and its number (2 to 99) after the time.
    const size_t numberAt = prefix.size() + digits + 1;
    const size_t numberEnd = name.size() - suffix.size();
    if (numberEnd == prefix.size() + digits) return true;
    if (name[prefix.size() + digits] != L'_' || numberEnd <= numberAt || numberEnd - numberAt > 2 ||
        name[numberAt] == L'0')
        return false;
    for (size_t i = numberAt; i < numberEnd; ++i) {
        if (!isDigit(i)) return false;
    }
    return true;
}

namespace {

bool IsOldRunLog(const FolderEntry& entry, const std::wstring& prefix, const std::wstring& runningLog) {
    if (entry.link || entry.IsFolder() || !IsRunLogName(entry.name, prefix)) return false;
    return runningLog.empty() || entry.name.size() != runningLog.size() || !EqualNoCase(entry.name, 0, runningLog);
}

// The start time is the name's only varying part.
bool Newer(const FolderEntry& a, const FolderEntry& b, size_t prefixSize) {
    return a.name.compare(prefixSize, std::wstring::npos, b.name, prefixSize, std::wstring::npos) > 0;
}

}  // namespace

NewestRunLogs::NewestRunLogs(std::wstring prefix, std::wstring runningLog, size_t maxLogs)
    : m_prefix(std::move(prefix)), m_runningLog(std::move(runningLog)), m_keep(maxLogs > 0 ? maxLogs - 1 : 0) {}

std::wstring NewestRunLogs::Add(const FolderEntry& entry) {
    if (!IsOldRunLog(entry, m_prefix, m_runningLog)) return std::wstring();
    const size_t at = m_prefix.size();
    auto oldestOnTop = [at](const FolderEntry& a, const FolderEntry& b) { return Newer(a, b, at); };
    if (m_held.size() < m_keep) {
        m_held.push_back(entry);
        std::push_heap(m_held.begin(), m_held.end(), oldestOnTop);
        return std::wstring();
    }
    if (m_held.empty() || !Newer(entry, m_held.front(), at)) return entry.name;
    std::pop_heap(m_held.begin(), m_held.end(), oldestOnTop);
    std::wstring past = std::move(m_held.back().name);
    m_held.back() = entry;
    std::push_heap(m_held.begin(), m_held.end(), oldestOnTop);
    return past;
}

std::vector<std::wstring> OldLogsToRemove(const std::vector<FolderEntry>& entries, const std::wstring& prefix,
                                          unsigned long long limitBytes, unsigned long long roomBytes,
                                          size_t maxLogs, const std::wstring& runningLog) {
    std::vector<const FolderEntry*> logs;
    for (const FolderEntry& entry : entries) {
        if (IsOldRunLog(entry, prefix, runningLog)) logs.push_back(&entry);
    }
    // Newest first.
    std::sort(logs.begin(), logs.end(),
              [&](const FolderEntry* a, const FolderEntry* b) { return Newer(*a, *b, prefix.size()); });
    // The running log is one of the logs kept.
    const size_t oldLogsKept = maxLogs > 0 ? maxLogs - 1 : 0;
    unsigned long long kept = roomBytes;
    size_t keep = 0;
    while (keep < logs.size() && keep < oldLogsKept && kept <= limitBytes && logs[keep]->size <= limitBytes - kept) {
        kept += logs[keep]->size;
        ++keep;
    }
    std::vector<std::wstring> remove;
    for (size_t i = logs.size(); i > keep; --i) remove.push_back(logs[i - 1]->name);
    return remove;
}
