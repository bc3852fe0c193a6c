// The watch over a game's processes on processes of the test's own: events stand for processes,
// and the test says who started whom, when (on a clock of its own), which of them the game's job
// holds and whether the game's program still runs, which real processes cannot show (an id that an
// older process names as its starter, a message a given time after the end).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "GameProcessWatch.h"

namespace {

class FakeProcesses : public GameProcessSource {
  public:
    FakeProcesses() : listed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), go_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
    ~FakeProcesses() override {
        for (auto& p : processes_) CloseHandle(p.second.event);
        CloseHandle(listed_);
        CloseHandle(go_);
    }
    // Times in milliseconds of the test's clock. A process started by a member of the job is one,
    // unless it broke away.
    void Add(DWORD id, DWORD parent, uint64_t startedMs, bool brokeAway = false) {
        std::lock_guard<std::mutex> hold(lock_);
        processes_[id] = P{parent, startedMs * 10000, 0, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        if (inJob_.count(parent) && !brokeAway) inJob_.insert(id);
    }
    // A process whose program file is known from its start.
    void AddProgram(DWORD id, DWORD parent, uint64_t startedMs, const std::wstring& program) {
        std::lock_guard<std::mutex> hold(lock_);
        programs_[id] = program;
        processes_[id] = P{parent, startedMs * 10000, 0, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        if (inJob_.count(parent)) inJob_.insert(id);
    }
    void End(DWORD id, uint64_t atMs) {
        std::lock_guard<std::mutex> hold(lock_);
        processes_[id].ended = atMs * 10000;
        SetEvent(processes_[id].event);
    }
    // The next lists wait until Go; Listed tells when one began.
    void Hold() { ResetEvent(go_); }
    void Go() { SetEvent(go_); }
    bool Listed(DWORD ms) { return WaitForSingleObject(listed_, ms) == WAIT_OBJECT_0; }
    std::atomic<uint64_t> clockMs{0};
    std::atomic<bool> programRuns{false};
    std::atomic<int> programAsked{0};
    bool joins = true;

    std::atomic<int> lists{0};

    std::vector<Entry> List() override {
        ++lists;
        SetEvent(listed_);
        WaitForSingleObject(go_, 20000);
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<Entry> list;
        for (auto& p : processes_)
            if (!p.second.ended) list.push_back(Entry{p.first, p.second.parent});
        return list;
    }
    Held Open(DWORD id) override {
        std::lock_guard<std::mutex> hold(lock_);
        Held held;
        auto it = processes_.find(id);
        if (it == processes_.end()) return held;
        DuplicateHandle(GetCurrentProcess(), it->second.event, GetCurrentProcess(), &held.wait, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        opened_[held.wait] = id;
        return held;
    }
    bool Times(HANDLE wait, uint64_t* started, uint64_t* ended) override {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = opened_.find(wait);
        if (it == opened_.end()) return false;
        *started = processes_[it->second].started;
        *ended = processes_[it->second].ended;
        return true;
    }
    HANDLE NewJob() override { return joins ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr; }
    bool Join(HANDLE, DWORD id) override {
        std::lock_guard<std::mutex> hold(lock_);
        inJob_.insert(id);
        return true;
    }
    bool InJob(HANDLE, DWORD id) override {
        std::lock_guard<std::mutex> hold(lock_);
        return inJob_.count(id) != 0;
    }
    bool ProgramRuns(const std::wstring&) override {
        ++programAsked;
        return programRuns.load();
    }
    // The program file of a process (none given: unknown).
    void SetProgram(DWORD id, const std::wstring& program) {
        std::lock_guard<std::mutex> hold(lock_);
        programs_[id] = program;
    }
    std::wstring Program(HANDLE wait) override {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = opened_.find(wait);
        if (it == opened_.end()) return std::wstring();
        auto program = programs_.find(it->second);
        return program == programs_.end() ? std::wstring() : program->second;
    }
    uint64_t NowMs() override { return clockMs.load(); }

  private:
    struct P {
        DWORD parent;
        uint64_t started;
        uint64_t ended;
        HANDLE event;
    };
    std::mutex lock_;
    std::map<DWORD, P> processes_;
    std::set<DWORD> inJob_;
    std::map<DWORD, std::wstring> programs_;
    // The watch closes the handles it was given; the values stay in this map only to be looked up,
    // and a value Windows hands out again replaces its old entry.
    std::map<HANDLE, DWORD> opened_;
    HANDLE listed_;
    HANDLE go_;
};

// The watch running on a thread of its own, as the bridge runs it.
struct Watching {
    explicit Watching(GameProcessWatch& watch, DWORD graceMs, GameProcessWatch::Hooks hooks = GameProcessWatch::Hooks())
        : forgotten(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          end(std::async(std::launch::async,
                         [&watch, this, graceMs, hooks] { return watch.Run(forgotten, graceMs, hooks); })) {}
    ~Watching() {
        SetEvent(forgotten);
        if (end.valid()) end.wait();
        CloseHandle(forgotten);
    }
    bool Ended(int ms) { return end.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready; }
    HANDLE forgotten;
    std::future<GameProcessWatch::End> end;
};

bool RunningBecomes(const GameProcessWatch& watch, const std::vector<DWORD>& ids) {
    for (int i = 0; i < 500 && watch.RunningIds() != ids; ++i) Sleep(20);
    return watch.RunningIds() == ids;
}

// Waits until the watch has looked for the game's program n more times (each look follows a look
// at the clock's silence).
bool LooksMore(FakeProcesses& system, int n) {
    const int until = system.programAsked.load() + n;
    for (int i = 0; i < 1000 && system.programAsked.load() < until; ++i) Sleep(20);
    return system.programAsked.load() >= until;
}

// Waits until the watch has listed the system's processes n more times (each look after the
// game's end lists them).
bool ListsMore(FakeProcesses& system, int n) {
    const int until = system.lists.load() + n;
    for (int i = 0; i < 1000 && system.lists.load() < until; ++i) Sleep(20);
    return system.lists.load() >= until;
}

// What the watch tells of the game's processes: -1 nothing yet, 1 none runs, 0 one runs again.
struct GoneTold {
    std::atomic<int> last{-1};
    HANDLE laterStart = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~GoneTold() { CloseHandle(laterStart); }
    GameProcessWatch::Hooks Hooks() {
        GameProcessWatch::Hooks hooks;
        hooks.gameGone = [this](bool gone) { last = gone ? 1 : 0; };
        hooks.laterStart = laterStart;
        return hooks;
    }
    bool Becomes(int value) {
        for (int i = 0; i < 500 && last.load() != value; ++i) Sleep(20);
        return last.load() == value;
    }
};

}  // namespace

// A process that names the ended one as its starter is the game only when it began within that
// one's life: an older process names an earlier holder of the id; one that began after the end
// was started by a later one.
TEST(GameProcessWatch, FollowsTheProcessesEachEndedOneStartedAndNoOthers) {
    FakeProcesses system;
    system.joins = false;  // a game that cannot join a job: followed from starter to started
    system.Add(100, 1, 1000);  // the game's first process
    system.Add(102, 100, 500);   // older than it: its starter was an earlier process of id 100
    system.Add(104, 7, 2000);    // someone else's
    GameProcessWatch watch(100, 0, system);
    ASSERT_TRUE(watch.Holds());
    Watching watching(watch, 50);
    system.Add(101, 100, 2000);  // started by it: a bootstrapper's game

    system.End(100, 5000);
    system.Add(103, 100, 9000);  // began after it ended
    ASSERT_TRUE(RunningBecomes(watch, {101})) << "watching " << watch.RunningIds().size();
    EXPECT_FALSE(watching.Ended(0)) << "the game runs on in the process its first one started";

    // The game restarts itself: the new process is followed in turn.
    system.Add(105, 101, 6000);
    system.End(101, 7000);
    ASSERT_TRUE(RunningBecomes(watch, {105}));
    EXPECT_FALSE(watching.Ended(0));

    system.End(105, 8000);
    ASSERT_TRUE(watching.Ended(10000));
    EXPECT_EQ(GameProcessWatch::End::LastEnded, watching.end.get());
    EXPECT_TRUE(watch.RunningIds().empty());
}

// A chain through a short-lived in-between process: the first starts B, B starts C and ends while
// the first still runs, then the first ends. C's starter is gone; the game's job holds it.
TEST(GameProcessWatch, FollowsTheGameThroughItsJobPastAShortLivedInBetweenProcess) {
    FakeProcesses system;
    system.Add(100, 1, 1000);
    GameProcessWatch watch(100, 0, system);
    Watching watching(watch, 50);
    system.Add(101, 100, 2000);  // B, in the job by its starter
    system.Add(102, 101, 3000);  // C, in the job by B
    system.Add(103, 101, 3000, true);  // broke away: a crash reporter, not the game
    system.End(101, 4000);
    system.End(100, 5000);
    ASSERT_TRUE(RunningBecomes(watch, {102})) << "watching " << watch.RunningIds().size();
    EXPECT_FALSE(watching.Ended(0));
    system.End(102, 6000);
    ASSERT_TRUE(watching.Ended(10000));
    EXPECT_EQ(GameProcessWatch::End::LastEnded, watching.end.get());
}

// Processes the first one started before it joined the job are taken in by their starter, and
// what they start later is in the job.
TEST(GameProcessWatch, ProcessesStartedBeforeTheJoinAreTakenIn) {
    FakeProcesses system;
    system.Add(100, 1, 1000);
    system.Add(101, 100, 1500);  // started before the watch was made
    GameProcessWatch watch(100, 0, system);
    EXPECT_EQ((std::vector<DWORD>{100, 101}), watch.RunningIds());
    Watching watching(watch, 50);
    system.Add(102, 101, 3000);
    system.End(101, 4000);
    system.End(100, 5000);
    ASSERT_TRUE(RunningBecomes(watch, {102}));
    system.End(102, 6000);
    ASSERT_TRUE(watching.Ended(10000));
}

// A first process that has gone before it could be held leaves the processes it started since the
// start was asked for.
TEST(GameProcessWatch, AFirstProcessGoneAtOnceLeavesWhatItStarted) {
    FakeProcesses system;
    const uint64_t askedMs = 100000;
    system.Add(201, 200, askedMs + 10);           // the real game
    system.Add(202, 200, askedMs - 10000);        // 10 s before the start: an earlier holder's
    GameProcessWatch watch(200, askedMs * 10000, system);  // 200 is gone
    EXPECT_TRUE(watch.Holds());
    EXPECT_EQ(std::vector<DWORD>{201}, watch.RunningIds());

    FakeProcesses none;
    GameProcessWatch nothing(300, askedMs * 10000, none);
    EXPECT_FALSE(nothing.Holds());
}

// What the game leaves behind is followed but keeps no run: a process whose program lies outside
// the game's folder is not the game, unless it shows the game's window; one of the game's own
// program is.
TEST(GameProcessWatch, OnlyTheGamesProcessesKeepTheRunAndTheOthersAreNamedAsLeftBehind) {
    for (const bool browserShowsTheGamesWindow : {false, true}) {
        SCOPED_TRACE(browserShowsTheGamesWindow ? "the browser shows the game's window" : "a browser");
        FakeProcesses system;
        system.Add(100, 1, 1000);
        system.SetProgram(100, L"C:\\game\\launch.exe");
        GameProcessWatch watch(100, 0, system, L"C:\\Game\\launch.exe", nullptr,
                               [browserShowsTheGamesWindow](DWORD id) { return browserShowsTheGamesWindow && id == 300; });
        Watching watching(watch, 50);
        system.Add(200, 100, 2000);
        system.SetProgram(200, L"c:\\GAME\\launch.exe");
        system.Add(300, 100, 2000);
        system.SetProgram(300, L"C:\\game2\\browser.exe");
        system.End(100, 3000);
        if (browserShowsTheGamesWindow) {
            ASSERT_TRUE(RunningBecomes(watch, {200, 300}));
        } else {
            ASSERT_TRUE(RunningBecomes(watch, {200}));
            EXPECT_EQ((std::vector<DWORD>{200, 300}), watch.FollowedIds()) << "the window is looked for in both";
        }
        system.End(200, 4000);
        if (browserShowsTheGamesWindow) {
            ASSERT_TRUE(RunningBecomes(watch, {300})) << "the process with the game's window is the game";
            EXPECT_FALSE(watching.Ended(0));
            EXPECT_EQ(L"", watch.LeftBehind());
            system.End(300, 5000);
            ASSERT_TRUE(watching.Ended(10000));
            continue;
        }
        ASSERT_TRUE(watching.Ended(10000)) << "the browser kept the run";
        EXPECT_EQ(GameProcessWatch::End::LastEnded, watching.end.get());
        EXPECT_EQ(L"300 (C:\\game2\\browser.exe)", watch.LeftBehind());
    }
}

// A first process that cannot be held and left nothing it started: the processes of the game's
// program file started since the start are the game; without one, nothing is held.
TEST(GameProcessWatch, AFirstProcessThatCannotBeHeldIsFoundByItsProgramFile) {
    FakeProcesses system;
    const uint64_t askedMs = 100000;
    system.Add(401, 1, askedMs + 10);
    system.SetProgram(401, L"C:\\game\\game.exe");
    system.Add(402, 1, askedMs - 10000);  // an older run of the same program: not this start's
    system.SetProgram(402, L"C:\\game\\game.exe");
    system.Add(403, 1, askedMs + 10);
    system.SetProgram(403, L"C:\\game\\other.exe");
    GameProcessWatch watch(0x7ffffff0, askedMs * 10000, system, L"c:/GAME/game.exe");
    EXPECT_TRUE(watch.Holds());
    EXPECT_EQ(std::vector<DWORD>{401}, watch.RunningIds());
    Watching watching(watch, 50);
    system.End(401, askedMs + 2000);
    ASSERT_TRUE(watching.Ended(10000));
    EXPECT_EQ(GameProcessWatch::End::LastEnded, watching.end.get());

    system.Add(404, 1, askedMs + 20);
    system.SetProgram(404, L"C:\\game2\\game.exe");
    GameProcessWatch nothing(0x7ffffff0, askedMs * 10000, system, L"C:\\game\\game.exe");
    EXPECT_FALSE(nothing.Holds()) << "the same name in another folder is another program";
}

// The game core hands the game's lines over on a thread of its own, so a line written as the game
// ended may come after its last process: within 2 s of that end it is the game's last word and the
// run ends as after the close message; a later one is a sign of life, and the run ends once
// nothing of the game was seen for 30 s.
TEST(GameProcessWatch, AMessageAfterTheEndIsLastWordsWithinTwoSecondsAndASignOfLifeAfter) {
    using Heard = GameProcessWatch::Heard;
    using End = GameProcessWatch::End;
    const struct {
        const char* what;
        int afterEndMs;  // when the message comes, after the last process ended; -1: before
        bool close;
        Heard heard;
        End end;
    } cases[] = {
        {"while the game runs", -1, false, Heard::Running, End::LastEnded},
        {"as it ends", 0, false, Heard::LastWords, End::LastEnded},
        {"just within its last words", 2000, false, Heard::LastWords, End::LastEnded},
        {"the close message, late", 2500, true, Heard::LastWords, End::LastEnded},
        {"just after its last words", 2001, false, Heard::SignOfLife, End::Silent},
        {"long after", 20000, false, Heard::SignOfLife, End::Silent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcesses system;
        system.clockMs = 1000;
        system.Add(100, 1, 1000);
        GameProcessWatch watch(100, 0, system);
        // A sign of life must find the grace period running; last words must let it pass.
        Watching watching(watch, c.heard == Heard::SignOfLife ? 120000 : 200);
        if (c.afterEndMs < 0) {
            EXPECT_EQ(c.heard, watch.NoteMessage(c.close));
        }
        system.End(100, 5000);
        if (c.afterEndMs >= 0) {
            system.clockMs = 5000 + c.afterEndMs;
            EXPECT_EQ(c.heard, watch.NoteMessage(c.close));
        }
        if (c.end == End::LastEnded) {
            ASSERT_TRUE(watching.Ended(10000));
            EXPECT_EQ(End::LastEnded, watching.end.get());
            continue;
        }
        const uint64_t spoke = system.clockMs.load();
        // Another message later keeps it: silence counts from the last one.
        system.clockMs = spoke + 20000;
        EXPECT_EQ(Heard::Again, watch.NoteMessage(false));
        system.clockMs = spoke + 20000 + 29999;
        ASSERT_TRUE(LooksMore(system, 3));
        EXPECT_FALSE(watching.Ended(0)) << "ended before 30 s of silence";
        system.clockMs = spoke + 20000 + 30000;
        ASSERT_TRUE(watching.Ended(10000));
        EXPECT_EQ(End::Silent, watching.end.get());
    }
}

// After a sign of life the game counts as seen while its program runs or its window is there, and
// while a process of its job runs, which the watch then follows again.
TEST(GameProcessWatch, AfterASignOfLifeItsProgramWindowAndJobKeepTheRun) {
    FakeProcesses system;
    system.clockMs = 1000;
    system.Add(100, 1, 1000);
    std::atomic<bool> window{false};
    GameProcessWatch watch(100, 0, system, L"C:\\game\\game.exe", [&window] { return window.load(); });
    Watching watching(watch, 120000);
    system.End(100, 2000);
    system.clockMs = 10000;
    ASSERT_EQ(GameProcessWatch::Heard::SignOfLife, watch.NoteMessage(false));

    system.programRuns = true;
    ASSERT_TRUE(LooksMore(system, 2));
    system.clockMs = 100000;
    ASSERT_TRUE(LooksMore(system, 3));
    EXPECT_FALSE(watching.Ended(0)) << "its program runs";

    system.programRuns = false;
    window = true;
    system.clockMs = 200000;
    ASSERT_TRUE(LooksMore(system, 3));
    EXPECT_FALSE(watching.Ended(0)) << "its window is there";

    // A process of its job turns up: watched again, and its end is a plain end.
    window = false;
    system.Add(101, 100, 2000);  // 100 was in the job
    ASSERT_TRUE(RunningBecomes(watch, {101}));
    system.clockMs = 500000;
    EXPECT_FALSE(watching.Ended(0));
    system.End(101, 500000);
    system.clockMs = 500100;
    EXPECT_EQ(GameProcessWatch::Heard::LastWords, watch.NoteMessage(false)) << "its end is new";
}

// A message between one process's end and the finding of the next came from the next one; a
// game forgotten after its end is not reported.
TEST(GameProcessWatch, AMessageBeforeTheNextProcessIsFoundOrAForgottenGameEndNothing) {
    {
        SCOPED_TRACE("a message between the first end and the finding of the next process");
        FakeProcesses system;
        system.joins = false;
        system.clockMs = 1000;
        system.Add(100, 1, 1000);
        GameProcessWatch watch(100, 0, system);
        Watching watching(watch, 100);
        system.Add(101, 100, 2000);
        system.Hold();
        system.End(100, 5000);
        ASSERT_TRUE(system.Listed(10000));
        system.clockMs = 9000;
        EXPECT_EQ(GameProcessWatch::Heard::SignOfLife, watch.NoteMessage(false)) << "no process the watch knows runs";
        system.Go();
        ASSERT_TRUE(RunningBecomes(watch, {101}));
        system.End(101, 10000);
        ASSERT_TRUE(watching.Ended(10000));
        EXPECT_EQ(GameProcessWatch::End::LastEnded, watching.end.get()) << "the message came from the next process";
    }
    {
        SCOPED_TRACE("forgotten in the grace period");
        FakeProcesses system;
        system.Add(100, 1, 1000);
        GameProcessWatch watch(100, 0, system);
        Watching watching(watch, 60000);
        system.End(100, 5000);
        ASSERT_TRUE(RunningBecomes(watch, {}));
        SetEvent(watching.forgotten);
        ASSERT_TRUE(watching.Ended(10000));
        EXPECT_EQ(GameProcessWatch::End::Forgotten, watching.end.get());
    }
}

// The moment no process of the game runs, the watch says so (a start that meets the launcher then
// waits for its end rather than being refused), long before its grace for the close message has
// passed; a later start that waits ends the grace at once.
TEST(GameProcessWatch, NoProcessOfTheGameLeftIsToldAtOnceAndALaterStartEndsTheGrace) {
    FakeProcesses system;
    system.Add(100, 1, 1000);
    GameProcessWatch watch(100, 0, system);
    GoneTold told;
    Watching watching(watch, 120000, told.Hooks());
    system.End(100, 5000);
    ASSERT_TRUE(told.Becomes(1)) << "not told that no process of the game runs";
    EXPECT_FALSE(watching.Ended(0)) << "the grace for the close message runs";
    SetEvent(told.laterStart);
    ASSERT_TRUE(watching.Ended(10000));
    EXPECT_EQ(GameProcessWatch::End::LaterStart, watching.end.get());
}

// Once the game's first process has ended, a process in the game's folder is the game only when it
// speaks for it (a bootstrapper's real game, or one that speaks past the first one's last words);
// a crash reporter there is followed for kFolderHelpersMs, keeps no start out meanwhile (the watch
// said that no process of the game runs, and a later start that waits ends the run) and is named
// as left behind.
TEST(GameProcessWatch, AProcessInTheGamesFolderIsTheGameOnlyOnceItSpeaksForIt) {
    using Heard = GameProcessWatch::Heard;
    using End = GameProcessWatch::End;
    const struct {
        const char* what;
        bool firstSpoke;        // the first process spoke while it ran
        int messageAfterEndMs;  // a message this long after the first one's end; -1: none
        Heard heard;
        bool helperIsTheGame;
        bool laterStart;  // a later start waits while only the helper runs
    } cases[] = {
        {"a crash reporter after the game's last words", true, 500, Heard::LastWords, false, false},
        {"a crash reporter, and a later start", true, -1, Heard::LastWords, false, true},
        {"a bootstrapper's real game", false, 500, Heard::Running, true, false},
        {"a real game that speaks past the first one's last words", true, 5000, Heard::Running, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcesses system;
        system.AddProgram(100, 1, 1000, L"C:\\game\\launch.exe");
        GameProcessWatch watch(100, 0, system, L"C:\\game\\launch.exe");
        GoneTold told;
        Watching watching(watch, 50, told.Hooks());
        if (c.firstSpoke) {
            EXPECT_EQ(Heard::Running, watch.NoteMessage(false));
        }
        system.AddProgram(200, 100, 2000, L"C:\\game\\bin\\helper.exe");
        system.clockMs = 3000;
        system.End(100, 3000);
        ASSERT_TRUE(told.Becomes(1)) << "no process of the game runs";
        if (c.messageAfterEndMs >= 0) {
            system.clockMs = 3000 + c.messageAfterEndMs;
            EXPECT_EQ(c.heard, watch.NoteMessage(false));
        }
        if (c.helperIsTheGame) {
            ASSERT_TRUE(RunningBecomes(watch, {200}));
            ASSERT_TRUE(told.Becomes(0)) << "the game runs again";
            EXPECT_FALSE(watching.Ended(0));
            system.End(200, 10000);
            ASSERT_TRUE(watching.Ended(10000));
            EXPECT_EQ(End::LastEnded, watching.end.get());
            continue;
        }
        // Past the grace, within the bound of the helpers in the game's folder (each look lists).
        system.clockMs = 3000 + 29999;
        ASSERT_TRUE(ListsMore(system, 4));
        EXPECT_FALSE(watching.Ended(0)) << "the helper in the game's folder was not followed";
        if (c.laterStart) {
            SetEvent(told.laterStart);
        } else {
            system.clockMs = 3000 + c.messageAfterEndMs + GameProcessWatch::kFolderHelpersMs;
        }
        ASSERT_TRUE(watching.Ended(10000));
        EXPECT_EQ(c.laterStart ? End::LaterStart : End::LastEnded, watching.end.get());
        EXPECT_EQ(L"200 (C:\\game\\bin\\helper.exe)", watch.LeftBehind());
    }
}

// An updater or a bootstrapper outside the game's folder that the game left behind starts the
// game's program again within the grace: the watch follows it through the grace (what it starts,
// and the game's job), and watches the game again; what is left at the end is named once.
TEST(GameProcessWatch, AHelperThatStartsTheGameAgainWithinTheGraceIsFollowed) {
    for (const bool joins : {true, false}) {
        SCOPED_TRACE(joins ? "through the game's job" : "from the helper that runs");
        FakeProcesses system;
        system.joins = joins;
        system.AddProgram(100, 1, 1000, L"C:\\game\\game.exe");
        GameProcessWatch watch(100, 0, system, L"C:\\game\\game.exe");
        GoneTold told;
        Watching watching(watch, 5000, told.Hooks());
        system.AddProgram(300, 100, 2000, L"C:\\updater\\updater.exe");
        system.End(100, 3000);
        ASSERT_TRUE(told.Becomes(1));
        // 1.5 s later, by the game's clock.
        system.AddProgram(101, 300, 4500, L"C:\\game\\game.exe");
        ASSERT_TRUE(RunningBecomes(watch, {101})) << "the game that runs again was missed";
        ASSERT_TRUE(told.Becomes(0));
        EXPECT_FALSE(watching.Ended(0));
        system.End(101, 6000);
        ASSERT_TRUE(watching.Ended(20000));
        EXPECT_EQ(GameProcessWatch::End::LastEnded, watching.end.get());
        EXPECT_EQ(L"300 (C:\\updater\\updater.exe)", watch.LeftBehind()) << "named once";
    }
}
