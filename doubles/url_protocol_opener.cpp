// Double of the shell side of a URL protocol: what a browser or the maker's desktop client does
// with a link of the desktop client's protocol.
//   url_protocol_opener.exe register <scheme> <program>  registers the protocol for the program,
//                                                        as the program's installer does
//   url_protocol_opener.exe open <link> [seconds]        opens the link with the shell (which starts
//                                                        the registered command with the link),
//                                                        waits for the started program (at most
//                                                        seconds, 240 by default) and ends with its
//                                                        exit code
// Exit codes of its own: 250 the shell started nothing, 251 the program outlived the wait, 252 a
// bad command line.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

#include "foundation/url_protocol.h"

int wmain(int argc, wchar_t** argv) {
    if (argc >= 4 && std::wcscmp(argv[1], L"register") == 0) {
        RegisterUrlProtocol(argv[2], L"URL:" + std::wstring(argv[2]), argv[3]);
        return 0;
    }
    if (argc < 3 || std::wcscmp(argv[1], L"open") != 0) return 252;
    DWORD seconds = argc >= 4 ? static_cast<DWORD>(_wtoi(argv[3])) : 240;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = argv[2];
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info) || !info.hProcess) return 250;
    DWORD code = 251;
    if (WaitForSingleObject(info.hProcess, seconds * 1000) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}
