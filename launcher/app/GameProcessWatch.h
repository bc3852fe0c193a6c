#pragma once
// The processes of a started game, watched until none of them is left. A game's first process is
// often not its last: a bootstrapper starts the real game and ends, a game restarts itself. When a
// watched process ends, the processes it started that still run are adopted and watched in turn.
// Each is held by its handle from the moment it is found, so that its id cannot pass to another
// process while the launcher counts it as the game.
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <vector>

// The system's processes as the watch sees them; tests hand in processes of their own.
class GameProcessSource {
  public:
    struct Entry {
        DWORD id;
        DWORD parentId;
    };
    // A process held by its handles: one to wait for it and ask about it, one to end it (null
    // when the process refuses that right, as a game that runs elevated does). The watch closes both.
    struct Held {
        HANDLE wait = nullptr;
        HANDLE end = nullptr;
    };
    virtual ~GameProcessSource() = default;
    // The processes that run now.
    virtual std::vector<Entry> List() = 0;
    // The process of that id held, or a null wait handle when it cannot be held.
    virtual Held Open(DWORD id) = 0;
    // When the held process started and ended (FILETIME units; ended 0 while it runs); false when
    // unknown.
    virtual bool Times(HANDLE wait, uint64_t* started, uint64_t* ended) = 0;
};

// Windows' processes.
GameProcessSource& SystemProcessSource();

class GameProcessWatch {
  public:
    enum class End {
        Forgotten,      // the launcher forgot the game first (its restart message, the end of the run)
        LastEnded,      // no process of the game is left, and the grace period passed in silence
        SpokeAfterEnd,  // the game spoke when none of its processes the launcher knows ran
    };
    // At most this many processes of one game are watched at once (a wait takes 64 handles).
    static constexpr size_t kMaxProcesses = MAXIMUM_WAIT_OBJECTS - 1;

    // Holds the game's first process, whose id the game core returned from a start made at
    // startedAfter (FILETIME units). A first process that has already gone hands the watch the
    // processes it started since then.
    GameProcessWatch(DWORD firstId, uint64_t startedAfter, GameProcessSource& source = SystemProcessSource());
    ~GameProcessWatch();
    GameProcessWatch(const GameProcessWatch&) = delete;
    GameProcessWatch& operator=(const GameProcessWatch&) = delete;

    // False when not one process of the game could be held: nothing can be watched.
    bool Holds() const;
    // On the watch's thread: waits until no process of the game is left, then up to graceMs for
    // its close message, which may still be on its way. forgotten ends either wait.
    End Run(HANDLE forgotten, DWORD graceMs);
    // Every message of the game passes here. One that is not the close message, arriving when no
    // process of the game runs, shows that the game lives on where the launcher does not see it:
    // the pending close is called off. True for the message that called it off.
    bool NoteMessage(bool closeMessage);
    // The ids of the game's processes that run now, the earliest found first.
    std::vector<DWORD> RunningIds() const;
    // Ends every running process of the game through the handle taken when it was found. False
    // when none ran or none let itself be ended.
    bool EndAll();
    // The exit code of the process that ended last.
    DWORD LastExitCode() const;

  private:
    struct Process {
        DWORD id;
        HANDLE wait;
        HANDLE end;
        uint64_t started;
    };
    void Adopt(DWORD parentId, uint64_t startedAfter, uint64_t endedAt, std::vector<Process>& found);
    void OnEnded(HANDLE wait);
    static void Close(const Process& p);

    GameProcessSource& source_;
    HANDLE spoke_ = nullptr;  // set while the game has spoken with none of its processes running
    mutable std::mutex lock_;
    std::vector<Process> processes_;
    bool full_ = false;  // some process could not be adopted for want of room
    DWORD lastExitCode_ = 0;
};
