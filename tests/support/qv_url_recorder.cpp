// qv_url_recorder.exe: registered in the test prefix as the handler of http, https and
// com.epicgames.launcher, so that a shell open of such an address is recorded, never really
// opened. Appends each argument as one UTF-8 line to d:\shell_opens.txt.
#include <windows.h>
#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string lines;
    for (int i = 1; argv && i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        if (n <= 1) continue;
        std::string text(static_cast<size_t>(n - 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &text[0], n, nullptr, nullptr);
        lines += text + "\n";
    }
    if (argv) LocalFree(argv);
    // Several opens may arrive at once: append under a retry while another writer holds the file.
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE f = CreateFileW(L"d:\\shell_opens.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(f, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
            CloseHandle(f);
            return 0;
        }
        Sleep(20);
    }
    return 1;
}
