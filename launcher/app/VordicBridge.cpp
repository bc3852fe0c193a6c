#include "VordicBridge.h"

#include <exception>
#include <thread>

#include "IGameEventSink.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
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

}  // namespace

// The started game: its process, held for waiting and asking (a game that runs elevated grants no
// more to the launcher), the right to end it when the game grants that too, and the event that
// ends the watch over it once the bridge forgets the game.
struct VordicBridge::Game {
    HANDLE process = nullptr;
    HANDLE terminate = nullptr;
    HANDLE forgotten = nullptr;
    ~Game() {
        if (process) CloseHandle(process);
        if (terminate) CloseHandle(terminate);
        if (forgotten) CloseHandle(forgotten);
    }
};

VordicBridge::~VordicBridge() {
    std::lock_guard<std::mutex> hold(lock_);
    ForgetGameLocked();
}

void VordicBridge::SetWindowFoundCallback(std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> hold(lock_);
    channeConrextFun = std::move(callback);
}

void VordicBridge::SetGameEndedCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> hold(endedLock_);
    gameEnded_ = std::move(callback);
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
    {
        std::lock_guard<std::mutex> hold(lock_);
        start = start_;
    }
    if (!start) return false;
    int pid = start(&VordicBridge::MessageThunk, this, exe.c_str(), params.c_str());
    if (pid == 0) return false;
    // Held at once: a process id is a number Windows hands out again once the game has ended,
    // and a later kill by that number would end whatever process got it. A game that runs elevated
    // refuses the right to end it, but not the right to wait for it: the two are asked apart.
    auto game = std::make_shared<Game>();
    game->process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    game->terminate = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    game->forgotten = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!game->process) WriteLog(L"[vordic] the game's process %d cannot be held (%lu).", pid, GetLastError());
    {
        std::lock_guard<std::mutex> hold(lock_);
        ForgetGameLocked();
        if (game->process) game_ = game;
        pid_ = pid;
    }
    exit_.exchange(false);
    WriteLog(L"[vordic]start find game wnd:%d", pid);
    // A game that crashes or is killed sends no close message; its end must still end the run, or
    // the hidden launcher keeps the instance lock and refuses every later start.
    if (game->process && game->forgotten)
        std::thread(&VordicBridge::WatchGame, std::weak_ptr<VordicBridge>(shared_from_this()), game, endGraceMs_)
            .detach();
    // The search holds the bridge weakly: a bridge that is gone ends the search.
    std::thread(&VordicBridge::SearchWindow, std::weak_ptr<VordicBridge>(shared_from_this()), pid).detach();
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
    if (sink && text) sink->PostGameMessage(std::string(text));
}

void VordicBridge::SearchWindow(std::weak_ptr<VordicBridge> weak, int pid) {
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
            const std::vector<HWND> found = FindProcessWindows(static_cast<DWORD>(pid), &self->exit_, L"", L"");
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
        // Both waits end when the bridge forgets the game (reset, stop, another start, its end).
        const HANDLE either[2] = {game->forgotten, game->process};
        if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
        // The close message may still be on its way to the window's thread.
        if (WaitForSingleObject(game->forgotten, graceMs) != WAIT_TIMEOUT) return;
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard<std::mutex> hold(self->lock_);
            if (self->game_ != game) return;
        }
        DWORD code = 0;
        GetExitCodeProcess(game->process, &code);
        WriteLog(L"[vordic] the game's process has ended (exit code %lu).", code);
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
    {
        std::lock_guard<std::mutex> hold(lock_);
        post = post_;
    }
    if (!post) return false;
    post(text.c_str());
    return true;
}

std::vector<HWND> VordicBridge::GetGameWindows() {
    std::lock_guard<std::mutex> hold(lock_);
    return windows_;
}

void VordicBridge::SetGameWindows(const std::vector<HWND>& windows) {
    std::lock_guard<std::mutex> hold(lock_);
    windows_ = windows;
}

int VordicBridge::GameProcessId() const {
    std::lock_guard<std::mutex> hold(lock_);
    // A game we could not hold, or one that has ended, is no game.
    if (!game_ || WaitForSingleObject(game_->process, 0) != WAIT_TIMEOUT) return 0;
    return pid_;
}

bool VordicBridge::TerminateGame() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!game_ || WaitForSingleObject(game_->process, 0) != WAIT_TIMEOUT) return false;
    if (!game_->terminate) {
        WriteLog(L"%ls", L"[vordic] the game does not let the launcher end it.");
        return false;
    }
    return TerminateProcess(game_->terminate, 0) != FALSE;
}

void VordicBridge::ForgetGameLocked() {
    if (game_) SetEvent(game_->forgotten);
    game_.reset();
    pid_ = 0;
}

void VordicBridge::Reset() {
    exit_ = true;
    std::lock_guard<std::mutex> hold(lock_);
    windows_.clear();
    ForgetGameLocked();
}

void VordicBridge::Stop() {
    Reset();
    StopFn stop;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop = stop_;
    }
    if (stop) stop();
    Unload();
}

void VordicBridge::Unload() {
    std::lock_guard<std::mutex> hold(lock_);
    start_ = nullptr;
    stop_ = nullptr;
    post_ = nullptr;
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
}
