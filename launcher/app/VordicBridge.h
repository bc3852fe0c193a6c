#pragma once
// The launcher's one connection to the running game: loads vordic.dll, starts the game with its
// launch JSON, relays the game's messages to the run controller, finds the game's window, passes
// texts to the game and stops the library at the end.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BoundedCallQueue;
class IGameEventSink;

// How many times the window search looks for the game's window, and the pause between looks.
struct WindowSearchTiming {
    int attempts = 50;
    int pauseMs = 200;
};

class VordicBridge : public std::enable_shared_from_this<VordicBridge> {
  public:
    typedef void(__cdecl* MessageCallback)(const char* text, void* user);
    typedef int(__cdecl* StartFn)(MessageCallback cb, void* user, const wchar_t* exePath, const char* params);
    typedef int(__cdecl* StopFn)();
    typedef int(__cdecl* PostEventFn)(const char* text);

    // How long the game's close message may still be on its way once its last process has ended.
    static constexpr DWORD kEndGraceMs = 3000;

    // The game core is called on a thread of its own, never on the caller's, each call with a
    // limit: a library that never answers must hold neither the window thread nor the end of the
    // run. One call past its limit and the library is not called again.
    // How long the game core's stop may take at the end of the run.
    static constexpr DWORD kCoreStopMs = 5000;
    // How long its start may take: the caller waits that long, and a start past it fails.
    static constexpr DWORD kCoreStartMs = 20000;
    // How long one postEvent may take; the caller does not wait for it.
    static constexpr DWORD kCorePostMs = 10000;

    // libraryFolder holds vordic.dll, ending with "\"; empty: the launcher's own folder.
    explicit VordicBridge(WindowSearchTiming timing = WindowSearchTiming(), std::wstring libraryFolder = std::wstring(),
                          DWORD endGraceMs = kEndGraceMs, DWORD coreStartMs = kCoreStartMs)
        : timing_(timing), libraryFolder_(std::move(libraryFolder)), endGraceMs_(endGraceMs), coreStartMs_(coreStartMs) {}
    virtual ~VordicBridge();

    void SetWindowFoundCallback(std::function<void(bool)> callback);
    // Called on a thread of the bridge when no process of the started game is left (its first one
    // and those it started, followed from each that ends to those it started and through its job)
    // and the game was not forgotten (reset, stop, another start) and did not speak within the
    // grace period after; or, when it spoke later than its last words, once nothing of it was seen
    // for a while.
    // Replacing or clearing the callback waits for a call that is running.
    void SetGameEndedCallback(std::function<void()> callback);
    // Called on a thread of the bridge when no process of the started game runs any more (true:
    // its end is near, the grace for its close message or what it left behind), and when one runs
    // again or the game is forgotten (false). Same lock as the game-ended callback.
    void SetGameGoneCallback(std::function<void(bool gone)> callback);
    // An event (the bridge owns it) that a later start sets when it waits for this launcher's end:
    // once no process of the game runs, the game counts as ended at once.
    void SetLaterStartEvent(HANDLE event);
    bool StartGame(const std::wstring& folder, const std::wstring& exeName, const std::string& params,
                   IGameEventSink* sink);
    bool Load();
    bool PostEvent(std::string text);
    std::vector<HWND> GetGameWindows();
    void SetGameWindows(const std::vector<HWND>& windows);
    void Reset();
    void Stop();
    void Unload();
    // True once a call into the game core has passed its limit: the library may still run it, on a
    // thread of the process that nothing ends but the process's own end.
    bool CallLeftRunning() const;
    // The id of the running game's earliest process that still runs (the one the game core
    // started, or one it started in turn); 0 when no game was started, after a reset, and once no
    // process of the game runs (their ids may belong to other processes by then).
    int GameProcessId() const;
    // Ends the game's running processes through the handles taken when each was found: never a
    // process that got one of their ids later. False when no game runs.
    bool TerminateGame();
    void OnGameMessage(const char* text);

  private:
    struct Game;
    static void __cdecl MessageThunk(const char* text, void* user);
    static void SearchWindow(std::weak_ptr<VordicBridge> weak);
    static void WatchGame(std::weak_ptr<VordicBridge> weak, std::shared_ptr<Game> game, DWORD graceMs);
    void TellGameGone(bool gone);

    void ForgetGameLocked();
    void NoteCoreHung();
    std::vector<DWORD> RunningGameIds() const;
    // The game's running processes, then the others the watch follows.
    std::vector<DWORD> FollowedGameIds() const;

    const WindowSearchTiming timing_;
    const std::wstring libraryFolder_;
    const DWORD endGraceMs_;
    const DWORD coreStartMs_;
    mutable std::mutex lock_;  // guards the entry points, the sink, the window list, the game and the callback
    HMODULE module_ = nullptr;
    std::shared_ptr<BoundedCallQueue> core_;  // the calls into the loaded library
    std::atomic<bool> hangLogged_{false};
    std::atomic<bool> callLeftRunning_{false};  // a stop past its limit (its queue is gone)
    StartFn start_ = nullptr;
    StopFn stop_ = nullptr;
    PostEventFn post_ = nullptr;
    std::wstring folder_;
    IGameEventSink* sink_ = nullptr;
    std::vector<HWND> windows_;
    std::atomic<bool> exit_{false};
    std::shared_ptr<Game> game_;  // the game's processes, held from the moment each was found
    std::function<void(bool)> channeConrextFun;
    std::mutex endedLock_;  // held while the game-ended or game-gone callback is replaced or runs
    std::function<void()> gameEnded_;
    std::function<void(bool)> gameGone_;
    HANDLE laterStart_ = nullptr;  // guarded by lock_
};
