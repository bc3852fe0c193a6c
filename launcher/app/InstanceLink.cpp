#include "InstanceLink.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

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
    if (limit > 0) {
        std::wstring counterName = L"CORVEXFILEMAP_APPNUM_" + sguid_;
        counterMapping_ =
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, counterName.c_str());
        if (!counterMapping_) return -2;
        counter_ = static_cast<volatile LONG*>(MapViewOfFile(counterMapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!counter_) {
            CloseHandle(counterMapping_);
            counterMapping_ = nullptr;
            return -3;
        }
        // Concurrent starts must not both take the last place: take it atomically, and give it
        // back when over the limit.
        LONG now = InterlockedIncrement(counter_);
        if (now > limit) {
            InterlockedDecrement(counter_);
            MessageBoxW(
                nullptr,
                L"\u5df2\u7ecf\u8fbe\u5230\u6e38\u620f\u591a\u5f00\u7684\u4e2a\u6570\u9650\u5236\uff01",
                L"\u63d0\u793a", MB_OK | MB_ICONWARNING);
            UnmapViewOfFile(const_cast<LONG*>(counter_));
            counter_ = nullptr;
            CloseHandle(counterMapping_);
            counterMapping_ = nullptr;
            return -1;
        }
    }
    std::wstring mutexName = ObjectName((name_ + L"corvex_only_mut").c_str());
    mutex_ = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_ACCESS_DENIED) return 0;
    if (limit > 0) {
        secondary_ = true;
        return 0;
    }
    if (mutex_) CloseHandle(mutex_);
    mutex_ = nullptr;
    return -1;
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
    if (mtx) {
        ReleaseMutex(mtx);
        CloseHandle(mtx);
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    HANDLE ev = OpenEventW(EVENT_ALL_ACCESS, FALSE, ObjectName(L"CORVEXParEvName").c_str());
    if (ev) {
        SetEvent(ev);
        CloseHandle(ev);
    }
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
            if (!wnd || !IsWindow(wnd) || !self->paramMsg_) continue;
            InstanceParamBlock block{};
            if (!self->ReadParamBlock(block)) continue;
            InstanceParamBlock* copy = self->HandOutBlock(block);
            if (!copy) continue;
            if (!PostMessageW(wnd, self->paramMsg_, reinterpret_cast<WPARAM>(copy),
                              static_cast<LPARAM>(sizeof(InstanceParamBlock))))
                self->TakeBackBlock(copy);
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
    if (counter_) {
        InterlockedDecrement(counter_);
        UnmapViewOfFile(const_cast<LONG*>(counter_));
        counter_ = nullptr;
    }
    if (counterMapping_) {
        CloseHandle(counterMapping_);
        counterMapping_ = nullptr;
    }
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
        mutex_ = nullptr;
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
