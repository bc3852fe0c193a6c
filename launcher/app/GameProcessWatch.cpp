#include "GameProcessWatch.h"

#include <algorithm>
#include <string>

#include "foundation/file_logger.h"
#include "foundation/process_util.h"

namespace {

// The start time is read from this process's clock before the game core is asked to start the
// game; the system stamps the game's processes with its own reading of the same clock, and a clock
// set back meanwhile must not make the game a stranger. Two seconds, in FILETIME units.
constexpr uint64_t kClockLeeway = 2ull * 10000000ull;

uint64_t FileTimeValue(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

class SystemProcesses : public GameProcessSource {
  public:
    std::vector<Entry> List() override {
        std::vector<Entry> list;
        for (const ProcessEntry& e : ListProcesses()) list.push_back(Entry{e.id, e.parentId});
        return list;
    }
    // The two rights are asked apart: a game that runs elevated grants waiting and asking, not
    // ending.
    Held Open(DWORD id) override {
        Held held;
        held.wait = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (held.wait) held.end = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        return held;
    }
    bool Times(HANDLE wait, uint64_t* started, uint64_t* ended) override {
        FILETIME created{}, exited{}, kernel{}, user{};
        if (!GetProcessTimes(wait, &created, &exited, &kernel, &user)) return false;
        *started = FileTimeValue(created);
        *ended = WaitForSingleObject(wait, 0) == WAIT_OBJECT_0 ? FileTimeValue(exited) : 0;
        return true;
    }
};

std::wstring IdList(const std::vector<DWORD>& ids) {
    std::wstring text;
    for (DWORD id : ids) text += (text.empty() ? L"" : L", ") + std::to_wstring(id);
    return text;
}

}  // namespace

GameProcessSource& SystemProcessSource() {
    static SystemProcesses source;
    return source;
}

GameProcessWatch::GameProcessWatch(DWORD firstId, uint64_t startedAfter, GameProcessSource& source)
    : source_(source), spoke_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    startedAfter = startedAfter > kClockLeeway ? startedAfter - kClockLeeway : 0;
    GameProcessSource::Held held = source_.Open(firstId);
    uint64_t started = 0, ended = 0;
    if (held.wait && source_.Times(held.wait, &started, &ended) && started >= startedAfter) {
        processes_.push_back(Process{firstId, held.wait, held.end, started});
        return;
    }
    Close(Process{firstId, held.wait, held.end, 0});
    // Gone before it could be held (a bootstrapper that ends at once): the processes that name it
    // as their starter and began after the start was asked for are the game.
    std::vector<Process> found;
    Adopt(firstId, startedAfter, 0, found);
    processes_ = found;
    if (!found.empty()) {
        std::vector<DWORD> ids;
        for (const Process& p : found) ids.push_back(p.id);
        WriteLog(L"[vordic] the game's process %lu ended at once; watching the processes it started: %ls.", firstId,
                 IdList(ids).c_str());
    }
}

GameProcessWatch::~GameProcessWatch() {
    for (const Process& p : processes_) Close(p);
    if (spoke_) CloseHandle(spoke_);
}

void GameProcessWatch::Close(const Process& p) {
    if (p.wait) CloseHandle(p.wait);
    if (p.end) CloseHandle(p.end);
}

bool GameProcessWatch::Holds() const {
    std::lock_guard<std::mutex> hold(lock_);
    return !processes_.empty();
}

// A process that names the ended one as its starter is the game only when it began within that
// one's life: Windows hands out an ended process's id again, and an older process may name an
// earlier holder of the id.
void GameProcessWatch::Adopt(DWORD parentId, uint64_t startedAfter, uint64_t endedAt, std::vector<Process>& found) {
    for (const GameProcessSource::Entry& e : source_.List()) {
        if (e.parentId != parentId || e.id == parentId) continue;
        {
            std::lock_guard<std::mutex> hold(lock_);
            const bool known = std::any_of(processes_.begin(), processes_.end(),
                                           [&e](const Process& p) { return p.id == e.id; });
            if (known) continue;
            if (processes_.size() + found.size() >= kMaxProcesses) {
                if (!full_) WriteLog(L"[vordic] the game has more processes than the launcher watches (%u).",
                                     static_cast<unsigned>(kMaxProcesses));
                full_ = true;
                return;
            }
        }
        GameProcessSource::Held held = source_.Open(e.id);
        if (!held.wait) continue;
        uint64_t started = 0, ended = 0;
        const bool within = source_.Times(held.wait, &started, &ended) && started >= startedAfter &&
                            (endedAt == 0 || started <= endedAt);
        if (!within) {
            Close(Process{e.id, held.wait, held.end, 0});
            continue;
        }
        found.push_back(Process{e.id, held.wait, held.end, started});
    }
}

void GameProcessWatch::OnEnded(HANDLE wait) {
    Process ended{};
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = std::find_if(processes_.begin(), processes_.end(), [wait](const Process& p) { return p.wait == wait; });
        if (it == processes_.end()) return;
        ended = *it;
    }
    DWORD code = 0;
    GetExitCodeProcess(ended.wait, &code);
    uint64_t started = 0, endedAt = 0;
    if (!source_.Times(ended.wait, &started, &endedAt)) endedAt = 0;
    // Still held here: while the snapshot is read, the ended process's id names no other process.
    std::vector<Process> found;
    Adopt(ended.id, ended.started, endedAt, found);
    std::vector<DWORD> ids;
    for (const Process& p : found) ids.push_back(p.id);
    {
        std::lock_guard<std::mutex> hold(lock_);
        processes_.erase(std::remove_if(processes_.begin(), processes_.end(),
                                        [wait](const Process& p) { return p.wait == wait; }),
                         processes_.end());
        processes_.insert(processes_.end(), found.begin(), found.end());
        lastExitCode_ = code;
        // A message that came while the game's next process was not yet found came from it.
        if (!found.empty()) ResetEvent(spoke_);
    }
    Close(ended);
    if (found.empty())
        WriteLog(L"[vordic] the game's process %lu ended (exit code %lu).", ended.id, code);
    else
        WriteLog(L"[vordic] the game's process %lu ended (exit code %lu); watching the processes it started: %ls.",
                 ended.id, code, IdList(ids).c_str());
}

GameProcessWatch::End GameProcessWatch::Run(HANDLE forgotten, DWORD graceMs) {
    for (;;) {
        std::vector<HANDLE> waits{forgotten};
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (const Process& p : processes_) waits.push_back(p.wait);
        }
        if (waits.size() == 1) break;
        // The game runs as long as the player plays: this wait has no limit of its own, and the
        // launcher ends it by forgetting the game.
        const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) return End::Forgotten;
        if (r > WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + waits.size()) {
            OnEnded(waits[r - WAIT_OBJECT_0]);
            continue;
        }
        WriteLog(L"[vordic] the watch of the game's processes failed (%lu).", GetLastError());
        return End::Forgotten;
    }
    const HANDLE either[2] = {forgotten, spoke_};
    switch (WaitForMultipleObjects(2, either, FALSE, graceMs)) {
        case WAIT_TIMEOUT:
            return End::LastEnded;
        case WAIT_OBJECT_0 + 1:
            return End::SpokeAfterEnd;
        default:
            return End::Forgotten;
    }
}

bool GameProcessWatch::NoteMessage(bool closeMessage) {
    if (closeMessage) return false;
    std::lock_guard<std::mutex> hold(lock_);
    for (const Process& p : processes_)
        if (WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT) return false;
    if (WaitForSingleObject(spoke_, 0) == WAIT_OBJECT_0) return false;
    SetEvent(spoke_);
    return true;
}

std::vector<DWORD> GameProcessWatch::RunningIds() const {
    std::vector<DWORD> ids;
    std::lock_guard<std::mutex> hold(lock_);
    for (const Process& p : processes_)
        if (WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT) ids.push_back(p.id);
    return ids;
}

bool GameProcessWatch::EndAll() {
    bool ended = false, refused = false;
    std::lock_guard<std::mutex> hold(lock_);
    for (const Process& p : processes_) {
        if (WaitForSingleObject(p.wait, 0) != WAIT_TIMEOUT) continue;
        if (!p.end) {
            refused = true;
            continue;
        }
        if (TerminateProcess(p.end, 0)) ended = true;
    }
    if (refused) WriteLog(L"%ls", L"[vordic] the game does not let the launcher end it.");
    return ended;
}

DWORD GameProcessWatch::LastExitCode() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lastExitCode_;
}
