// qv_test_patch.exe: the patch installer of the update tests. It appends one line to ran.txt in
// the folder above its own (where the patch run unpacks the archive appended to it), so a test
// sees whether and how often it was started, and ends at once: with the number that exit_code.txt
// in that folder holds, else with 0.
#include <windows.h>

#include <cstdlib>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t path[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    dir = dir.substr(0, dir.find_last_of(L'\\'));
    dir = dir.substr(0, dir.find_last_of(L'\\') + 1);
    HANDLE file = CreateFileW((dir + L"ran.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "ran\n", 4, &written, nullptr);
        CloseHandle(file);
    }
    int code = 0;
    HANDLE exitFile = CreateFileW((dir + L"exit_code.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (exitFile != INVALID_HANDLE_VALUE) {
        char text[16] = {0};
        DWORD got = 0;
        if (ReadFile(exitFile, text, sizeof(text) - 1, &got, nullptr)) code = std::atoi(text);
        CloseHandle(exitFile);
    }
    return code;
}
