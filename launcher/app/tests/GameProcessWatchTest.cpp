// The watch over a game's processes on processes of the test's own: events stand for processes,
// and the test says who started whom and when, which real processes cannot show (an id that an
// older process names as its starter, a message between one process's end and the next's finding).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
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
    void Add(DWORD id, DWORD parent, uint64_t started) {
        std::lock_guard<std::mutex> hold(lock_);
        processes_[id] = P{parent, started, 0, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    }
    void End(DWORD id, uint64_t at) {
        std::lock_guard<std::mutex> hold(lock_);
        processes_[id].ended = at;
        SetEvent(processes_[id].event);
    }
    // The next lists wait until Go; Listed tells when one began.
    void Hold() { ResetEvent(go_); }
    void Go() { SetEvent(go_); }
    bool Listed(DWORD ms) { return WaitForSingleObject(listed_, ms) == WAIT_OBJECT_0; }

    std::vector<Entry> List() override {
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

  private:
    struct P {
        DWORD parent;
        uint64_t started;
        uint64_t ended;
        HANDLE event;
    };
    std::mutex lock_;
    std::map<DWORD, P> processes_;
    // The watch closes the handles it was given; the values stay in this map only to be looked up,
    // and a value Windows hands out again replaces its old entry.
    std::map<HANDLE, DWORD> opened_;
    HANDLE listed_;
    HANDLE go_;
};

// The watch running on a thread of its own, as the bridge runs it.
struct Watching {
    explicit Watching(GameProcessWatch& watch, DWORD graceMs)
        : forgotten(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          end(std::async(std::launch::async, [&watch, this, graceMs] { return watch.Run(forgotten, graceMs); })) {}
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

}  // namespace

// A process that names the ended one as its starter is the game only when it began within that
// one's life: an older process names an earlier holder of the id; one that began after the end
// was started by a later one.
TEST(GameProcessWatch, FollowsTheProcessesEachEndedOneStartedAndNoOthers) {
    FakeProcesses system;
    system.Add(100, 1, 1000);  // the game's first process
    system.Add(101, 100, 2000);  // started by it: a bootstrapper's game
    system.Add(102, 100, 500);   // older than it: its starter was an earlier process of id 100
    system.Add(103, 100, 9000);  // began after it ended
    system.Add(104, 7, 2000);    // someone else's
    GameProcessWatch watch(100, 0, system);
    ASSERT_TRUE(watch.Holds());
    Watching watching(watch, 50);

    system.End(100, 5000);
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

// A first process that has gone before it could be held leaves the processes it started since the
// start was asked for.
TEST(GameProcessWatch, AFirstProcessGoneAtOnceLeavesWhatItStarted) {
    FakeProcesses system;
    const uint64_t asked = 100000000;
    system.Add(201, 200, asked + 10);           // the real game
    system.Add(202, 200, asked - 100000000);    // 10 s before the start: an earlier holder's
    GameProcessWatch watch(200, asked, system);  // 200 is gone
    EXPECT_TRUE(watch.Holds());
    EXPECT_EQ(std::vector<DWORD>{201}, watch.RunningIds());

    FakeProcesses none;
    GameProcessWatch nothing(300, asked, none);
    EXPECT_FALSE(nothing.Holds());
}

// A message of the game that is no close message, arriving when none of its processes runs, calls
// off the close: the game lives on where the launcher does not see it. One that came while a
// process of the game ran, or while the next one was being found, does not.
TEST(GameProcessWatch, OnlyAMessageAfterTheLastEndCallsOffTheClose) {
    {
        SCOPED_TRACE("a message after the last end");
        FakeProcesses system;
        system.Add(100, 1, 1000);
        GameProcessWatch watch(100, 0, system);
        Watching watching(watch, 60000);
        system.End(100, 5000);
        EXPECT_TRUE(watch.NoteMessage(false));
        EXPECT_FALSE(watch.NoteMessage(false)) << "called off once";
        ASSERT_TRUE(watching.Ended(10000)) << "not after the grace period of a minute";
        EXPECT_EQ(GameProcessWatch::End::SpokeAfterEnd, watching.end.get());
    }
    {
        SCOPED_TRACE("the close message after the last end");
        FakeProcesses system;
        system.Add(100, 1, 1000);
        GameProcessWatch watch(100, 0, system);
        Watching watching(watch, 100);
        system.End(100, 5000);
        EXPECT_FALSE(watch.NoteMessage(true));
        ASSERT_TRUE(watching.Ended(10000));
        EXPECT_EQ(GameProcessWatch::End::LastEnded, watching.end.get());
    }
    {
        SCOPED_TRACE("a message while a process the game started runs");
        FakeProcesses system;
        system.Add(100, 1, 1000);
        system.Add(101, 100, 2000);
        GameProcessWatch watch(100, 0, system);
        Watching watching(watch, 100);
        system.End(100, 5000);
        ASSERT_TRUE(RunningBecomes(watch, {101}));
        EXPECT_FALSE(watch.NoteMessage(false));
        system.End(101, 6000);
        ASSERT_TRUE(watching.Ended(10000));
        EXPECT_EQ(GameProcessWatch::End::LastEnded, watching.end.get());
    }
    {
        SCOPED_TRACE("a message between the first end and the finding of the next process");
        FakeProcesses system;
        system.Add(100, 1, 1000);
        system.Add(101, 100, 2000);
        GameProcessWatch watch(100, 0, system);
        Watching watching(watch, 100);
        system.Hold();
        system.End(100, 5000);
        ASSERT_TRUE(system.Listed(10000));
        EXPECT_TRUE(watch.NoteMessage(false)) << "no process the watch knows runs";
        system.Go();
        ASSERT_TRUE(RunningBecomes(watch, {101}));
        system.End(101, 6000);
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
