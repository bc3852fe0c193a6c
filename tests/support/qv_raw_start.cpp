// qv_raw_start.exe: starts a program with a command line written exactly as given, waits for it
// and ends with its exit code. A partner or the loader may quote an option's value in ways that a
// list of arguments cannot express (--token="..." or a quoted stretch inside a value); the roads
// start the launcher through this program to pass those forms.
//   qv_raw_start.exe PROGRAM "ARGUMENTS AS THEY STAND ON THE COMMAND LINE"
#include <windows.h>
#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3) return 2;
    std::wstring line = L"\"" + std::wstring(argv[1]) + L"\" " + argv[2];
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(argv[1], &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
    LocalFree(argv);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
