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
    // The job ends nothing when its last handle closes, and a process may leave it (a crash
    // reporter or sandbox started with CREATE_BREAKAWAY_FROM_JOB still starts).
    HANDLE NewJob() override {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (!job) return nullptr;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
        return job;
    }
    bool Join(HANDLE job, DWORD id) override {
        HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, id);
        if (!process) return false;
        const bool joined = AssignProcessToJobObject(job, process) != FALSE;
        CloseHandle(process);
        return joined;
    }
    // Asked through a handle of its own with the full query right, which Wine needs; the caller
    // holds the process, so the id names no other meanwhile.
    bool InJob(HANDLE job, DWORD id) override {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
        if (!process) return false;
        BOOL in = FALSE;
        const bool asked = IsProcessInJob(process, job, &in) != FALSE;
        CloseHandle(process);
        return asked && in;
    }
    bool ProgramRuns(const std::wstring& path) override { return ProcessOfImageRuns(path); }
    std::wstring Program(HANDLE wait) override { return ProgramFileOf(wait); }
};

std::wstring IdList(const std::vector<DWORD>& ids) {
    std::wstring text;
    for (DWORD id : ids) text += (text.empty() ? L"" : L", ") + std::to_wstring(id);
    return text;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

}  // namespace

uint64_t GameProcessSource::NowMs() {
    FILETIME t{};
    GetSystemTimeAsFileTime(&t);
    return FileTimeValue(t) / 10000;
}

std::wstring GameProcessSource::Program(HANDLE) { return std::wstring(); }

GameProcessSource& SystemProcessSource() {
    static SystemProcesses source;
    return source;
}

GameProcessWatch::GameProcessWatch(DWORD firstId, uint64_t startedAfter, GameProcessSource& source,
                                   std::wstring programPath, std::function<bool()> windowShown,
                                   std::function<bool(DWORD)> showsGameWindow)
    : source_(source),
      programPath_(std::move(programPath)),
      gameFolder_(FolderOf(programPath_)),
      windowShown_(std::move(windowShown)),
      showsGameWindow_(std::move(showsGameWindow)),
      spoke_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      promoted_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    startedAfter = startedAfter > kClockLeeway ? startedAfter - kClockLeeway : 0;
    startedAfter_ = startedAfter;
    job_ = source_.NewJob();
    GameProcessSource::Held held = source_.Open(firstId);
    uint64_t started = 0, ended = 0;
    // A first process that had already ended when it was held is as one gone before: what it
    // left is the game.
    if (held.wait && source_.Times(held.wait, &started, &ended) && started >= startedAfter && ended == 0) {
        // The first process is the game wherever its program lies.
        Process first = Found(firstId, held, started, 0);
        first.game = true;
        processes_.push_back(first);
        if (job_ && source_.Join(job_, firstId)) {
            std::vector<Process> found;
            JoinStartedSoFar(found);
            processes_.insert(processes_.end(), found.begin(), found.end());
        } else {
            WriteLog(L"[vordic] the game's process %lu cannot join a job (%lu): its processes are followed from each "
                     L"that ends to those it started.",
                     firstId, GetLastError());
        }
        return;
    }
    Close(Process{firstId, held.wait, held.end, 0});
    // Gone before it could be held (a bootstrapper that ends at once): the processes that name it
    // as their starter and began after the start was asked for are the game.
    std::vector<Process> found;
    Adopt(firstId, startedAfter, 0, found);
    for (Process& p : found) p.game = true;
    processes_ = found;
    if (!found.empty()) {
        std::vector<DWORD> ids;
        for (const Process& p : found) {
            if (job_) source_.Join(job_, p.id);
            ids.push_back(p.id);
        }
        WriteLog(L"[vordic] the game's process %lu ended at once; watching the processes it started: %ls.", firstId,
                 IdList(ids).c_str());
    }
    if (GameRunsLocked()) return;
    // Nothing of the game could be held by the id the game core returned (a wrong id, or a game
    // core that kept no handle of a process that ended): the game's program file names it.
    found.clear();
    AdoptProgramProcesses(found);
    if (found.empty()) return;
    std::vector<DWORD> ids;
    for (const Process& p : found) {
        if (job_) source_.Join(job_, p.id);
        ids.push_back(p.id);
    }
    processes_.insert(processes_.end(), found.begin(), found.end());
    WriteLog(L"[vordic] the game's process %lu cannot be held; watching the processes of its program %ls: %ls.",
             firstId, programPath_.c_str(), IdList(ids).c_str());
}

GameProcessWatch::Process GameProcessWatch::Found(DWORD id, const GameProcessSource::Held& held, uint64_t started,
                                                  DWORD parentId) {
    Process p{id, held.wait, held.end, started, parentId};
    p.program = source_.Program(held.wait);
    // A process whose program cannot be read is the game, as before it was asked. Another program
    // in the game's folder (a crash reporter, a bootstrapper's real game) becomes the game only
    // when it speaks for it or shows its window; a program outside (a browser, a system tool, a
    // helper installed elsewhere) only by the window.
    p.game = gameFolder_.empty() || p.program.empty() || SameProgramFile(p.program, programPath_);
    p.inFolder = !gameFolder_.empty() && !p.program.empty() && ProgramIsInFolder(p.program, gameFolder_);
    return p;
}

void GameProcessWatch::AdoptProgramProcesses(std::vector<Process>& found) {
    if (programPath_.empty()) return;
    const size_t before = found.size();
    AdoptRunning(found, [this](DWORD, HANDLE wait) { return SameProgramFile(source_.Program(wait), programPath_); });
    for (size_t i = before; i < found.size(); ++i) found[i].game = true;
}

// The running processes the watch does not know yet that started since the start and of which
// belongs says yes.
void GameProcessWatch::AdoptRunning(std::vector<Process>& found, const std::function<bool(DWORD, HANDLE)>& belongs) {
    for (const GameProcessSource::Entry& e : source_.List()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (KnownLocked(e.id, found)) continue;
            if (processes_.size() + found.size() >= kMaxProcesses) return;
        }
        GameProcessSource::Held held = source_.Open(e.id);
        if (!held.wait) continue;
        uint64_t started = 0, ended = 0;
        if (belongs(e.id, held.wait) && source_.Times(held.wait, &started, &ended) && ended == 0 &&
            started >= startedAfter_) {
            found.push_back(Found(e.id, held, started, e.parentId));
            continue;
        }
        Close(Process{e.id, held.wait, held.end, 0});
    }
}

bool GameProcessWatch::GameRunsLocked() const {
    for (const Process& p : processes_)
        if (p.game && WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT) return true;
    return false;
}

void GameProcessWatch::TakeWindowOwnersAsGame() {
    if (!showsGameWindow_) return;
    std::vector<DWORD> others;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const Process& p : processes_)
            if (!p.game) others.push_back(p.id);
    }
    for (DWORD id : others) {
        if (!showsGameWindow_(id)) continue;
        std::lock_guard<std::mutex> hold(lock_);
        for (Process& p : processes_) {
            if (p.id != id || p.game) continue;
            p.game = true;
            WriteLog(L"[vordic] the process %lu (%ls) shows the game's window: it is the game.", id, p.program.c_str());
        }
    }
}

// The first process may have started others before it joined: they are taken in by their starter
// and join too, so that what they start in turn joins by itself.
void GameProcessWatch::JoinStartedSoFar(std::vector<Process>& found) {
    std::vector<Process> starters{processes_.front()};
    for (size_t next = 0; next < starters.size(); ++next) {
        const size_t before = found.size();
        Adopt(starters[next].id, starters[next].started, 0, found);
        for (size_t i = before; i < found.size(); ++i) {
            source_.Join(job_, found[i].id);
            starters.push_back(found[i]);
        }
    }
}

GameProcessWatch::~GameProcessWatch() {
    for (const Process& p : processes_) Close(p);
    if (spoke_) CloseHandle(spoke_);
    if (promoted_) CloseHandle(promoted_);
    if (job_) CloseHandle(job_);
}

void GameProcessWatch::Close(const Process& p) {
    if (p.wait) CloseHandle(p.wait);
    if (p.end) CloseHandle(p.end);
}

bool GameProcessWatch::Holds() const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::any_of(processes_.begin(), processes_.end(), [](const Process& p) { return p.game; });
}

// A process that names the ended one as its starter is the game only when it began within that
// one's life: Windows hands out an ended process's id again, and an older process may name an
// earlier holder of the id.
void GameProcessWatch::Adopt(DWORD parentId, uint64_t startedAfter, uint64_t endedAt, std::vector<Process>& found) {
    AdoptStartedBy({Starter{parentId, startedAfter, endedAt}}, found);
}

void GameProcessWatch::AdoptStartedBy(const std::vector<Starter>& starters, std::vector<Process>& found) {
    for (const GameProcessSource::Entry& e : source_.List()) {
        auto starter = std::find_if(starters.begin(), starters.end(),
                                    [&e](const Starter& s) { return s.id == e.parentId; });
        if (starter == starters.end() || e.id == e.parentId) continue;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (KnownLocked(e.id, found)) continue;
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
        const bool within = source_.Times(held.wait, &started, &ended) && started >= starter->startedAfter &&
                            (starter->endedAt == 0 || started <= starter->endedAt);
        if (!within) {
            Close(Process{e.id, held.wait, held.end, 0});
            continue;
        }
        found.push_back(Found(e.id, held, started, e.parentId));
    }
}

// Held by the watch, a running starter's id names no other process.
void GameProcessWatch::AdoptStartedByFollowed(std::vector<Process>& found) {
    std::vector<Starter> starters;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const Process& p : processes_)
            if (!p.game && WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT) starters.push_back(Starter{p.id, p.started, 0});
    }
    if (!starters.empty()) AdoptStartedBy(starters, found);
}

bool GameProcessWatch::KnownLocked(DWORD id, const std::vector<Process>& found) const {
    auto same = [id](const Process& p) { return p.id == id; };
    return std::any_of(processes_.begin(), processes_.end(), same) || std::any_of(found.begin(), found.end(), same);
}

// The processes of the game's job the watch does not know yet: started by a process that had gone
// before its own starter ended.
void GameProcessWatch::AdoptJobMembers(std::vector<Process>& found) {
    if (!job_) return;
    AdoptRunning(found, [this](DWORD id, HANDLE) { return source_.InJob(job_, id); });
}

void GameProcessWatch::Take(std::vector<Process> found) {
    std::lock_guard<std::mutex> hold(lock_);
    if (unclaimedSpeech_)
        for (Process& p : found) PromoteFolderHelper(p);
    processes_.insert(processes_.end(), found.begin(), found.end());
    if (std::none_of(found.begin(), found.end(), [](const Process& p) { return p.game; })) return;
    endSeenAt_ = 0;
    unclaimedSpeech_ = false;
    // A message that came while the game's next process was not yet found came from it.
    ResetEvent(spoke_);
}

void GameProcessWatch::OnEnded(HANDLE wait) {
    TakeWindowOwnersAsGame();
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
    {
        std::lock_guard<std::mutex> hold(lock_);
        processes_.erase(std::remove_if(processes_.begin(), processes_.end(),
                                        [wait](const Process& p) { return p.wait == wait; }),
                         processes_.end());
        if (ended.game) lastExitCode_ = code;
        // Those it started that the watch knew already (taken in when the game joined its job).
        for (const Process& p : processes_)
            if (p.parent == ended.id && WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT) ids.push_back(p.id);
        const bool running = GameRunsLocked() ||
                             std::any_of(found.begin(), found.end(), [](const Process& p) { return p.game; });
        if (!running && endSeenAt_ == 0) endSeenAt_ = endedAt ? endedAt / 10000 : source_.NowMs();
    }
    for (const Process& p : found) ids.push_back(p.id);
    if (!ended.game) {
        if (!found.empty()) Take(found);
        Close(ended);
        WriteLog(L"[vordic] the process %lu (%ls) that is not the game ended (exit code %lu)%ls%ls.", ended.id,
                 ended.program.c_str(), code, ids.empty() ? L"" : L"; following the processes it started: ",
                 IdList(ids).c_str());
        return;
    }
    // The last process of the game the watch knew has gone: what else of the game's job still runs?
    // (Looked for beside those found, so that none is taken twice.)
    std::vector<DWORD> memberIds;
    if (std::none_of(found.begin(), found.end(), [](const Process& p) { return p.game; }) && RunningIds().empty()) {
        const size_t before = found.size();
        AdoptJobMembers(found);
        for (size_t i = before; i < found.size(); ++i) memberIds.push_back(found[i].id);
    }
    if (!found.empty()) Take(found);
    Close(ended);
    if (!ids.empty())
        WriteLog(L"[vordic] the game's process %lu ended (exit code %lu); watching the processes it started: %ls.",
                 ended.id, code, IdList(ids).c_str());
    else if (!memberIds.empty())
        WriteLog(L"[vordic] the game's process %lu ended (exit code %lu); watching the processes of its job: %ls.",
                 ended.id, code, IdList(memberIds).c_str());
    else
        WriteLog(L"[vordic] the game's process %lu ended (exit code %lu).", ended.id, code);
}

GameProcessWatch::End GameProcessWatch::Run(HANDLE forgotten, DWORD graceMs, const Hooks& hooks) {
    // Told on each change only (the bridge told that the game runs when it started it).
    bool toldGone = false;
    auto tell = [&hooks, &toldGone](bool gone) {
        if (gone == toldGone) return;
        toldGone = gone;
        if (hooks.gameGone) hooks.gameGone(gone);
    };
    auto gameRuns = [this] {
        std::lock_guard<std::mutex> hold(lock_);
        return GameRunsLocked();
    };
    for (;;) {
        for (;;) {
            TakeWindowOwnersAsGame();
            std::vector<HANDLE> waits{forgotten};
            {
                std::lock_guard<std::mutex> hold(lock_);
                // What the game left behind keeps no run; the processes of its end are still
                // taken in below, one at a time.
                if (std::none_of(processes_.begin(), processes_.end(), [](const Process& p) { return p.game; })) break;
                for (const Process& p : processes_) waits.push_back(p.wait);
            }
            if (gameRuns()) tell(false);
            // The game runs as long as the player plays: this wait has no limit of its own, and
            // the launcher ends it by forgetting the game.
            const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
            if (r == WAIT_OBJECT_0) return End::Forgotten;
            if (r > WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + waits.size()) {
                // The game's last process has ended: a start from now on waits for the launcher's
                // end, also while the watch looks for what that process left (which takes a
                // moment on a loaded machine).
                if (!gameRuns()) tell(true);
                OnEnded(waits[r - WAIT_OBJECT_0]);
                continue;
            }
            WriteLog(L"[vordic] the watch of the game's processes failed (%lu).", GetLastError());
            return End::Forgotten;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (endSeenAt_ == 0) endSeenAt_ = source_.NowMs();
        }
        // No process of the game runs: a start that meets the launcher now waits for its end
        // rather than handing its click to a run about to end.
        tell(true);
        const AfterEnd after = FollowAfterEnd(forgotten, graceMs, hooks.laterStart);
        if (after == AfterEnd::Forgotten) return End::Forgotten;
        if (after == AfterEnd::Ended) return End::LastEnded;
        if (after == AfterEnd::LaterStart) return End::LaterStart;
        if (after == AfterEnd::GameAgain) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                unclaimedSpeech_ = false;
            }
            const std::vector<DWORD> ids = RunningIds();
            WriteLog(L"[vordic] the game runs again after its end; watching: %ls.", IdList(ids).c_str());
            continue;
        }
        // It spoke past its last words: it may live on where the launcher does not see it.
        tell(false);
        const End end = AfterSignOfLife(forgotten);
        if (end == End::Silent) tell(true);
        if (end != End::LastEnded) return end;
        // A process of its job turned up: the game is watched as before.
    }
}

bool GameProcessWatch::FolderHelpersRunLocked() const {
    for (const Process& p : processes_)
        if (!p.game && p.inFolder && WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT) return true;
    return false;
}

GameProcessWatch::AfterEnd GameProcessWatch::FollowAfterEnd(HANDLE forgotten, DWORD graceMs, HANDLE laterStart) {
    // How often what the followed processes start, and the game's job, are looked at.
    constexpr DWORD kLookEveryMs = 500;
    const ULONGLONG began = GetTickCount64();
    const uint64_t beganMs = source_.NowMs();
    for (;;) {
        // An updater or a bootstrapper outside the game's folder may start the game again: what the
        // followed processes started and what joined the game's job are looked at, each time.
        TakeWindowOwnersAsGame();
        std::vector<Process> found;
        AdoptStartedByFollowed(found);
        AdoptJobMembers(found);
        if (!found.empty()) Take(found);
        std::vector<HANDLE> waits{forgotten, spoke_, promoted_};
        if (laterStart) waits.push_back(laterStart);
        const size_t firstProcess = waits.size();
        const ULONGLONG elapsed = GetTickCount64() - began;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (GameRunsLocked()) return AfterEnd::GameAgain;
            // A process in the game's folder is followed longer: it may be the game, still loading.
            bool over = elapsed >= graceMs;
            if (over && FolderHelpersRunLocked()) {
                const uint64_t nowMs = source_.NowMs();
                over = elapsed >= kFolderHelpersMs || (nowMs >= beganMs && nowMs - beganMs >= kFolderHelpersMs);
            }
            if (over) return AfterEnd::Ended;
            for (const Process& p : processes_)
                if (waits.size() < MAXIMUM_WAIT_OBJECTS && WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT)
                    waits.push_back(p.wait);
        }
        const DWORD slice = elapsed < graceMs ? static_cast<DWORD>(std::min<ULONGLONG>(kLookEveryMs, graceMs - elapsed))
                                              : kLookEveryMs;
        const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, slice);
        if (r == WAIT_OBJECT_0) return AfterEnd::Forgotten;
        if (r == WAIT_OBJECT_0 + 1) return AfterEnd::SpokeLater;
        if (laterStart && r == WAIT_OBJECT_0 + 3) return AfterEnd::LaterStart;
        if (r >= WAIT_OBJECT_0 + firstProcess && r < WAIT_OBJECT_0 + waits.size()) {
            OnEnded(waits[r - WAIT_OBJECT_0]);
        } else if (r == WAIT_FAILED) {
            WriteLog(L"[vordic] the watch of the game's processes failed (%lu).", GetLastError());
            return AfterEnd::Forgotten;
        }
        // A process that spoke for the game, or a look's time: the next turn sees what changed.
    }
}

// The game spoke after its end: it is looked for until nothing of it was seen for kSilenceMs.
// LastEnded here means that a process of its job was found again.
GameProcessWatch::End GameProcessWatch::AfterSignOfLife(HANDLE forgotten) {
    constexpr DWORD kLookEveryMs = 500;
    for (;;) {
        if (WaitForSingleObject(forgotten, kLookEveryMs) != WAIT_TIMEOUT) return End::Forgotten;
        std::vector<Process> members;
        AdoptJobMembers(members);
        if (!members.empty()) {
            std::vector<DWORD> ids;
            for (const Process& p : members) ids.push_back(p.id);
            Take(members);
            if (std::any_of(members.begin(), members.end(), [](const Process& p) { return p.game; })) {
                WriteLog(L"[vordic] a process of the game's job runs again; watching it: %ls.", IdList(ids).c_str());
                return End::LastEnded;
            }
        }
        const bool window = windowShown_ && windowShown_();
        const bool program = source_.ProgramRuns(programPath_);
        const bool seen = window || program;
        std::lock_guard<std::mutex> hold(lock_);
        const uint64_t now = source_.NowMs();
        if (seen) lastSeenAt_ = now;
        if (now - lastSeenAt_ >= kSilenceMs) return End::Silent;
    }
}

GameProcessWatch::Heard GameProcessWatch::NoteMessage(bool closeMessage) {
    std::lock_guard<std::mutex> hold(lock_);
    if (GameRunsLocked()) {
        gameSpoke_ = true;
        return Heard::Running;
    }
    const uint64_t now = source_.NowMs();
    // The message may come before the watch's own thread has taken the end in: the end is when
    // the last of the game's processes it holds ended.
    if (endSeenAt_ == 0) {
        for (const Process& p : processes_) {
            if (!p.game) continue;
            uint64_t started = 0, ended = 0;
            if (source_.Times(p.wait, &started, &ended) && ended / 10000 > endSeenAt_) endSeenAt_ = ended / 10000;
        }
        if (endSeenAt_ == 0) endSeenAt_ = now;
    }
    if (WaitForSingleObject(spoke_, 0) == WAIT_OBJECT_0) {
        lastSeenAt_ = now;
        return Heard::Again;
    }
    // A clock set back meanwhile makes the message come "before" the end: last words too.
    const bool lastWords = closeMessage || now <= endSeenAt_ || now - endSeenAt_ <= kLastWordsMs;
    // Past the last words of a game that spoke before its end (and never the close message), the
    // line comes from a process that runs: one in the game's folder speaks for the game.
    if (!closeMessage && (!lastWords || !gameSpoke_)) {
        if (PromoteFolderHelpersLocked()) {
            gameSpoke_ = true;
            SetEvent(promoted_);
            return Heard::Running;
        }
        // From one the watch has not found yet (it is taken in at the next look).
        unclaimedSpeech_ = true;
    }
    if (lastWords) return Heard::LastWords;
    lastSeenAt_ = now;
    SetEvent(spoke_);
    WriteLog(L"[vordic] the game spoke %llu ms after its last process ended: the launcher waits until nothing of "
             L"it is seen for %llu s.",
             static_cast<unsigned long long>(now - endSeenAt_), static_cast<unsigned long long>(kSilenceMs / 1000));
    return Heard::SignOfLife;
}

bool GameProcessWatch::PromoteFolderHelper(Process& p) {
    if (p.game || !p.inFolder) return false;
    p.game = true;
    WriteLog(L"[vordic] the process %lu (%ls) in the game's folder spoke for the game after its end: it is the game.",
             p.id, p.program.c_str());
    return true;
}

bool GameProcessWatch::PromoteFolderHelpersLocked() {
    bool any = false;
    for (Process& p : processes_)
        if (WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT && PromoteFolderHelper(p)) any = true;
    if (any) {
        endSeenAt_ = 0;
        unclaimedSpeech_ = false;
    }
    return any;
}

std::vector<DWORD> GameProcessWatch::RunningIds() const {
    std::vector<DWORD> ids;
    std::lock_guard<std::mutex> hold(lock_);
    for (const Process& p : processes_)
        if (p.game && WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT) ids.push_back(p.id);
    return ids;
}

std::vector<DWORD> GameProcessWatch::FollowedIds() const {
    std::vector<DWORD> ids = RunningIds();
    std::lock_guard<std::mutex> hold(lock_);
    for (const Process& p : processes_)
        if (!p.game && WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT) ids.push_back(p.id);
    return ids;
}

std::wstring GameProcessWatch::LeftBehind() const {
    std::wstring text;
    std::lock_guard<std::mutex> hold(lock_);
    for (const Process& p : processes_)
        if (!p.game && WaitForSingleObject(p.wait, 0) == WAIT_TIMEOUT)
            text += (text.empty() ? L"" : L", ") + std::to_wstring(p.id) + L" (" + p.program + L")";
    return text;
}

bool GameProcessWatch::EndAll() {
    bool ended = false, refused = false;
    std::lock_guard<std::mutex> hold(lock_);
    for (const Process& p : processes_) {
        if (!p.game || WaitForSingleObject(p.wait, 0) != WAIT_TIMEOUT) continue;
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
