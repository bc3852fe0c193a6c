#include "VordicBridge.h"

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

}  // namespace

VordicBridge::~VordicBridge() {
    if (game_) CloseHandle(game_);
}

void VordicBridge::SetWindowFoundCallback(std::function<void(bool)> callback) {
    std::lock_guard<std::mutex> hold(lock_);
    channeConrextFun = std::move(callback);
}

bool VordicBridge::Load() {
    std::lock_guard<std::mutex> hold(lock_);
    if (module_) return true;
    std::wstring path = (libraryFolder_.empty() ? GetExeDirectory() : libraryFolder_) + L"vordic.dll";
    if (FileExists(path)) module_ = LoadModuleByFullPath(path);
    if (!module_) return false;
    start_ = reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(module_, "start")));
    stop_ = reinterpret_cast<StopFn>(reinterpret_cast<void*>(GetProcAddress(module_, "stop")));
    post_ = reinterpret_cast<PostEventFn>(reinterpret_cast<void*>(GetProcAddress(module_, "postEvent")));
    if (!start_ || !stop_ || !post_) {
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
    {
        // Held at once: a process id is a number Windows hands out again once the game has ended,
        // and a later kill by that number would end whatever process got it.
        HANDLE game = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                  static_cast<DWORD>(pid));
        std::lock_guard<std::mutex> hold(lock_);
        ForgetGameLocked();
        game_ = game;
        pid_ = pid;
    }
    exit_.exchange(false);
    WriteLog(L"[vordic]start find game wnd:%d", pid);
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
    if (!game_ || WaitForSingleObject(game_, 0) != WAIT_TIMEOUT) return 0;
    return pid_;
}

bool VordicBridge::TerminateGame() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!game_ || WaitForSingleObject(game_, 0) != WAIT_TIMEOUT) return false;
    return TerminateProcess(game_, 0) != FALSE;
}

void VordicBridge::ForgetGameLocked() {
    if (game_) CloseHandle(game_);
    game_ = nullptr;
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
