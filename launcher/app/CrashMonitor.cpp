/*
 * Start drives the work: it makes the dump folder, collects the custom entries, brings the monitor
 * up and only then creates the handler, whose constructor takes the entries and the monitor's
 * process id. Later the handler calls OnMinidumpWritten, which renames the dump by version, time
 * and process id. The handler pointer and the entries are shared by the whole process, so only the
 * first Start installs anything.
 */
#include "CrashMonitor.h"

#include <vector>

#include "ExceptionHandler.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "foundation/process_util.h"

namespace {
const wchar_t kCrashPipe[] = L"\\\\.\\pipe\\BreakpadCrashServices\\CorvexServer";
crashkit::ExceptionHandler* g_handler = nullptr;  // lives until the process ends
std::vector<crashkit::CustomInfoEntry> g_custom;

void AddEntry(const wchar_t* name, const std::wstring& value) {
    // Zeroing the entry first keeps both texts terminated, since each copy stops one character
    // short.
    crashkit::CustomInfoEntry e{};
    wcsncpy(e.name, name, crashkit::kCustomNameChars - 1);
    // Values longer than the field are cut to it.
    wcsncpy(e.value, value.c_str(), crashkit::kCustomValueChars - 1);
    g_custom.push_back(e);
}
}  // namespace

std::wstring CrashMonitor::FindMonitorExe() {
    std::wstring path = GetExeDirectory() + L"tallow_monitor.exe";
    return FileExists(path) ? path : std::wstring();
}

bool CrashMonitor::HandlerInstalled() { return g_handler != nullptr; }

void CrashMonitor::Start(CrashMonitorConfig config) {
    std::wstring monitor = FindMonitorExe();
    std::wstring dumpFolder = GetExeDirectory() + L"log\\dump";
    if (!DirectoryExists(dumpFolder)) CreateMultipleDirectory(dumpFolder);
    // A repeated call ends here, after at most restoring the dump folder, so a running monitor is
    // not killed and started again.
    if (g_handler) return;
    if (g_custom.empty()) {
        AddEntry(L"prod", L"CrashCorvex");
        AddEntry(L"ver", L"1.0");
        AddEntry(L"dumpUrl", config.dumpUrl);
        AddEntry(L"logFilePath", config.logFilePath);
        AddEntry(L"baseLogFile", config.baseLogFile);
        AddEntry(L"collectUrl", config.collectUrl);
        AddEntry(L"microUpUrl", config.microUpUrl);
        AddEntry(L"otherData", config.otherData);
    }
    DWORD monitorPid = 0;
    if (!monitor.empty()) monitorPid = StartMonitorProcess(config.sguid, monitor, dumpFolder);
    g_handler = new crashkit::ExceptionHandler(dumpFolder, nullptr, &CrashMonitor::OnMinidumpWritten, nullptr,
                                               crashkit::ExceptionHandler::HANDLER_ALL, MiniDumpNormal,
                                               monitor.empty() ? nullptr : kCrashPipe, monitorPid, g_custom);
}

DWORD CrashMonitor::StartMonitorProcess(const std::wstring&, const std::wstring& monitorPath,
                                        const std::wstring& dumpFolder) {
    std::wstring params = WStringFormat(L"%ls \"%ls\"", kCrashPipe, dumpFolder.c_str());
    if (params.size() > 511) params.resize(511);
    // This must come before the start: the kill goes by name and would hit the new monitor too,
    // and an old one's pipe could end the wait below too early.
    KillProcessByName(L"tallow_monitor.exe");
    DWORD pid = 0;
    if (HANDLE process = ShellExecuteProcess(monitorPath.c_str(), params.c_str(), GetExeDirectory().c_str(), 0, nullptr)) {
        pid = GetProcessId(process);
        CloseHandle(process);
    }
    // The pipe gets about two seconds to appear before the handler is created. WaitNamedPipeW
    // returns at once while no such pipe exists, hence the Sleep; the unsigned difference stays
    // right when the tick count wraps. When the time runs out, the id is returned all the same.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 2000) {
        if (WaitNamedPipeW(kCrashPipe, 200)) break;
        Sleep(50);
    }
    return pid;
}

std::wstring CrashMonitor::FinalDumpName(const std::wstring& dumpFolder) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::wstring time = WStringFormat(L"%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                                       t.wMinute, t.wSecond);
    std::wstring name = WStringFormat(L"%ls\\sdkv%ls_%ls_%d.dmp", dumpFolder.c_str(), L"1.2.6.1001",
                                       time.c_str(), static_cast<int>(GetCurrentProcessId()));
    if (name.size() > 259) name.resize(259);
    return name;
}

bool CrashMonitor::OnMinidumpWritten(const wchar_t* dumpFolder, const wchar_t* minidumpId, void*,
                                     EXCEPTION_POINTERS*, crashkit::AssertionInfo*, bool succeeded) {
    if (!succeeded) return false;
    std::wstring folder = dumpFolder;
    // Made once, so that the dump and its .info share one time stamp, for example
    // sdkv1.2.6.1001_20310405-060708_4321.dmp and the same name with .info added.
    std::wstring finalName = FinalDumpName(folder);
    _wrename((folder + L"\\" + minidumpId + L".dmp").c_str(), finalName.c_str());
    // The custom information written beside the dump follows it.
    _wrename((folder + L"\\" + minidumpId + L".info").c_str(), (finalName + L".info").c_str());
    return true;
}
