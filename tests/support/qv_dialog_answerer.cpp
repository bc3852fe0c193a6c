// qv_dialog_answerer.exe: answers the message boxes of another process for a process-level test.
//   qv_dialog_answerer.exe --pid=N [--button=OK] [--record=PATH] [--timeout=MS]
// Runs until process N ends (or the time-out, default 60 s), recording every #32770 dialog of it
// to PATH and pressing the chosen button.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "dialog_answerer.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    DWORD pid = 0, timeout = 60000;
    std::wstring button = L"OK", record;
    for (int i = 1; argv && i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a.rfind(L"--pid=", 0) == 0) pid = static_cast<DWORD>(_wtoi(a.c_str() + 6));
        if (a.rfind(L"--button=", 0) == 0) button = a.substr(9);
        if (a.rfind(L"--record=", 0) == 0) record = a.substr(9);
        if (a.rfind(L"--timeout=", 0) == 0) timeout = static_cast<DWORD>(_wtoi(a.c_str() + 10));
    }
    if (argv) LocalFree(argv);
    if (pid == 0) return 2;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return 3;
    {
        qvtest::DialogAnswerer answerer(pid, button, record);
        WaitForSingleObject(process, timeout);
    }
    CloseHandle(process);
    return 0;
}
