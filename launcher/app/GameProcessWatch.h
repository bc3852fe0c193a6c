#pragma once
// The processes of a started game, watched until none of them is left. A game's first process is
// often not its last: a bootstrapper starts the real game and ends, a game restarts itself. When a
// watched process ends, the processes it started that still run are adopted and watched in turn.
// Each is held by its handle from the moment it is found, so that its id cannot pass to another
// process while the launcher counts it as the game. The first process also joins a job of the
// game's own, which every process it starts later joins with it: a chain through a short-lived
// in-between process (A starts B, B starts C and ends, A ends) leaves C, whose starter is gone,
// in the job. The job only marks the game: it ends no process and lets any break away.
// Not every process found this way is the game: a game leaves a crash reporter, the browser it
// opened, a voice or overlay helper behind, in its own folder or elsewhere. The game is its first
// process, every process of the game's own program file, a process that shows the game's window,
// and a process in the game's folder once it speaks for the game (a bootstrapper's real game); the
// others are followed but keep no run. Once no process of the game runs, the watch says so (a
// start that meets the launcher then waits for its end), follows the others for a while (what
// they start may be the game again: an updater that restarts it), and then the game has ended;
// the others are named as left behind.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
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
    // A job for the game's processes (null when none can be made); the watch closes it.
    virtual HANDLE NewJob() = 0;
    // Puts the held process of that id into the job; false when it cannot join.
    virtual bool Join(HANDLE job, DWORD id) = 0;
    // True when the process of that id (held by the caller) is in the job.
    virtual bool InJob(HANDLE job, DWORD id) = 0;
    // True while some process runs the program file at that path.
    virtual bool ProgramRuns(const std::wstring& path) = 0;
    // The program file of the held process; empty when unknown (a process whose program is unknown
    // counts as the game).
    virtual std::wstring Program(HANDLE wait);
    // The clock of the processes' times, in milliseconds (FILETIME / 10000).
    virtual uint64_t NowMs();
};

// Windows' processes.
GameProcessSource& SystemProcessSource();

class GameProcessWatch {
  public:
    enum class End {
        Forgotten,  // the launcher forgot the game first (its restart message, the end of the run)
        LastEnded,  // no process of the game is left, and the grace period passed in silence
        Silent,     // the game spoke after its end, and then nothing of it was seen for kSilenceMs
        LaterStart,  // no process of the game is left, and a later start waits for the launcher's end
    };
    // What a message of the game says about it.
    enum class Heard {
        Running,     // a process of the game runs
        LastWords,   // none runs, and the message came within kLastWordsMs of the last one's end
                     // (or is the close message): written before the end, delivered after it
        SignOfLife,  // none runs, and the message came later: the game lives on where the launcher
                     // does not see it, so the end waits until nothing of it is seen for kSilenceMs
        Again,       // a later message after a sign of life
    };
    // The game core hands the game's lines over on a reader thread of its own: a line the game
    // wrote as it ended can arrive after its process has gone. Under load that takes some
    // hundred milliseconds, never seconds.
    static constexpr uint64_t kLastWordsMs = 2000;
    // After a sign of life, the run ends once no message, no window of the game, no process of
    // its job and no process of its program file was seen for this long.
    static constexpr uint64_t kSilenceMs = 30000;
    // After the game's last process ended, a process in the game's folder that has not spoken for
    // the game (a bootstrapper's real game that is still loading, or a crash reporter) is followed
    // this long before the game counts as ended without it.
    static constexpr uint64_t kFolderHelpersMs = 30000;
    // At most this many processes of one game are watched at once (a wait takes 64 handles).
    static constexpr size_t kMaxProcesses = MAXIMUM_WAIT_OBJECTS - 1;

    // Holds the game's first process, whose id the game core returned from a start made at
    // startedAfter (FILETIME units). A first process that has already gone hands the watch the
    // processes it started since then.
    // programPath is the game's program file, whose folder is the game's (empty: every process
    // found is the game); windowShown tells whether a window of the game is still there (both are
    // looked for after a sign of life); showsGameWindow tells whether the process of that id shows
    // the game's window (such a process is the game wherever its program lies).
    // A first process that cannot be held, and that left no process the game, hands the watch the
    // processes of the game's program file started since startedAfter.
    GameProcessWatch(DWORD firstId, uint64_t startedAfter, GameProcessSource& source = SystemProcessSource(),
                     std::wstring programPath = std::wstring(), std::function<bool()> windowShown = nullptr,
                     std::function<bool(DWORD)> showsGameWindow = nullptr);
    ~GameProcessWatch();
    GameProcessWatch(const GameProcessWatch&) = delete;
    GameProcessWatch& operator=(const GameProcessWatch&) = delete;

    // False when not one process of the game could be held: nothing can be watched.
    bool Holds() const;
    // What the watch tells, and what cuts its wait short.
    struct Hooks {
        // On the watch's thread: no process of the game runs any more (true), or one runs again
        // (false).
        std::function<void(bool gone)> gameGone;
        // Set when a later start waits for the launcher's end: once no process of the game runs,
        // the watch ends at once (End::LaterStart).
        HANDLE laterStart = nullptr;
    };
    // On the watch's thread: waits until no process of the game is left, then up to graceMs for
    // its close message, which may still be on its way, following what the others start meanwhile
    // (kFolderHelpersMs while a process in the game's folder runs); after a sign of life, until
    // nothing of the game was seen for kSilenceMs. forgotten ends every wait.
    End Run(HANDLE forgotten, DWORD graceMs, const Hooks& hooks);
    End Run(HANDLE forgotten, DWORD graceMs) { return Run(forgotten, graceMs, Hooks()); }
    // Every message of the game passes here (closeMessage: the game's close message).
    Heard NoteMessage(bool closeMessage);
    // The ids of the game's processes that run now, the earliest found first.
    std::vector<DWORD> RunningIds() const;
    // Those ids, then the ids of the other processes followed that run now (where the game's window
    // is looked for).
    std::vector<DWORD> FollowedIds() const;
    // The processes followed that are not the game and still run, as "id (program file)" separated
    // by commas; empty when none.
    std::wstring LeftBehind() const;
    // Ends every running process of the game through the handle taken when it was found (never one
    // it left behind, such as the player's browser). False when none ran or none let itself be ended.
    bool EndAll();
    // The exit code of the process that ended last.
    DWORD LastExitCode() const;

  private:
    struct Process {
        DWORD id;
        HANDLE wait;
        HANDLE end;
        uint64_t started;
        DWORD parent = 0;
        bool game = true;
        bool inFolder = false;  // its program lies in the game's folder
        std::wstring program{};
    };
    // How the stretch after the game's last process ended came out.
    enum class AfterEnd { GameAgain, Ended, LaterStart, Forgotten, SpokeLater };
    // A process whose starter is parentId, started after startedAfter and (when endedAt is not 0)
    // not after endedAt.
    struct Starter {
        DWORD id;
        uint64_t startedAfter;
        uint64_t endedAt;
    };
    // The held process as the watch keeps it, told apart as the game or not.
    Process Found(DWORD id, const GameProcessSource::Held& held, uint64_t started, DWORD parentId);
    void AdoptProgramProcesses(std::vector<Process>& found);
    void AdoptRunning(std::vector<Process>& found, const std::function<bool(DWORD, HANDLE)>& belongs);
    // The processes followed that show the game's window become the game.
    void TakeWindowOwnersAsGame();
    bool GameRunsLocked() const;
    void Adopt(DWORD parentId, uint64_t startedAfter, uint64_t endedAt, std::vector<Process>& found);
    void AdoptStartedBy(const std::vector<Starter>& starters, std::vector<Process>& found);
    // What the followed processes that still run started.
    void AdoptStartedByFollowed(std::vector<Process>& found);
    void AdoptJobMembers(std::vector<Process>& found);
    // After the game's last process ended: follows the others until the grace (or, while a process
    // in the game's folder runs, kFolderHelpersMs) has passed, the game runs again, it speaks
    // later, a later start waits or the game is forgotten.
    AfterEnd FollowAfterEnd(HANDLE forgotten, DWORD graceMs, HANDLE laterStart);
    bool FolderHelpersRunLocked() const;
    // The processes in the game's folder that run become the game; false when none runs.
    bool PromoteFolderHelpersLocked();
    // A process in the game's folder that is not the game yet becomes it (it spoke for the game).
    static bool PromoteFolderHelper(Process& p);
    void JoinStartedSoFar(std::vector<Process>& found);
    void OnEnded(HANDLE wait);
    bool KnownLocked(DWORD id, const std::vector<Process>& found) const;
    // Takes the processes found into the watch; the game runs again when one of them is the game.
    void Take(std::vector<Process> found);
    End AfterSignOfLife(HANDLE forgotten);
    static void Close(const Process& p);

    GameProcessSource& source_;
    const std::wstring programPath_;
    const std::wstring gameFolder_;  // the folder of programPath_, with its closing separator
    const std::function<bool()> windowShown_;
    const std::function<bool(DWORD)> showsGameWindow_;
    uint64_t startedAfter_ = 0;
    HANDLE job_ = nullptr;
    HANDLE spoke_ = nullptr;  // set once the game gave a sign of life with none of its processes running
    HANDLE promoted_ = nullptr;  // set when a process in the game's folder spoke for the game after its end
    bool gameSpoke_ = false;  // a message came while a process of the game ran
    // A message came after the game's end that a process in its folder may have written, before
    // the watch had found one: the next such process found is the game.
    bool unclaimedSpeech_ = false;
    uint64_t endSeenAt_ = 0;  // when the game's last known process ended (0 while one runs)
    uint64_t lastSeenAt_ = 0;  // when the game last gave a sign of life after its end
    mutable std::mutex lock_;
    std::vector<Process> processes_;
    bool full_ = false;  // some process could not be adopted for want of room
    DWORD lastExitCode_ = 0;
};
