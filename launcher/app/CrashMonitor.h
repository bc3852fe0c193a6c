#pragma once
// Prepares log\dump, starts the crash-monitor program when it ships beside the launcher, and
// installs our crash handler: through the monitor's pipe when the monitor is there, in-process
// otherwise.
#include <windows.h>

#include <string>

struct CrashMonitorConfig {
    std::wstring logFilePath;
    std::wstring dumpUrl;
    std::wstring baseLogFile;
    std::wstring collectUrl;
    std::wstring microUpUrl;
    std::wstring otherData;
    std::wstring sguid;
};

namespace crashkit {
struct AssertionInfo;
}

class CrashMonitor {
  public:
    static void Start(CrashMonitorConfig config);
    static std::wstring FindMonitorExe();
    // Returns the monitor's process id (0 when it did not start).
    static DWORD StartMonitorProcess(const std::wstring& sguid, const std::wstring& monitorPath,
                                     const std::wstring& dumpFolder);
    static bool OnMinidumpWritten(const wchar_t* dumpFolder, const wchar_t* minidumpId, void* context,
                                  EXCEPTION_POINTERS* exinfo, crashkit::AssertionInfo* assertion,
                                  bool succeeded);
    // The final name of a dump written now by this process.
    static std::wstring FinalDumpName(const std::wstring& dumpFolder);
    static bool HandlerInstalled();
};
