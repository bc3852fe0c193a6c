// Double of the game-core library vordic.dll. start runs the game executable with its standard
// input and output redirected to two pipes: the launch JSON is written to the game's input first,
// postEvent texts follow one per line, and every line the game writes to its output reaches the
// launcher's callback on a reader thread of this library. Every call is recorded beside the DLL
// (vordic_log.txt; the exact launch JSON in vordic_params.json). A security descriptor in SDDL
// beside the DLL (vordic_game_rights.txt) is given to the game's process, so that a test can start a
// game that grants the launcher no more than an elevated game does. With a file vordic_stop_hangs.txt
// beside the DLL, stop never returns (a game core that hangs at the end of the run); with
// vordic_start_hangs.txt, start never returns; with vordic_start_no_process.txt, start returns 0
// without starting anything (a program the system or a security program blocks); with
// vordic_post_hangs.txt, postEvent never returns; with vordic_start_wrong_id.txt, start starts the game
// and returns the id of no process; with vordic_start_dead_id.txt, start keeps no handle of the game,
// waits until it has ended and returns its id (a game that died in its start). A file vordic_hold_until_end.txt holding a text makes
// the reader hand over each line that contains the text only once the game's process has ended (a
// game core whose reader is behind when the game writes a line and ends).
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DoubleLog.h"

typedef void(__cdecl* GameMessageCallback)(const char* text, void* user);

namespace {

std::mutex g_lock;
HANDLE g_toGame = nullptr;    // our end of the game's standard input
HANDLE g_fromGame = nullptr;  // our end of the game's standard output
HANDLE g_process = nullptr;
std::thread g_reader;
std::atomic<bool> g_stop{false};

void WriteToGame(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_toGame) return;
    DWORD written = 0;
    WriteFile(g_toGame, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The launch JSON for a game this library keeps nothing of.
void WriteToGameOnce(HANDLE toGame, const std::string& json) {
    const std::string line = json.empty() || json.back() != '\n' ? json + "\n" : json;
    DWORD written = 0;
    WriteFile(toGame, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Waits, a slice at a time so that stop still ends the reader, until the game's process has ended.
void WaitForGameEnd(HANDLE process) {
    const DWORD start = GetTickCount();
    while (!g_stop.load() && GetTickCount() - start < 60000)
        if (WaitForSingleObject(process, 50) != WAIT_TIMEOUT) return;
}

// Polls the pipe rather than blocking in ReadFile, so that stop ends the thread at once.
void ReadGameLines(HANDLE from, HANDLE process, GameMessageCallback cb, void* user) {
    const std::string held = doubles::ReadFileBeside(L"vordic_hold_until_end.txt");
    std::string pending;
    size_t scanned = 0;  // pending holds no line feed before this (a line of megabytes is searched once)
    std::vector<char> buf(64 * 1024);
    while (!g_stop.load()) {
        DWORD avail = 0;
        if (!PeekNamedPipe(from, nullptr, 0, nullptr, &avail, nullptr)) break;  // the game has gone
        if (avail == 0) {
            Sleep(20);
            continue;
        }
        DWORD got = 0;
        const DWORD want = avail < buf.size() ? avail : static_cast<DWORD>(buf.size());
        if (!ReadFile(from, buf.data(), want, &got, nullptr) || got == 0) break;
        pending.append(buf.data(), got);
        size_t nl;
        while ((nl = pending.find('\n', scanned)) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            scanned = 0;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            // A line of megabytes is recorded by its start and its size.
            doubles::AppendLine(L"vordic_log.txt",
                                "message=" + (line.size() <= 4096 ? line
                                                                  : line.substr(0, 200) + "... (" +
                                                                        std::to_string(line.size()) + " bytes)"));
            if (!held.empty() && line.find(held) != std::string::npos) {
                WaitForGameEnd(process);
                doubles::AppendLine(L"vordic_log.txt", "handed over after the game's end: " + line);
            }
            if (!g_stop.load() && cb) cb(line.c_str(), user);
        }
        scanned = pending.size();
    }
    CloseHandle(process);
}

void StopLocked() {
    g_stop = true;
    if (g_reader.joinable()) g_reader.join();
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_toGame) CloseHandle(g_toGame);
    if (g_fromGame) CloseHandle(g_fromGame);
    if (g_process) CloseHandle(g_process);
    g_toGame = g_fromGame = g_process = nullptr;
}

}  // namespace

extern "C" {

__declspec(dllexport) int __cdecl start(GameMessageCallback cb, void* user, const wchar_t* exePath,
                                        const char* params) {
    if (!exePath) return 0;
    std::string json = params ? params : "";
    doubles::AppendLine(L"vordic_log.txt", "start exe=" + doubles::ToUtf8(exePath));
    doubles::AppendRecord(L"vordic_params.json", json);
    if (doubles::FileExistsBeside(L"vordic_start_hangs.txt")) Sleep(INFINITE);
    if (doubles::FileExistsBeside(L"vordic_start_no_process.txt")) return 0;
    StopLocked();
    g_stop = false;

    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE childIn = nullptr, toGame = nullptr, fromGame = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &toGame, &sa, 0)) return 0;
    if (!CreatePipe(&fromGame, &childOut, &sa, 0)) {
        CloseHandle(childIn);
        CloseHandle(toGame);
        return 0;
    }
    SetHandleInformation(toGame, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromGame, HANDLE_FLAG_INHERIT, 0);

    std::wstring exe = exePath;
    std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/") == std::wstring::npos ? 0 : exe.find_last_of(L"\\/"));
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn;
    si.hStdOutput = childOut;
    si.hStdError = childOut;
    PROCESS_INFORMATION pi{};
    SECURITY_ATTRIBUTES rights{sizeof(rights), nullptr, FALSE};
    const std::string sddl = doubles::ReadFileBeside(L"vordic_game_rights.txt");
    if (!sddl.empty() && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                             doubles::FromUtf8(sddl).c_str(), SDDL_REVISION_1, &rights.lpSecurityDescriptor, nullptr))
        doubles::AppendLine(L"vordic_log.txt", "bad game rights: " + sddl);
    BOOL ok = CreateProcessW(exe.c_str(), &cmd[0], rights.lpSecurityDescriptor ? &rights : nullptr, nullptr, TRUE, 0,
                             nullptr, folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    if (rights.lpSecurityDescriptor) LocalFree(rights.lpSecurityDescriptor);
    CloseHandle(childIn);
    CloseHandle(childOut);
    if (!ok) {
        CloseHandle(toGame);
        CloseHandle(fromGame);
        doubles::AppendLine(L"vordic_log.txt", "start failed");
        return 0;
    }
    CloseHandle(pi.hThread);
    if (doubles::FileExistsBeside(L"vordic_start_dead_id.txt")) {
        WriteToGameOnce(toGame, json);
        CloseHandle(toGame);
        CloseHandle(fromGame);
        WaitForSingleObject(pi.hProcess, 60000);
        CloseHandle(pi.hProcess);
        doubles::AppendLine(L"vordic_log.txt", "start returns the ended game's id " + std::to_string(pi.dwProcessId));
        return static_cast<int>(pi.dwProcessId);
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_toGame = toGame;
        g_fromGame = fromGame;
        g_process = pi.hProcess;
    }
    WriteToGame(json.empty() || json.back() != '\n' ? json + "\n" : json);
    HANDLE readerProcess = nullptr;
    DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &readerProcess, SYNCHRONIZE, FALSE, 0);
    g_reader = std::thread(ReadGameLines, fromGame, readerProcess, cb, user);
    // Process ids are multiples of four far below this one.
    if (doubles::FileExistsBeside(L"vordic_start_wrong_id.txt")) return 0x7ffffff0;
    return static_cast<int>(pi.dwProcessId);
}

__declspec(dllexport) int __cdecl stop() {
    doubles::AppendLine(L"vordic_log.txt", "stop");
    if (doubles::FileExistsBeside(L"vordic_stop_hangs.txt")) Sleep(INFINITE);
    StopLocked();
    return 0;
}

#ifndef VORDIC_WITHOUT_POSTEVENT
__declspec(dllexport) int __cdecl postEvent(const char* text) {
    std::string t = text ? text : "";
    doubles::AppendLine(L"vordic_log.txt", "postEvent=" + t);
    if (doubles::FileExistsBeside(L"vordic_post_hangs.txt")) Sleep(INFINITE);
    WriteToGame(t + "\n");
    return 0;
}
#endif

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A process that ends without calling stop must not wait for the reader in the loader lock.
    (void)reserved;
    if (reason == DLL_PROCESS_DETACH && g_reader.joinable()) {
        g_stop = true;
        g_reader.detach();
    }
    return TRUE;
}
