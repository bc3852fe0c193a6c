#include "ExceptionHandler.h"

#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <exception>

namespace crashkit {
namespace {

// One handler per process: the system filters are process-wide.
ExceptionHandler* g_handler = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

// Writing a dump can take long (under Wine tens of seconds); a crashed process waits for it, but not
// for ever.
constexpr DWORD kMonitorReplyTimeoutMs = 120000;
// A monitor started just before the crash may still be opening its pipe (a loaded machine starts
// processes slowly); waiting for it here costs a crashing process a few seconds at most.
constexpr DWORD kPipeConnectTimeoutMs = 5000;

void CopyBounded(wchar_t* dst, size_t cap, const std::wstring& src) {
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    wmemcpy(dst, src.data(), n);
    dst[n] = L'\0';
}

std::wstring NewDumpId() {
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid))) {
        wchar_t buf[64];
        swprintf(buf, 64, L"%08lx-%08lx", static_cast<unsigned long>(GetCurrentProcessId()),
                 static_cast<unsigned long>(GetTickCount()));
        return buf;
    }
    wchar_t buf[64];
    swprintf(buf, 64, L"%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
             static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
             guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return buf;
}

typedef void(__cdecl* InvalidParameterHandler)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                                                uintptr_t);
typedef InvalidParameterHandler(__cdecl* SetInvalidParameterHandlerFn)(InvalidParameterHandler);
typedef void(__cdecl* PureCallHandler)();
typedef PureCallHandler(__cdecl* SetPureCallHandlerFn)(PureCallHandler);

// Dumps for faults that are not exceptions: a context captured here stands in for one.
bool DumpWithoutException(DWORD code) {
    if (!g_handler) return false;
    CONTEXT ctx{};
    RtlCaptureContext(&ctx);
    EXCEPTION_RECORD rec{};
    rec.ExceptionCode = code;
#if defined(_M_X64) || defined(__x86_64__)
    rec.ExceptionAddress = reinterpret_cast<void*>(ctx.Rip);
#else
    rec.ExceptionAddress = reinterpret_cast<void*>(ctx.Eip);
#endif
    EXCEPTION_POINTERS ptrs{&rec, &ctx};
    return g_handler->WriteMinidumpForException(&ptrs);
}

void OnTerminate() {
    DumpWithoutException(0xE0000001);  // our code for "std::terminate"
    TerminateProcess(GetCurrentProcess(), 3);
}

}  // namespace

bool WriteCustomInfoFile(const wchar_t* folder, const wchar_t* id, const CustomInfoEntry* entries,
                         uint32_t count) {
    wchar_t path[MAX_PATH + 80];
    swprintf(path, MAX_PATH + 80, L"%ls\\%ls.info", folder, id);
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(kMaxCustomEntries); ++i) {
        char line[(kCustomNameChars + kCustomValueChars) * 4 + 8];
        int n = WideCharToMultiByte(CP_UTF8, 0, entries[i].name, -1, line, sizeof(line), nullptr, nullptr);
        if (n <= 0) continue;
        int len = n - 1;
        line[len++] = '=';
        int m = WideCharToMultiByte(CP_UTF8, 0, entries[i].value, -1, line + len,
                                    static_cast<int>(sizeof(line)) - len - 2, nullptr, nullptr);
        if (m > 0) len += m - 1;
        line[len++] = '\r';
        line[len++] = '\n';
        DWORD written = 0;
        ok = WriteFile(f, line, static_cast<DWORD>(len), &written, nullptr) && ok;
    }
    CloseHandle(f);
    return ok;
}

ExceptionHandler::ExceptionHandler(const std::wstring& dumpFolder, FilterCallback filter,
                                   MinidumpCallback callback, void* context, int handlerTypes,
                                   MINIDUMP_TYPE dumpType, const wchar_t* pipeName, DWORD serverProcessId,
                                   const std::vector<CustomInfoEntry>& customInfo)
    : folder_(dumpFolder),
      filter_(filter),
      callback_(callback),
      context_(context),
      handlerTypes_(handlerTypes),
      dumpType_(dumpType),
      pipeName_(pipeName ? pipeName : L""),
      serverPid_(serverProcessId),
      custom_(customInfo) {
    if (custom_.size() > static_cast<size_t>(kMaxCustomEntries)) custom_.resize(kMaxCustomEntries);
    InitializeCriticalSection(&lock_);
    requestEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    doneEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The dump is written from a thread of our own that exists before any crash: the crashing
    // thread's stack may be exhausted, and a dump of it is best taken from outside it.
    worker_ = CreateThread(nullptr, 64 * 1024, &ExceptionHandler::WorkerThread, this, 0, nullptr);
    g_handler = this;
    if (handlerTypes_ & HANDLER_EXCEPTION) previousFilter_ = SetUnhandledExceptionFilter(&OnUnhandledException);
    HMODULE crt = GetModuleHandleW(L"msvcrt.dll");
    if (crt && (handlerTypes_ & HANDLER_INVALID_PARAMETER)) {
        auto set = reinterpret_cast<SetInvalidParameterHandlerFn>(
            reinterpret_cast<void*>(GetProcAddress(crt, "_set_invalid_parameter_handler")));
        if (set) set(&OnInvalidParameter);
    }
    if (handlerTypes_ & HANDLER_PURECALL) {
        if (crt) {
            auto set = reinterpret_cast<SetPureCallHandlerFn>(
                reinterpret_cast<void*>(GetProcAddress(crt, "_set_purecall_handler")));
            if (set) set(&OnPureCall);
        }
        // With GCC a pure call, like an escaped C++ exception, ends in std::terminate.
        g_previousTerminate = std::set_terminate(&OnTerminate);
    }
}

ExceptionHandler::~ExceptionHandler() {
    if (g_handler == this) {
        if (handlerTypes_ & HANDLER_EXCEPTION) SetUnhandledExceptionFilter(previousFilter_);
        if (handlerTypes_ & HANDLER_PURECALL) std::set_terminate(g_previousTerminate);
        g_handler = nullptr;
    }
    InterlockedExchange(&quit_, 1);
    SetEvent(requestEvent_);
    if (worker_) {
        WaitForSingleObject(worker_, 2000);
        CloseHandle(worker_);
    }
    CloseHandle(requestEvent_);
    CloseHandle(doneEvent_);
    DeleteCriticalSection(&lock_);
}

LONG WINAPI ExceptionHandler::OnUnhandledException(EXCEPTION_POINTERS* exinfo) {
    ExceptionHandler* self = g_handler;
    if (!self) return EXCEPTION_CONTINUE_SEARCH;
    if (self->filter_ && !self->filter_(self->context_, exinfo, nullptr)) return EXCEPTION_CONTINUE_SEARCH;
    self->WriteMinidumpForException(exinfo);
    // The process ends here; no debugger pop-up.
    return EXCEPTION_EXECUTE_HANDLER;
}

void __cdecl ExceptionHandler::OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*,
                                                  unsigned int, uintptr_t) {
    DumpWithoutException(0xC000000D);  // STATUS_INVALID_PARAMETER
    TerminateProcess(GetCurrentProcess(), 1);
}

void __cdecl ExceptionHandler::OnPureCall() {
    DumpWithoutException(0xE0000002);
    TerminateProcess(GetCurrentProcess(), 1);
}

bool ExceptionHandler::WriteMinidumpForException(EXCEPTION_POINTERS* exinfo) {
    EnterCriticalSection(&lock_);
    bool ok = DumpOnWorker(exinfo, GetCurrentThreadId());
    LeaveCriticalSection(&lock_);
    return ok;
}

bool ExceptionHandler::DumpOnWorker(EXCEPTION_POINTERS* exinfo, DWORD threadId) {
    if (!worker_) return false;
    pendingInfo_ = exinfo;
    pendingThread_ = threadId;
    pendingResult_ = false;
    SetEvent(requestEvent_);
    // The monitor's own wait is bounded, so this one is too.
    if (WaitForSingleObject(doneEvent_, kMonitorReplyTimeoutMs + 60000) != WAIT_OBJECT_0) return false;
    return pendingResult_;
}

DWORD WINAPI ExceptionHandler::WorkerThread(void* param) {
    auto* self = static_cast<ExceptionHandler*>(param);
    for (;;) {
        WaitForSingleObject(self->requestEvent_, INFINITE);
        if (InterlockedCompareExchange(&self->quit_, 0, 0)) return 0;
        std::wstring id = NewDumpId();
        bool ok = false;
        if (!self->pipeName_.empty()) ok = self->WriteWithMonitor(self->pendingInfo_, self->pendingThread_, id.c_str());
        if (!ok) ok = self->WriteInProcess(self->pendingInfo_, self->pendingThread_, id.c_str());
        self->lastId_ = id;
        if (self->callback_) {
            ok = self->callback_(self->folder_.c_str(), id.c_str(), self->context_, self->pendingInfo_, nullptr, ok);
        }
        self->pendingResult_ = ok;
        SetEvent(self->doneEvent_);
    }
}

// WaitNamedPipe fails at once while no instance of the pipe exists yet (the monitor has not opened
// it), so that case is retried until the time limit, as long as the monitor still runs.
bool ExceptionHandler::WaitForMonitorPipe() const {
    const DWORD start = GetTickCount();
    HANDLE monitor = OpenProcess(SYNCHRONIZE, FALSE, serverPid_);
    bool ready = false;
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= kPipeConnectTimeoutMs) break;
        if (WaitNamedPipeW(pipeName_.c_str(), kPipeConnectTimeoutMs - spent)) {
            ready = true;
            break;
        }
        if (monitor && WaitForSingleObject(monitor, 0) == WAIT_OBJECT_0) break;
        Sleep(100);
    }
    if (monitor) CloseHandle(monitor);
    return ready;
}

bool ExceptionHandler::WriteWithMonitor(EXCEPTION_POINTERS* exinfo, DWORD threadId, const wchar_t* id) {
    if (serverPid_ == 0) return false;
    if (!WaitForMonitorPipe()) return false;
    HANDLE pipe = CreateFileW(pipeName_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return false;
    // The pipe name is well known; hand our crash data only to the monitor we started ourselves.
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server) || server != serverPid_) {
        CloseHandle(pipe);
        return false;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);

    static CrashRequest req;  // static: nothing large on a thread with a small stack
    ZeroMemory(&req, sizeof(req));
    req.magic = kCrashRequestMagic;
    req.processId = GetCurrentProcessId();
    req.threadId = threadId;
    req.dumpType = static_cast<uint32_t>(dumpType_);
    req.exceptionPointers = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(exinfo));
    CopyBounded(req.dumpFolder, MAX_PATH, folder_);
    CopyBounded(req.dumpId, 64, id);
    req.entryCount = static_cast<uint32_t>(custom_.size());
    for (size_t i = 0; i < custom_.size(); ++i) req.entries[i] = custom_[i];

    DWORD written = 0;
    bool ok = WriteFile(pipe, &req, sizeof(req), &written, nullptr) && written == sizeof(req);
    CrashReply reply{};
    if (ok) {
        // A monitor that never answers must not keep the crashed process alive for ever.
        ok = false;
        DWORD start = GetTickCount();
        while (GetTickCount() - start < kMonitorReplyTimeoutMs) {
            DWORD avail = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) break;
            if (avail >= sizeof(reply)) {
                DWORD got = 0;
                ok = ReadFile(pipe, &reply, sizeof(reply), &got, nullptr) && got == sizeof(reply) &&
                     reply.magic == kCrashRequestMagic && reply.written == 1;
                break;
            }
            Sleep(20);
        }
    }
    CloseHandle(pipe);
    return ok;
}

bool ExceptionHandler::WriteInProcess(EXCEPTION_POINTERS* exinfo, DWORD threadId, const wchar_t* id) {
    // From the system folder only: loaded by name, the process's DLL folder (a folder of the
    // install, once the browser library has set it) would be searched first.
    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    const std::wstring library = std::wstring(system, n) + L"\\dbghelp.dll";
    HMODULE dbghelp = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dbghelp) return false;
    typedef BOOL(WINAPI * WriteDumpFn)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                       PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
    auto writeDump =
        reinterpret_cast<WriteDumpFn>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    bool ok = false;
    if (writeDump) {
        std::wstring path = folder_ + L"\\" + id + L".dmp";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            MINIDUMP_EXCEPTION_INFORMATION mei{};
            mei.ThreadId = threadId;
            mei.ExceptionPointers = exinfo;
            mei.ClientPointers = FALSE;
            ok = writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, dumpType_, exinfo ? &mei : nullptr,
                           nullptr, nullptr) != FALSE;
            CloseHandle(file);
            if (!ok) DeleteFileW(path.c_str());
        }
    }
    FreeLibrary(dbghelp);
    if (ok) WriteCustomInfoFile(folder_.c_str(), id, custom_.data(), static_cast<uint32_t>(custom_.size()));
    return ok;
}

}  // namespace crashkit
