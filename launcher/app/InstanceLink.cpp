#include "InstanceLink.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/json_parse.h"
#include "foundation/os_version.h"
#include "foundation/string_util.h"

namespace {
constexpr DWORD kParamMappingSize = 10240;
// Where the listening launcher leaves its process id in the parameter mapping, past the block: the
// refused start names to whom it handed its command line.
constexpr DWORD kListenerIdOffset = 4096;
// How long a refused start watches for the running launcher's listener to take its block.
constexpr DWORD kTakenWaitMs = 2000;
}

InstanceLink::InstanceLink(const std::wstring& name) : name_(name) {}

InstanceLink::~InstanceLink() { Stop(5000); }

std::wstring InstanceLink::ObjectName(const wchar_t* part) const {
    return FormatInstanceObjectName(part, sguid_, name_);
}

int InstanceLink::CheckInstance() {
    std::string text = ReadFileHead(GetExeDirectory() + L"res\\data\\event", 511);
    text = text.substr(0, text.find('\0'));
    int appnum = 0, appmax = 0;
    if (!text.empty()) {
        sguid_ = Utf8ToWide(text);
        Json::Value root;
        std::string reason;
        if (!ParseJsonValue(text, &root, &reason)) {
            // The log opens later: the reason waits for it (PolicyFileError).
            policyFileError_ = reason;
        } else if (root.isObject()) {
            if (root["sguid"].isString()) sguid_ = Utf8ToWide(root["sguid"].asString());
            if (root["appnum"].isInt()) appnum = root["appnum"].asInt();
            if (root["appmax"].isInt()) appmax = root["appmax"].asInt();
        }
    }
    int limit = 0;
    if (appnum >= 1 && appnum <= 5) limit = appnum;
    if (appmax > 0) limit = 100;
    limit_ = limit;
    if (limit > 0 && !TakePlace(limit)) return limitReached_ ? -1 : -2;
    std::wstring mutexName = ObjectName((name_ + L"corvex_only_mut").c_str());
    mutex_ = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) return 0;
    if (limit > 0) {
        secondary_ = true;
        return 0;
    }
    // A launcher whose exit has begun, or whose game has gone, gives the lock back within the
    // exit's bounds: a start that meets it waits and then runs as the first, instead of handing
    // its click to a launcher that ends.
    if (RunningLauncherEnds() && WaitForEndingLauncher(mutexName)) return 0;
    if (mutex_) CloseHandle(mutex_);
    mutex_ = nullptr;
    return -1;
}

bool InstanceLink::WaitForEndingLauncher(const std::wstring& mutexName) {
    // The ending launcher ends at once when it learns that a start waits: it may otherwise wait out
    // its game's last words, or follow what its game left behind, for some seconds.
    if (HANDLE ev = OpenEventW(EVENT_MODIFY_STATE, FALSE, ObjectName(L"CORVEXLaterStartEvName").c_str())) {
        SetEvent(ev);
        CloseHandle(ev);
    }
    const DWORD began = GetTickCount();
    bool marked = true;
    while (GetTickCount() - began < kEndingWaitMs) {
        // The lock exists as long as any process holds a handle to it, this one included.
        if (mutex_) CloseHandle(mutex_);
        Sleep(50);
        mutex_ = CreateMutexW(nullptr, FALSE, mutexName.c_str());
        const DWORD err = GetLastError();
        if (mutex_ && err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) {
            waitedForEnding_ = GetTickCount() - began;
            if (waitedForEnding_ == 0) waitedForEnding_ = 1;
            return true;
        }
        // The launcher gives its lock back before its mark: a mark gone while the lock was still
        // held (asked once more after the mark went) says that its game runs again.
        if (!marked) return false;
        marked = RunningLauncherEnds();
    }
    return false;
}

bool InstanceLink::TakePlace(int limit) {
    // One named mutex per place: the owner holds it, and an owner that ends in any way (the guard,
    // a crash, a kill) abandons it, so the next start finds the place free. A shared counter that
    // only the exit decremented kept the place of every launcher that did not reach its exit.
    bool made = false;
    for (int place = 1; place <= limit; ++place) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, ObjectName((L"CORVEXAppPlace" + std::to_wstring(place)).c_str()).c_str());
        if (!mutex) {
            placeError_ = GetLastError();
            continue;
        }
        made = true;
        const DWORD r = WaitForSingleObject(mutex, 0);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
            place_ = mutex;
            return true;
        }
        CloseHandle(mutex);
    }
    limitReached_ = made;
    return false;
}

void InstanceLink::ShowLimitNotice() {
    MessageBoxW(nullptr, L"\u5df2\u7ecf\u8fbe\u5230\u6e38\u620f\u591a\u5f00\u7684\u4e2a\u6570\u9650\u5236\uff01",
                L"\u63d0\u793a", MB_OK | MB_ICONWARNING);
}

bool InstanceLink::RunningLauncherEnds() const {
    HANDLE ev = OpenEventW(SYNCHRONIZE, FALSE, ObjectName(L"CORVEXEndingEvName").c_str());
    if (!ev) return false;
    CloseHandle(ev);
    return true;
}

void InstanceLink::BeginEnding() {
    window_ = nullptr;
    activateMsg_ = 0;
    paramMsg_ = 0;
    std::lock_guard<std::mutex> hold(markLock_);
    ending_ = true;
    MarkEndingLocked();
}

void InstanceLink::MarkEndingLocked() {
    if (endingEvent_ || stopped_ || !mutex_ || secondary_) return;
    // Set by a start for an earlier end that did not come (the game ran again): only a start that
    // meets this mark counts.
    if (laterStart_) ResetEvent(laterStart_);
    endingEvent_ = CreateEventW(nullptr, TRUE, TRUE, ObjectName(L"CORVEXEndingEvName").c_str());
}

void InstanceLink::NoteGameGone(bool gone) {
    std::lock_guard<std::mutex> hold(markLock_);
    if (ending_ || stopped_) return;
    if (gone) {
        MarkEndingLocked();
    } else if (endingEvent_) {
        CloseHandle(endingEvent_);
        endingEvent_ = nullptr;
    }
}

HANDLE InstanceLink::LaterStartEvent() {
    std::lock_guard<std::mutex> hold(markLock_);
    if (stopped_ || !mutex_ || secondary_) return nullptr;
    if (!laterStart_)
        laterStart_ = CreateEventW(nullptr, FALSE, FALSE, ObjectName(L"CORVEXLaterStartEvName").c_str());
    HANDLE copy = nullptr;
    if (laterStart_)
        DuplicateHandle(GetCurrentProcess(), laterStart_, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

int InstanceLink::ActivateRunningInstance() {
    HANDLE ev = OpenEventW(EVENT_ALL_ACCESS, FALSE, ObjectName(L"CORVEXActEvName").c_str());
    if (ev) {
        SetEvent(ev);
        CloseHandle(ev);
    }
    SendCommandLine();
    return 0;
}

int32_t InstanceLink::FillBlockText(const std::wstring& commandLine, InstanceParamBlock& block) {
    std::memset(block.text, 0, sizeof(block.text));
    std::string utf8 = WideToUtf8(commandLine);
    size_t n = utf8.size();
    if (n > 2047) {
        n = 2047;
        // Never cut inside a character: step back over continuation bytes to a lead byte.
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(block.text, utf8.data(), n);
    block.text[n] = '\0';
    return static_cast<int32_t>(n + 1);
}

bool InstanceLink::SendCommandLine() {
    handOverError_.clear();
    handOverReport_.clear();
    const bool sent = WriteCommandLine();
    if (!sent)
        handOverReport_ = L"this start handed it nothing and ends with exit code 149: " + handOverError_;
    return sent;
}

bool InstanceLink::WriteCommandLine() {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, ObjectName(L"CORVEXaMapFileApp").c_str());
    if (!mapping) {
        handOverError_ = L"the running launcher takes no command line yet (no window of its own registered, error " +
                         std::to_wstring(GetLastError()) + L")";
        return false;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        handOverError_ = L"the parameter block cannot be mapped (error " + std::to_wstring(GetLastError()) + L")";
        CloseHandle(mapping);
        return false;
    }
    HANDLE mtx = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, ObjectName(L"CORVEXParMutApp").c_str());
    if (mtx) {
        const DWORD r = WaitForSingleObject(mtx, kParamLockWaitMs);
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
            // Another program holds the block's lock: writing without it could tear the block the
            // running launcher reads, and waiting on would leave a hidden process per click.
            handOverError_ = L"the parameter block's lock was not free within " +
                             std::to_wstring(kParamLockWaitMs) + L" ms";
            CloseHandle(mtx);
            UnmapViewOfFile(view);
            CloseHandle(mapping);
            return false;
        }
    }
    InstanceParamBlock block{};
    block.length = FillBlockText(GetCommandLineW(), block);
    std::memcpy(view, &block, sizeof(block));
    DWORD listener = 0;
    std::memcpy(&listener, static_cast<const char*>(view) + kListenerIdOffset, sizeof(listener));
    if (mtx) {
        ReleaseMutex(mtx);
        CloseHandle(mtx);
    }
    HANDLE ev = OpenEventW(EVENT_ALL_ACCESS, FALSE, ObjectName(L"CORVEXParEvName").c_str());
    if (ev) {
        SetEvent(ev);
        CloseHandle(ev);
    }
    // What became of it: the listener clears the block once it has taken it (and logs what it did
    // with it).
    const DWORD began = GetTickCount();
    bool taken = false;
    for (;;) {
        int32_t length = 0;
        std::memcpy(&length, static_cast<const char*>(view) + offsetof(InstanceParamBlock, length), sizeof(length));
        taken = length <= 0;
        if (taken || GetTickCount() - began >= kTakenWaitMs) break;
        Sleep(20);
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    handOverReport_ = L"this start handed its command line (" + std::to_wstring(block.length) +
                      L" bytes) to the launcher in process " + std::to_wstring(listener) +
                      (taken ? L", whose listener took it within " + std::to_wstring(GetTickCount() - began) + L" ms"
                             : L", whose listener had not taken it within " + std::to_wstring(kTakenWaitMs) +
                                   L" ms (it is held or ending)") +
                      L"; this start ends with exit code 149";
    return true;
}

void InstanceLink::Register(HWND hwnd, UINT activateMsg, UINT paramMsg) {
    bool first = window_ == nullptr && hwnd && IsWindow(hwnd);
    window_ = hwnd;
    activateMsg_ = activateMsg;
    paramMsg_ = paramMsg;
    if (first) StartListening();
}

bool InstanceLink::StartListening() {
    if (!paramMapping_) {
        paramMapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           kParamMappingSize, ObjectName(L"CORVEXaMapFileApp").c_str());
        if (!paramMapping_) return false;
        if (void* view = MapViewOfFile(paramMapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0)) {
            const DWORD self = GetCurrentProcessId();
            std::memcpy(static_cast<char*>(view) + kListenerIdOffset, &self, sizeof(self));
            UnmapViewOfFile(view);
        }
    }
    if (!activateEvent_)
        activateEvent_ = CreateEventW(nullptr, FALSE, FALSE, ObjectName(L"CORVEXActEvName").c_str());
    // The shutdown event is this link's alone: with several launchers allowed, a named one would be
    // shared, and the first launcher to end would stop every other one's listener for good.
    if (!shutdownEvent_) shutdownEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!paramEvent_)
        paramEvent_ = CreateEventW(nullptr, FALSE, FALSE, ObjectName(L"CORVEXParEvName").c_str());
    if (!paramMutex_) paramMutex_ = CreateMutexW(nullptr, FALSE, ObjectName(L"CORVEXParMutApp").c_str());
    if (!thread_) thread_ = CreateThread(nullptr, 0, &InstanceLink::ListenThread, this, 0, nullptr);
    return true;
}

InstanceParamBlock* InstanceLink::HandOutBlock(const InstanceParamBlock& block) {
    try {
        std::unique_ptr<InstanceParamBlock> copy(new InstanceParamBlock(block));
        std::lock_guard<std::mutex> hold(postedLock_);
        posted_.insert(copy.get());
        return copy.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void InstanceLink::TakeBackBlock(InstanceParamBlock* block) {
    std::lock_guard<std::mutex> hold(postedLock_);
    if (posted_.erase(block)) delete block;
}

void InstanceLink::FreeHandedOutBlocks() {
    std::lock_guard<std::mutex> hold(postedLock_);
    for (InstanceParamBlock* block : posted_) delete block;
    posted_.clear();
}

bool InstanceLink::TakePostedText(WPARAM wParam, LPARAM lParam, std::string* text) {
    if (lParam != static_cast<LPARAM>(sizeof(InstanceParamBlock)) || wParam == 0) return false;
    std::unique_ptr<InstanceParamBlock> block;
    {
        std::lock_guard<std::mutex> hold(postedLock_);
        auto it = posted_.find(reinterpret_cast<InstanceParamBlock*>(wParam));
        if (it == posted_.end()) return false;
        block.reset(*it);
        posted_.erase(it);
    }
    // The listener terminated the text; the read stays within the block all the same.
    if (text) text->assign(block->text, strnlen(block->text, sizeof(block->text)));
    return true;
}

DWORD WINAPI InstanceLink::ListenThread(void* param) {
    auto* self = static_cast<InstanceLink*>(param);
    HANDLE waits[3] = {self->shutdownEvent_, self->activateEvent_, self->paramEvent_};
    for (;;) {
        DWORD r = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) return 0;
        HWND wnd = self->window_;
        if (r == WAIT_OBJECT_0 + 1) {
            if (wnd && IsWindow(wnd) && self->activateMsg_) PostMessageW(wnd, self->activateMsg_, 0, 0);
        } else if (r == WAIT_OBJECT_0 + 2) {
            // One line for each command line handed over: a click that "did nothing" shows here.
            if (!wnd || !IsWindow(wnd) || !self->paramMsg_) {
                WriteLog(L"%ls", L"[instance link] a later start handed over its command line: not taken, this "
                                 L"launcher has no window to take it (it ends)");
                continue;
            }
            InstanceParamBlock block{};
            if (!self->ReadParamBlock(block)) continue;
            // What was taken, not the length the other program claimed (it writes any number there).
            const int taken = static_cast<int>(strnlen(block.text, sizeof(block.text)) + 1);
            InstanceParamBlock* copy = self->HandOutBlock(block);
            if (!copy) {
                WriteLog(L"%ls", L"[instance link] a later start handed over its command line: dropped, out of memory");
                continue;
            }
            if (!PostMessageW(wnd, self->paramMsg_, reinterpret_cast<WPARAM>(copy),
                              static_cast<LPARAM>(sizeof(InstanceParamBlock)))) {
                WriteLog(L"[instance link] a later start handed over its command line (%d bytes): the window "
                         L"did not take it (error %lu)",
                         taken, static_cast<unsigned long>(GetLastError()));
                self->TakeBackBlock(copy);
            } else {
                WriteLog(L"[instance link] a later start handed over its command line (%d bytes): passed to the "
                         L"launcher window",
                         taken);
            }
        }
    }
}

bool InstanceLink::ReadParamBlock(InstanceParamBlock& out) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, ObjectName(L"CORVEXaMapFileApp").c_str());
    if (!mapping) return false;
    auto* view = static_cast<InstanceParamBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) {
        CloseHandle(mapping);
        return false;
    }
    // A program that holds the block's mutex for good must not keep the listener from ending (it
    // waits on the shutdown event too) nor from serving the next wake-up (the wait is bounded; the
    // block stays for the next parameter event).
    if (paramMutex_) {
        HANDLE waits[2] = {shutdownEvent_, paramMutex_};
        const DWORD r = WaitForMultipleObjects(shutdownEvent_ ? 2 : 1, shutdownEvent_ ? waits : waits + 1, FALSE,
                                               kParamLockWaitMs);
        const DWORD mutexIndex = shutdownEvent_ ? 1 : 0;
        if (r != WAIT_OBJECT_0 + mutexIndex && r != WAIT_ABANDONED_0 + mutexIndex) {
            if (r == WAIT_TIMEOUT)
                WriteLog(L"[instance link] the parameter block's lock was not free within %u ms: not read",
                         static_cast<unsigned>(kParamLockWaitMs));
            UnmapViewOfFile(view);
            CloseHandle(mapping);
            return false;
        }
    }
    bool got = false;
    if (view->length > 0) {
        out = *view;
        out.text[sizeof(out.text) - 1] = '\0';
        std::memset(view, 0, sizeof(InstanceParamBlock));
        got = true;
    }
    if (paramMutex_) ReleaseMutex(paramMutex_);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return got;
}

bool InstanceLink::Stop(DWORD ms) {
    window_ = nullptr;
    activateMsg_ = 0;
    paramMsg_ = 0;
    if (shutdownEvent_) SetEvent(shutdownEvent_);
    bool ended = true;
    if (thread_) {
        // The listener ends by itself on the shutdown event; it is never killed (a thread killed
        // inside the heap or a lock can hang the whole process). One that has not ended in time
        // keeps the handles it waits on, and the process end takes them.
        ended = WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0;
        if (!ended) WriteLog(L"%ls", L"[instance link] listener still running at stop");
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    for (HANDLE* h : {&shutdownEvent_, &activateEvent_, &paramEvent_, &paramMutex_, &paramMapping_}) {
        if (*h && ended) CloseHandle(*h);
        *h = nullptr;
    }
    FreeHandedOutBlocks();
    if (place_) {
        ReleaseMutex(place_);
        CloseHandle(place_);
        place_ = nullptr;
    }
    std::lock_guard<std::mutex> hold(markLock_);
    stopped_ = true;
    // The lock goes before the ending mark: a start that finds the lock held and no mark is refused
    // (that launcher's game runs again), so the mark must outlive the lock.
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
    for (HANDLE* h : {&endingEvent_, &laterStart_}) {
        if (*h) CloseHandle(*h);
        *h = nullptr;
    }
    return ended;
}

bool InstanceLink::Relaunch(const std::wstring& arguments) {
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe = path;
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    if (!FileExists(exe)) return false;
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof(sei);
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpFile = exe.c_str();
    sei.lpParameters = arguments.c_str();
    sei.lpDirectory = folder.c_str();
    sei.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&sei);
    if (sei.hProcess) CloseHandle(sei.hProcess);
    return true;
}
