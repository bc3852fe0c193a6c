#include "VordicBridge.h"

#include <cstring>
#include <exception>
#include <thread>

#include "GameMessageQueue.h"
#include "GameProcessWatch.h"
#include "IGameEventSink.h"
#include "foundation/bounded_call_queue.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/json_parse.h"
#include "foundation/module_by_path.h"
#include "foundation/string_util.h"
#include "foundation/window_helpers.h"

namespace {
std::atomic<int> g_firstStartNotices{0};

// What the system's error number of a failed library load most often means for the game core.
const wchar_t* LoadErrorHint(DWORD error) {
    switch (error) {
        case ERROR_BAD_EXE_FORMAT:
            return L" (not a library of this program's kind: a 64-bit file for the 32-bit launcher, or no library)";
        case ERROR_MOD_NOT_FOUND:
            return L" (a library it needs is missing)";
        default:
            return L"";
    }
}

uint64_t Now() {
    FILETIME t{};
    GetSystemTimeAsFileTime(&t);
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The game's close message (409)? A text past a game message's size is none (it is refused unread).
bool IsCloseMessage(const std::string& text) {
    Json::Value root;
    if (text.size() > GameMessageQueue::kMaxMessageBytes || !ParseJsonValue(text, &root) || !root.isObject())
        return false;
    const Json::Value& cmd = root["cmd"];
    return (cmd.type() == Json::intValue || cmd.type() == Json::uintValue) && cmd.isInt() && cmd.asInt() == 409;
}

}  // namespace

// The started game: its processes, watched until none is left, and the event that ends the watch
// once the bridge forgets the game.
struct VordicBridge::Game {
    std::unique_ptr<GameProcessWatch> watch;
    HANDLE forgotten = nullptr;
    HANDLE laterStart = nullptr;  // the watch's own handle to the bridge's event
    ~Game() {
        if (forgotten) CloseHandle(forgotten);
        if (laterStart) CloseHandle(laterStart);
    }
};

VordicBridge::~VordicBridge() {
    std::lock_guard<std::mutex> hold(lock_);
    ForgetGameLocked();
    if (laterStart_) CloseHandle(laterStart_);
}

void VordicBridge::SetWindowFoundCallback(std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> hold(lock_);
    channeConrextFun = std::move(callback);
}

void VordicBridge::SetGameEndedCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> hold(endedLock_);
    gameEnded_ = std::move(callback);
}

void VordicBridge::SetGameGoneCallback(std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> hold(endedLock_);
    gameGone_ = std::move(callback);
}

void VordicBridge::SetLaterStartEvent(HANDLE event) {
    std::lock_guard<std::mutex> hold(lock_);
    if (laterStart_) CloseHandle(laterStart_);
    laterStart_ = event;
}

void VordicBridge::TellGameGone(bool gone) {
    std::lock_guard<std::mutex> hold(endedLock_);
    if (gameGone_) gameGone_(gone);
}

bool VordicBridge::Load() {
    std::lock_guard<std::mutex> hold(lock_);
    if (module_) return true;
    std::wstring path = (libraryFolder_.empty() ? GetExeDirectory() : libraryFolder_) + L"vordic.dll";
    // Each way the game core fails has its own line: the start only ends in a notice, and the
    // operator could not tell a missing file from a 64-bit one or a library of another contract.
    if (!FileExists(path)) {
        WriteLog(L"[vordic] the game core %ls is missing.", path.c_str());
        return false;
    }
    module_ = LoadModuleByFullPath(path);
    if (!module_) {
        const DWORD error = GetLastError();
        WriteLog(L"[vordic] the game core %ls could not be loaded: error %lu%ls.", path.c_str(),
                 static_cast<unsigned long>(error), LoadErrorHint(error));
        return false;
    }
    start_ = reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(module_, "start")));
    stop_ = reinterpret_cast<StopFn>(reinterpret_cast<void*>(GetProcAddress(module_, "stop")));
    post_ = reinterpret_cast<PostEventFn>(reinterpret_cast<void*>(GetProcAddress(module_, "postEvent")));
    if (!start_ || !stop_ || !post_) {
        std::wstring missing;
        const struct {
            bool found;
            const wchar_t* name;
        } exports[] = {{start_ != nullptr, L"start"}, {stop_ != nullptr, L"stop"}, {post_ != nullptr, L"postEvent"}};
        for (const auto& e : exports)
            if (!e.found) missing += (missing.empty() ? L"" : L", ") + std::wstring(e.name);
        WriteLog(L"[vordic] the game core %ls lacks the export %ls: not used.", path.c_str(), missing.c_str());
        start_ = nullptr;
        stop_ = nullptr;
        post_ = nullptr;
        FreeLibrary(module_);
        module_ = nullptr;
        return false;
    }
    core_ = std::make_shared<BoundedCallQueue>();
    hangLogged_ = false;
    return true;
}

bool VordicBridge::StartGame(const std::wstring& folder, const std::wstring& exeName,
                             const std::string& params, IGameEventSink* sink) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        sink_ = sink;
        folder_ = folder;
    }
    if (!Load()) return false;
    std::wstring exe = folder + exeName;
    if (!FileExists(exe)) {
        WriteLog(L"[vordic] game exe file not exist: %ls", exe.c_str());
        return false;
    }
    if (g_firstStartNotices.load() < 1) {
        std::function<void(bool)> cb;
        {
            std::lock_guard<std::mutex> hold(lock_);
            cb = channeConrextFun;
        }
        if (cb) cb(false);
        ++g_firstStartNotices;
        WriteLog(L"%ls", L"[vordic] channeConrextFun state false");
    }
    StartFn start;
    std::shared_ptr<BoundedCallQueue> core;
    {
        std::lock_guard<std::mutex> hold(lock_);
        start = start_;
        core = core_;
    }
    if (!start || !core) return false;
    const uint64_t asked = Now();
    // The call may outlive this function: it gets its own copies.
    auto result = std::make_shared<std::atomic<int>>(0);
    auto exePath = std::make_shared<std::wstring>(exe);
    auto text = std::make_shared<std::string>(params);
    const BoundedCallQueue::Outcome outcome = core->Call(
        [start, result, exePath, text, this] {
            *result = start(&VordicBridge::MessageThunk, this, exePath->c_str(), text->c_str());
        },
        coreStartMs_);
    if (outcome == BoundedCallQueue::Outcome::Late) {
        WriteLog(L"[vordic] the game core's start did not return within %lu ms (asked to start %ls): the start ends.",
                 coreStartMs_, exe.c_str());
        hangLogged_ = true;
        return false;
    }
    if (outcome == BoundedCallQueue::Outcome::NotCalled) {
        WriteLog(L"[vordic] the game core did not return from an earlier call: it was not asked to start %ls.",
                 exe.c_str());
        return false;
    }
    const int pid = result->load();
    if (pid == 0) {
        WriteLog(L"[vordic] the game core returned no process for %ls: the program did not start (damaged, or "
                 L"blocked by a security program or the system).",
                 exe.c_str());
        return false;
    }
    // Held at once: a process id is a number Windows hands out again once the game has ended,
    // and a later kill by that number would end whatever process got it. The processes the game
    // starts are held the same way once the watch finds them.
    std::weak_ptr<VordicBridge> weak = shared_from_this();
    auto windowShown = [weak] {
        auto self = weak.lock();
        if (!self) return false;
        for (HWND window : self->GetGameWindows())
            if (IsWindow(window)) return true;
        return false;
    };
    // A process that shows the game's window is the game, wherever its program lies.
    auto showsGameWindow = [weak](DWORD id) {
        auto self = weak.lock();
        if (!self) return false;
        for (HWND window : self->GetGameWindows()) {
            DWORD owner = 0;
            if (IsWindow(window) && GetWindowThreadProcessId(window, &owner) && owner == id) return true;
        }
        return false;
    };
    auto game = std::make_shared<Game>();
    game->watch = std::make_unique<GameProcessWatch>(static_cast<DWORD>(pid), asked, SystemProcessSource(), exe,
                                                     windowShown, showsGameWindow);
    game->forgotten = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        std::lock_guard<std::mutex> hold(lock_);
        ForgetGameLocked();
        if (laterStart_)
            DuplicateHandle(GetCurrentProcess(), laterStart_, GetCurrentProcess(), &game->laterStart, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
    }
    // A game that can be held neither by its id nor by its program file would leave the launcher
    // hidden with nothing that ends its run: the start has failed.
    if (!game->watch->Holds()) {
        WriteLog(L"[vordic] the game core returned the process %d, which cannot be held or has already ended, and "
                 L"no process of %ls started since the start runs: the game did not start.",
                 pid, exe.c_str());
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        game_ = game;
    }
    TellGameGone(false);
    exit_.exchange(false);
    WriteLog(L"[vordic]start find game wnd:%d", pid);
    // A game that crashes or is killed sends no close message; its end must still end the run, or
    // the hidden launcher keeps the instance lock and refuses every later start.
    if (game->forgotten)
        std::thread(&VordicBridge::WatchGame, std::weak_ptr<VordicBridge>(shared_from_this()), game, endGraceMs_)
            .detach();
    // The search holds the bridge weakly: a bridge that is gone ends the search.
    std::thread(&VordicBridge::SearchWindow, std::weak_ptr<VordicBridge>(shared_from_this())).detach();
    return true;
}

void __cdecl VordicBridge::MessageThunk(const char* text, void* user) {
    if (!user || !text) return;
    try {
        static_cast<VordicBridge*>(user)->OnGameMessage(text);
    } catch (...) {
        // Nothing may escape into the game-core library's thread.
    }
}

void VordicBridge::OnGameMessage(const char* text) {
    IGameEventSink* sink;
    {
        std::lock_guard<std::mutex> hold(lock_);
        sink = sink_;
    }
    if (!text) return;
    // Read no further than one byte past the largest message taken: a message of 4 MiB is known
    // too large from its first 16 KiB, and is neither copied whole nor parsed on this thread.
    std::string message(text, strnlen(text, GameMessageQueue::kMaxMessageBytes + 1));
    const bool close = IsCloseMessage(message);
    if (sink) sink->PostGameMessage(std::move(message));
    std::shared_ptr<Game> game;
    {
        std::lock_guard<std::mutex> hold(lock_);
        game = game_;
    }
    // A line the game wrote as it ended may come after its last process; the watch sorts it.
    if (game) game->watch->NoteMessage(close);
}

void VordicBridge::SearchWindow(std::weak_ptr<VordicBridge> weak) {
    try {
        WindowSearchTiming timing;
        {
            auto self = weak.lock();
            if (!self || self->exit_.load()) return;
            timing = self->timing_;
        }
        const int attempts = timing.attempts;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            auto self = weak.lock();
            if (!self) return;
            // The game's window may belong to a process the game started (a bootstrapper's game),
            // also one whose program lies outside the game's folder.
            std::vector<HWND> found;
            const std::vector<DWORD> ids = self->FollowedGameIds();
            for (DWORD id : ids) {
                found = FindProcessWindows(id, &self->exit_, L"", L"");
                if (!found.empty()) break;
            }
            IGameEventSink* sink;
            std::function<void(bool)> cb;
            {
                std::lock_guard<std::mutex> hold(self->lock_);
                sink = self->sink_;
                cb = self->channeConrextFun;
            }
            if (!found.empty() && IsWindow(found.front())) {
                {
                    std::lock_guard<std::mutex> hold(self->lock_);
                    self->windows_ = found;
                }
                if (cb) cb(true);
                WriteLog(L"%ls", L"[vordic] channeConrextFun state true");
                if (sink) sink->NotifyChannel(true);
                WriteLog(L"%ls", L"[vordic] game start success.");
                return;
            }
            if (self->exit_.load()) {
                if (sink) sink->NotifyChannel(false);
                WriteLog(L"%ls", L"[vordic] exit_.load()");
                return;
            }
            if (attempt == attempts) {
                if (sink) sink->NotifyChannel(false);
                WriteLog(L"%ls", L"[vordic] find game wnd failed.");
                return;
            }
            self.reset();
            Sleep(static_cast<DWORD>(timing.pauseMs));
            self = weak.lock();
            if (!self || self->exit_.load()) return;
        }
    } catch (...) {
    }
}

void VordicBridge::WatchGame(std::weak_ptr<VordicBridge> weak, std::shared_ptr<Game> game, DWORD graceMs) {
    try {
        // Told only while this game is the bridge's: a forgotten one's watch may still be on its way out.
        GameProcessWatch::Hooks hooks;
        hooks.laterStart = game->laterStart;
        hooks.gameGone = [weak, game](bool gone) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard<std::mutex> hold(self->lock_);
                if (self->game_ != game) return;
            }
            self->TellGameGone(gone);
        };
        // Ends when the bridge forgets the game (reset, stop, another start, its end).
        const GameProcessWatch::End end = game->watch->Run(game->forgotten, graceMs, hooks);
        if (end == GameProcessWatch::End::Forgotten) return;
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard<std::mutex> hold(self->lock_);
            if (self->game_ != game) return;
        }
        if (end == GameProcessWatch::End::Silent)
            WriteLog(L"[vordic] nothing of the game was seen for %llu s after it spoke past its end (no message, no "
                     L"window, no process of its job or of its program): it has ended.",
                     static_cast<unsigned long long>(GameProcessWatch::kSilenceMs / 1000));
        else if (end == GameProcessWatch::End::LaterStart)
            WriteLog(L"[vordic] the game's process has ended (exit code %lu) and a later start waits for this "
                     L"launcher's end: the run ends now.",
                     game->watch->LastExitCode());
        else
            WriteLog(L"[vordic] the game's process has ended (exit code %lu); no process of the game is left.",
                     game->watch->LastExitCode());
        const std::wstring left = game->watch->LeftBehind();
        if (!left.empty())
            WriteLog(L"[vordic] the game left processes that are not the game running; the run does not wait for "
                     L"them: %ls.",
                     left.c_str());
        std::lock_guard<std::mutex> hold(self->endedLock_);
        if (self->gameEnded_) self->gameEnded_();
    } catch (const std::exception& e) {
        WriteLog(L"[vordic] watch of the game failed: %ls", Utf8ToWide(e.what()).c_str());
    } catch (...) {
        WriteLog(L"%ls", L"[vordic] watch of the game failed");
    }
}

bool VordicBridge::PostEvent(std::string text) {
    PostEventFn post;
    std::shared_ptr<BoundedCallQueue> core;
    {
        std::lock_guard<std::mutex> hold(lock_);
        post = post_;
        core = core_;
    }
    if (!post || !core) return false;
    // The text is handed over at once: a game core that takes its time holds no sender.
    auto copy = std::make_shared<std::string>(std::move(text));
    if (core->IsHung() || !core->Post([post, copy] { post(copy->c_str()); }, kCorePostMs)) {
        NoteCoreHung();
        return false;
    }
    return true;
}

void VordicBridge::NoteCoreHung() {
    if (hangLogged_.exchange(true)) return;
    WriteLog(L"%ls", L"[vordic] a call into the game core did not return within its limit: the game core is not "
                     L"called any more.");
}

std::vector<HWND> VordicBridge::GetGameWindows() {
    std::lock_guard<std::mutex> hold(lock_);
    return windows_;
}

void VordicBridge::SetGameWindows(const std::vector<HWND>& windows) {
    std::lock_guard<std::mutex> hold(lock_);
    windows_ = windows;
}

std::vector<DWORD> VordicBridge::FollowedGameIds() const {
    std::shared_ptr<Game> game;
    {
        std::lock_guard<std::mutex> hold(lock_);
        game = game_;
    }
    return game ? game->watch->FollowedIds() : std::vector<DWORD>();
}

std::vector<DWORD> VordicBridge::RunningGameIds() const {
    std::shared_ptr<Game> game;
    {
        std::lock_guard<std::mutex> hold(lock_);
        game = game_;
    }
    return game ? game->watch->RunningIds() : std::vector<DWORD>();
}

int VordicBridge::GameProcessId() const {
    // A game we could not hold, or one none of whose processes runs, is no game.
    const std::vector<DWORD> ids = RunningGameIds();
    return ids.empty() ? 0 : static_cast<int>(ids.front());
}

bool VordicBridge::TerminateGame() {
    std::shared_ptr<Game> game;
    {
        std::lock_guard<std::mutex> hold(lock_);
        game = game_;
    }
    return game && game->watch->EndAll();
}

void VordicBridge::ForgetGameLocked() {
    if (game_) SetEvent(game_->forgotten);
    game_.reset();
}

void VordicBridge::Reset() {
    exit_ = true;
    bool hadGame = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        windows_.clear();
        hadGame = game_ != nullptr;
        ForgetGameLocked();
    }
    // A game forgotten (it restarts through the launcher, or the run ends) has not gone.
    if (hadGame) TellGameGone(false);
}

// The stop runs at the end of the run: one that never returns must not keep the hidden launcher,
// and with it the instance lock, for ever. The caller waits for it within its limit, serving the
// messages sent to its windows meanwhile (a library may talk to the windows it made at the start).
void VordicBridge::Stop() {
    Reset();
    StopFn stop;
    std::shared_ptr<BoundedCallQueue> core;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop = stop_;
        core = core_;
    }
    if (stop && core) {
        const BoundedCallQueue::Outcome outcome = core->Call([stop] { stop(); }, kCoreStopMs);
        if (outcome != BoundedCallQueue::Outcome::Returned) {
            // Its code may still run: the library stays loaded, and the launcher goes on to its end.
            if (outcome == BoundedCallQueue::Outcome::Late)
                WriteLog(L"[vordic] the game core's stop did not return within %lu ms; it is left loaded.", kCoreStopMs);
            else
                NoteCoreHung();
            std::lock_guard<std::mutex> hold(lock_);
            callLeftRunning_ = true;
            start_ = nullptr;
            stop_ = nullptr;
            post_ = nullptr;
            module_ = nullptr;
            core_.reset();
            return;
        }
    }
    Unload();
}

bool VordicBridge::CallLeftRunning() const {
    std::lock_guard<std::mutex> hold(lock_);
    return callLeftRunning_.load() || (core_ && core_->IsHung());
}

void VordicBridge::Unload() {
    std::lock_guard<std::mutex> hold(lock_);
    // A library with a call still running in it is never freed under that call.
    const bool hung = core_ && core_->IsHung();
    core_.reset();
    start_ = nullptr;
    stop_ = nullptr;
    post_ = nullptr;
    if (module_ && !hung) FreeLibrary(module_);
    module_ = nullptr;
}
