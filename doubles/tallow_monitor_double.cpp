// Double of the crash-monitor program tallow_monitor.exe: records its command line, opens the
// crash pipe and writes the dump that a crashed client asks for, from outside that client. With a
// file "tallow_monitor.nopipe" beside it, it never opens the pipe (to check the launcher's bounded
// wait). It ends after serving one client or after QV_MONITOR_LIFETIME_MS (default 60 s); what went
// wrong is logged.
#include <windows.h>
#include <dbghelp.h>

#include <cstdlib>
#include <string>

#include "CrashPipeProtocol.h"
#include "DoubleLog.h"

namespace {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\BreakpadCrashServices\\CorvexServer";

// Opens the client by its process id and writes <dumpFolder>\<dumpId>.dmp, then the custom info
// beside it. True means the dump itself was written; the caller sends that back to the client in
// the reply.
bool WriteDumpFor(const crashkit::CrashRequest& req) {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, req.processId);
    if (!process) return false;
    std::wstring path = std::wstring(req.dumpFolder) + L"\\" + req.dumpId + L".dmp";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = false;
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION mei{};
        mei.ThreadId = req.threadId;
        mei.ExceptionPointers = reinterpret_cast<PEXCEPTION_POINTERS>(static_cast<uintptr_t>(req.exceptionPointers));
        // The exception pointers are an address in the client's memory, not in this process; TRUE
        // makes MiniDumpWriteDump read them from there. When the address is 0, the dump is written
        // without exception information.
        mei.ClientPointers = TRUE;
        ok = MiniDumpWriteDump(process, req.processId, file, static_cast<MINIDUMP_TYPE>(req.dumpType),
                               req.exceptionPointers ? &mei : nullptr, nullptr, nullptr) != FALSE;
        // Saved at once, because closing or deleting the file may change the last error.
        const DWORD err = GetLastError();
        CloseHandle(file);
        if (!ok) {
            // CREATE_ALWAYS has already made the file, so a failed dump would leave an empty or
            // partial one. It is deleted after the close, since it was opened without sharing.
            DeleteFileW(path.c_str());
            doubles::AppendLine(L"tallow_monitor_log.txt", "dump failed, error " + std::to_string(err));
        }
    }
    CloseHandle(process);
    if (ok) {
        // At most 8 entries are passed on, whatever count the client sent.
        crashkit::WriteCustomInfoFile(req.dumpFolder, req.dumpId, req.entries,
                                      req.entryCount > 8 ? 8 : req.entryCount);
        doubles::AppendLine(L"tallow_monitor_log.txt", "dump=" + doubles::ToUtf8(path));
    }
    return ok;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    doubles::AppendLine(L"tallow_monitor_log.txt",
                        "pid=" + std::to_string(GetCurrentProcessId()) +
                            "|cmdline=" + doubles::ToUtf8(GetCommandLineW()) +
                            "|cwd=" + doubles::ToUtf8(doubles::CurrentFolder()));
    const char* life = std::getenv("QV_MONITOR_LIFETIME_MS");
    // Without the variable 60000 ms apply; text that is no number gives 0.
    DWORD lifetime = life ? static_cast<DWORD>(std::atoi(life)) : 60000;
    if (doubles::FileExistsBeside(L"tallow_monitor.nopipe")) {
        Sleep(lifetime);
        return 0;
    }
    // A monitor slow to start (a loaded machine): its pipe opens after the launcher stopped waiting.
    if (doubles::FileExistsBeside(L"tallow_monitor.latepipe")) Sleep(2500);
    static crashkit::CrashRequest req;
    // Overlapped mode is what lets the waits below have time limits. In message mode one read
    // takes one whole request, and the single instance serves one client.
    HANDLE pipe = CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, sizeof(crashkit::CrashReply),
                                   sizeof(req), 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        doubles::AppendLine(L"tallow_monitor_log.txt", "pipe not opened, error " + std::to_string(GetLastError()));
        return 1;
    }
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL connected = ConnectNamedPipe(pipe, &ov);
    DWORD err = GetLastError();
    // An overlapped connect normally reports ERROR_IO_PENDING and the event is waited for.
    // ERROR_PIPE_CONNECTED means the client came between creating the pipe and this call, so the
    // code goes straight on to the read.
    if (!connected && err == ERROR_IO_PENDING) {
        if (WaitForSingleObject(ov.hEvent, lifetime) != WAIT_OBJECT_0) {
            doubles::AppendLine(L"tallow_monitor_log.txt", "no client came");
            return 0;
        }
    } else if (!connected && err != ERROR_PIPE_CONNECTED) {
        return 1;
    }
    DWORD got = 0;
    OVERLAPPED rov{};
    rov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ReadFile(pipe, &req, sizeof(req), &got, &rov)) {
        // A pending read gets up to 60 s, separate from the lifetime, which limits only the wait
        // for a client. GetOverlappedResult then fills in the byte count.
        if (GetLastError() != ERROR_IO_PENDING || WaitForSingleObject(rov.hEvent, 60000) != WAIT_OBJECT_0 ||
            !GetOverlappedResult(pipe, &rov, &got, FALSE)) {
            doubles::AppendLine(L"tallow_monitor_log.txt", "no request read");
            return 1;
        }
    }
    crashkit::CrashReply reply{crashkit::kCrashRequestMagic, 0};
    // A request of the wrong size or magic is still answered, with written left at 0, so the
    // client need not wait for nothing.
    if (got == sizeof(req) && req.magic == crashkit::kCrashRequestMagic) reply.written = WriteDumpFor(req) ? 1 : 0;
    DWORD written = 0;
    OVERLAPPED wov{};
    wov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!WriteFile(pipe, &reply, sizeof(reply), &written, &wov) && GetLastError() == ERROR_IO_PENDING)
        WaitForSingleObject(wov.hEvent, 5000);
    // Blocks until the client has read the reply; closing the pipe earlier could discard it
    // unread.
    FlushFileBuffers(pipe);
    Sleep(200);
    CloseHandle(pipe);
    return 0;
}
