// The crashing process of the crash monitor's tests: installs the handler as the launcher does,
// then faults. A program of its own rather than a copy of the test program: under Wine the
// in-process dump walks every module's unwind tables through one server call per read, and the
// test program with the whole launcher linked in made that take minutes on a loaded machine.
#include <windows.h>

#include <string>

#include "CrashMonitor.h"

namespace {

// With waitForMonitor, the fault comes only once the monitor's pipe is open (a loaded machine can
// start the monitor later than the handler waits for it, and that case is about what the monitor
// writes).
int CrashChild(bool waitForMonitor) {
    CrashMonitorConfig cfg;
    cfg.logFilePath = L"C:\\log\\main_1_log.txt";
    cfg.dumpUrl = L"http://127.0.0.1:1/dump";
    cfg.baseLogFile = L"record";
    cfg.collectUrl = L"http://127.0.0.1:1/collect";
    cfg.microUpUrl = L"http://127.0.0.1:1/micro";
    cfg.otherData = L"b1||";
    cfg.sguid = L"s";
    CrashMonitor::Start(cfg);
    CrashMonitor::Start(cfg);  // a second start installs nothing more
    const DWORD start = GetTickCount();
    while (waitForMonitor && GetTickCount() - start < 120000 &&
           !WaitNamedPipeW(L"\\\\.\\pipe\\BreakpadCrashServices\\CorvexServer", 1000))
        Sleep(100);
    volatile int* nowhere = nullptr;
    *nowhere = 42;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return CrashChild(argc > 1 && std::string(argv[1]) == "--after-monitor");
}
