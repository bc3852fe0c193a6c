#pragma once
// Our small crash handler: catches unhandled exceptions, invalid-parameter and pure-call faults,
// and writes a minidump into a folder. With a pipe name it first asks the crash-monitor program
// behind that pipe to write the dump from outside (a crashed process is a poor place to work in);
// when the pipe is not there, or is served by a process other than the monitor we started, it
// writes the dump itself.
#include <windows.h>
#include <dbghelp.h>

#include <string>
#include <vector>

#include "CrashPipeProtocol.h"

namespace crashkit {

struct AssertionInfo;  // never filled by this layer; kept so callbacks have the usual shape

// Called after each dump attempt, on the handler's own thread.
using MinidumpCallback = bool (*)(const wchar_t* dumpFolder, const wchar_t* minidumpId, void* context,
                                  EXCEPTION_POINTERS* exinfo, AssertionInfo* assertion, bool succeeded);
// Called before a dump; false skips it.
using FilterCallback = bool (*)(void* context, EXCEPTION_POINTERS* exinfo, AssertionInfo* assertion);

class ExceptionHandler {
public:
    enum HandlerType {
        HANDLER_NONE = 0,
        HANDLER_EXCEPTION = 1,
        HANDLER_INVALID_PARAMETER = 2,
        HANDLER_PURECALL = 4,
        HANDLER_ALL = 7,
    };

    // pipeName may be null or empty (in-process dumps). serverProcessId is the id of the monitor
    // that we started; crash data is handed only to a pipe served by that process.
    ExceptionHandler(const std::wstring& dumpFolder, FilterCallback filter, MinidumpCallback callback,
                     void* context, int handlerTypes, MINIDUMP_TYPE dumpType, const wchar_t* pipeName,
                     DWORD serverProcessId, const std::vector<CustomInfoEntry>& customInfo);
    ~ExceptionHandler();
    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

    // Writes a dump for the given exception now (also usable without a crash); true when written.
    bool WriteMinidumpForException(EXCEPTION_POINTERS* exinfo);

    // Last dump id written, for tests.
    std::wstring last_dump_id() const { return lastId_; }

private:
    static LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exinfo);
    static void __cdecl OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                                           uintptr_t);
    static void __cdecl OnPureCall();
    static DWORD WINAPI WorkerThread(void* self);

    bool DumpOnWorker(EXCEPTION_POINTERS* exinfo, DWORD threadId);
    bool WaitForMonitorPipe() const;
    bool WriteWithMonitor(EXCEPTION_POINTERS* exinfo, DWORD threadId, const wchar_t* id);
    bool WriteInProcess(EXCEPTION_POINTERS* exinfo, DWORD threadId, const wchar_t* id);

    std::wstring folder_;
    FilterCallback filter_;
    MinidumpCallback callback_;
    void* context_;
    int handlerTypes_;
    MINIDUMP_TYPE dumpType_;
    std::wstring pipeName_;
    DWORD serverPid_;
    std::vector<CustomInfoEntry> custom_;
    std::wstring lastId_;

    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter_ = nullptr;
    HANDLE worker_ = nullptr;
    HANDLE requestEvent_ = nullptr;
    HANDLE doneEvent_ = nullptr;
    CRITICAL_SECTION lock_;
    // Request handed to the worker thread.
    EXCEPTION_POINTERS* pendingInfo_ = nullptr;
    DWORD pendingThread_ = 0;
    bool pendingResult_ = false;
    volatile LONG quit_ = 0;
};

}  // namespace crashkit
