// Demo game: a small Windows program that stands in for the game the launcher starts through
// vordic.dll. It reads its launch JSON from its standard input (the first line), logs every later
// line (texts the launcher posts through postEvent), and follows a script: the file
// demo_game_script.txt beside it, or, when there is none, a short built-in one. Messages for the
// launcher are written one per line to its standard output.
//
// Script lines:
//   window visible|owned|invisible   create the game window of that kind
//   sleep <ms>                        pump messages for that long
//   send <json>                       send one game message
//   send_lines <file>                 send every line of that file beside it in one write (a
//                                     burst as fast as the pipe takes it)
//   wait_event <text> <ms>            wait until a posted text containing <text> arrives
//   send_until <text> <ms> <json>     send the message, again every second, until a posted text
//                                     containing <text> arrives (at most <ms>)
//   wait_close <ms>                   wait until the game window was asked to close (WM_CLOSE)
//   check_window <class>              log how many windows of that class the process that
//                                     started the game has, and how many of them are visible
//   wait_window <class> shown|hidden|gone <ms>
//                                     wait until such a window is visible, until there is one
//                                     and none is visible, or until there is none (at most <ms>),
//                                     then log as check_window does
//   wait_file <name> <ms>             wait until a file of that name lies beside the game (a test
//                                     puts it there once what the game waits for has happened)
//   start_copy <script file>          start a copy of this program that plays the script in that
//                                     file beside it, with this one's standard input and output,
//                                     and go on at once (a bootstrapper's game, a game that
//                                     restarts itself)
//   run_copy <script file>            the same, and wait until the copy has ended (at most 60 s)
//   start_program <path> <script file>
//                                     start the program at that path (beside this one when it
//                                     is relative: a copy of this program put elsewhere) with
//                                     that script, handing it nothing, and go on at once (a
//                                     crash reporter, a browser, an overlay helper the game
//                                     leaves behind)
//   start_game_program <path> <script file>
//                                     the same, handing it this one's standard input and output
//                                     (a bootstrapper's real game, another program that speaks to
//                                     the launcher through the game core)
//   wait_job <ms>                     wait until this process is in a job (the launcher puts the
//                                     game's first process into one), then log whether it is
//   quit [code]                       end the program
// The launch JSON is also kept byte for byte, with its line feed, in demo_game_launch.json. A copy
// started with --script=<file> plays that file; its starter read the launch JSON, so every line
// of its input is a posted text.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DoubleLog.h"

namespace {

std::atomic<bool> g_closeAsked{false};
std::mutex g_eventsLock;
std::vector<std::string> g_events;
HANDLE g_in = nullptr;
HANDLE g_out = nullptr;

void Log(const std::string& line) { doubles::AppendLine(L"demo_game_log.txt", line); }

// Reads the standard input line by line; the first line is the launch JSON unless a starter took it.
void ReadInput(bool first) {
    std::string pending;
    char buf[4096];
    DWORD got = 0;
    while (g_in && ReadFile(g_in, buf, sizeof(buf), &got, nullptr) && got > 0) {
        pending.append(buf, got);
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (first) {
                first = false;
                Log("params=" + line);
                HANDLE f = CreateFileW((doubles::ModuleFolder() + L"demo_game_launch.json").c_str(), GENERIC_WRITE, 0,
                                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (f != INVALID_HANDLE_VALUE) {
                    DWORD written = 0;
                    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
                    WriteFile(f, "\n", 1, &written, nullptr);
                    CloseHandle(f);
                }
            } else {
                Log("event=" + line);
                std::lock_guard<std::mutex> hold(g_eventsLock);
                g_events.push_back(line);
            }
        }
    }
}

void Send(const std::string& json) {
    Log("send=" + json);
    if (!g_out) return;
    std::string line = json + "\n";
    DWORD written = 0;
    WriteFile(g_out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void SendLines(const std::string& file) {
    std::string lines = doubles::ReadFileBeside(doubles::FromUtf8(file).c_str());
    if (!lines.empty() && lines.back() != '\n') lines += '\n';
    Log("send_lines=" + file + " lines=" + std::to_string(std::count(lines.begin(), lines.end(), '\n')));
    DWORD written = 0;
    if (g_out) WriteFile(g_out, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

void Pump(DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

bool WaitEvent(const std::string& text, DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        {
            std::lock_guard<std::mutex> hold(g_eventsLock);
            for (const auto& e : g_events)
                if (e.find(text) != std::string::npos) return true;
        }
        Pump(20);
    }
    return false;
}

LRESULT CALLBACK GameWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        g_closeAsked = true;
        Log("wm_close");
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND CreateGameWindow(const std::string& kind) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = GameWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QvDemoGameWnd";
    RegisterClassW(&wc);
    HWND owner = nullptr;
    if (kind == "owned") {
        owner = CreateWindowExW(0, L"QvDemoGameWnd", L"Demo game owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, wc.hInstance, nullptr);
    }
    HWND hwnd = CreateWindowExW(0, L"QvDemoGameWnd", L"Demo game", WS_OVERLAPPEDWINDOW, 50, 50, 320, 200, owner,
                                nullptr, wc.hInstance, nullptr);
    if (kind != "invisible") ShowWindow(hwnd, SW_SHOW);
    Log("window=" + kind);
    return hwnd;
}

DWORD ParentProcessId() {
    DWORD self = GetCurrentProcessId(), parent = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    }
    CloseHandle(snap);
    return parent;
}

struct WindowCount {
    std::wstring className;
    DWORD pid;
    int found = 0;
    int visible = 0;
};

BOOL CALLBACK CountWindow(HWND hwnd, LPARAM lp) {
    auto* count = reinterpret_cast<WindowCount*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[128] = {};
    GetClassNameW(hwnd, cls, 128);
    if (pid == count->pid && count->className == cls) {
        ++count->found;
        if (IsWindowVisible(hwnd)) ++count->visible;
    }
    return TRUE;
}

// The windows of a class in the process that started the game (the launcher).
WindowCount CountWindows(const std::string& className) {
    WindowCount count{doubles::FromUtf8(className), ParentProcessId()};
    EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

void LogWindows(const std::string& className, const WindowCount& count) {
    Log("check_window " + className + " found=" + std::to_string(count.found) +
        " visible=" + std::to_string(count.visible));
}

void CheckWindow(const std::string& className) { LogWindows(className, CountWindows(className)); }

// A window that comes or goes in answer to a message: the launcher's time to get there differs
// from machine to machine (an emulated one is many times slower), so the game waits for the state.
void WaitWindow(const std::string& rest) {
    std::istringstream parts(rest);
    std::string className, state, ms;
    parts >> className >> state >> ms;
    const DWORD limit = static_cast<DWORD>(atoi(ms.c_str()));
    const DWORD start = GetTickCount();
    WindowCount count = CountWindows(className);
    auto reached = [&state](const WindowCount& c) {
        if (state == "shown") return c.visible > 0;
        if (state == "hidden") return c.found > 0 && c.visible == 0;
        return c.found == 0;
    };
    while (!reached(count) && GetTickCount() - start < limit) {
        Pump(50);
        count = CountWindows(className);
    }
    LogWindows(className, count);
}

// The script file named by --script=, or empty.
std::wstring ScriptArgument() {
    const std::wstring line = GetCommandLineW();
    const size_t at = line.find(L"--script=");
    if (at == std::wstring::npos) return std::wstring();
    std::wstring name = line.substr(at + 9);
    const size_t end = name.find_first_of(L" \"");
    return end == std::wstring::npos ? name : name.substr(0, end);
}

// Starts a copy of this program with the script file, handing it the standard input and output;
// with wait, waits until the copy has ended.
void StartCopy(const std::string& scriptFile, bool wait = false) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --script=" + doubles::FromUtf8(scriptFile);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = g_in;
    si.hStdOutput = g_out;
    si.hStdError = g_out;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        Log("start_copy failed " + std::to_string(GetLastError()));
        return;
    }
    Log("start_copy pid=" + std::to_string(pi.dwProcessId) + " " + scriptFile);
    CloseHandle(pi.hThread);
    if (wait) Log(std::string("run_copy ") + (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0 ? "ended " : "missed ") +
                  std::to_string(pi.dwProcessId));
    CloseHandle(pi.hProcess);
}

void StartProgram(const std::string& rest, bool withIo) {
    const size_t sp = rest.rfind(' ');
    const std::wstring path = doubles::FromUtf8(sp == std::string::npos ? rest : rest.substr(0, sp));
    const std::string scriptFile = sp == std::string::npos ? std::string() : rest.substr(sp + 1);
    const std::wstring program = path.size() > 1 && path[1] == L':' ? path : doubles::ModuleFolder() + path;
    std::wstring cmd = L"\"" + program + L"\" --script=" + doubles::FromUtf8(scriptFile);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (withIo) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = g_in;
        si.hStdOutput = g_out;
        si.hStdError = g_out;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), &cmd[0], nullptr, nullptr, withIo, 0, nullptr, nullptr, &si, &pi)) {
        Log("start_program failed " + std::to_string(GetLastError()));
        return;
    }
    Log("start_program pid=" + std::to_string(pi.dwProcessId) + " " + doubles::ToUtf8(program));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

bool InAJob() {
    BOOL in = FALSE;
    return IsProcessInJob(GetCurrentProcess(), nullptr, &in) && in;
}

std::string DefaultScript() {
    return "window visible\nsleep 300\nsend {\"cmd\":259,\"code\":0}\nsleep 300\nsend {\"cmd\":409}\nsleep 300\n"
           "quit 0\n";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    Log("start pid=" + std::to_string(GetCurrentProcessId()) + " cwd=" + doubles::ToUtf8(doubles::CurrentFolder()));
    g_in = GetStdHandle(STD_INPUT_HANDLE);
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (g_in == INVALID_HANDLE_VALUE) g_in = nullptr;
    if (g_out == INVALID_HANDLE_VALUE) g_out = nullptr;
    const std::wstring scriptFile = ScriptArgument();
    std::thread(ReadInput, scriptFile.empty()).detach();

    std::string script = doubles::ReadFileBeside(scriptFile.empty() ? L"demo_game_script.txt" : scriptFile.c_str());
    if (script.empty()) script = DefaultScript();
    std::istringstream lines(script);
    std::string line;
    int code = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string verb = line.substr(0, line.find(' '));
        std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
        if (verb == "window") {
            CreateGameWindow(rest);
        } else if (verb == "sleep") {
            Pump(static_cast<DWORD>(atoi(rest.c_str())));
        } else if (verb == "send") {
            Send(rest);
        } else if (verb == "send_lines") {
            SendLines(rest);
        } else if (verb == "wait_event") {
            size_t sp = rest.rfind(' ');
            std::string text = sp == std::string::npos ? rest : rest.substr(0, sp);
            DWORD ms = sp == std::string::npos ? 5000 : static_cast<DWORD>(atoi(rest.c_str() + sp + 1));
            Log(std::string("wait_event ") + (WaitEvent(text, ms) ? "seen " : "missed ") + text);
        } else if (verb == "send_until") {
            // <text> <ms> <json>: the text has no blank, the JSON is the rest of the line.
            std::istringstream parts(rest);
            std::string text, ms;
            parts >> text >> ms;
            std::string json;
            std::getline(parts >> std::ws, json);
            const DWORD limit = static_cast<DWORD>(atoi(ms.c_str()));
            const DWORD start = GetTickCount();
            bool seen = false;
            while (!seen && GetTickCount() - start < limit) {
                Send(json);
                seen = WaitEvent(text, 1000);
            }
            Log(std::string("send_until ") + (seen ? "seen " : "missed ") + text);
        } else if (verb == "wait_close") {
            const DWORD limit = static_cast<DWORD>(atoi(rest.c_str()));
            const DWORD start = GetTickCount();
            while (!g_closeAsked && GetTickCount() - start < limit) Pump(20);
            Log(std::string("wait_close ") + (g_closeAsked ? "seen" : "missed"));
        } else if (verb == "check_window") {
            CheckWindow(rest);
        } else if (verb == "wait_window") {
            WaitWindow(rest);
        } else if (verb == "wait_file") {
            size_t sp = rest.rfind(' ');
            std::string name = sp == std::string::npos ? rest : rest.substr(0, sp);
            const DWORD limit = sp == std::string::npos ? 5000 : static_cast<DWORD>(atoi(rest.c_str() + sp + 1));
            const std::wstring wide = doubles::FromUtf8(name);
            const DWORD start = GetTickCount();
            bool seen = doubles::FileExistsBeside(wide.c_str());
            while (!seen && GetTickCount() - start < limit) {
                Pump(50);
                seen = doubles::FileExistsBeside(wide.c_str());
            }
            Log(std::string("wait_file ") + (seen ? "seen " : "missed ") + name);
        } else if (verb == "start_copy") {
            StartCopy(rest);
        } else if (verb == "start_program") {
            StartProgram(rest, false);
        } else if (verb == "start_game_program") {
            StartProgram(rest, true);
        } else if (verb == "run_copy") {
            StartCopy(rest, true);
        } else if (verb == "wait_job") {
            const DWORD limit = static_cast<DWORD>(atoi(rest.c_str()));
            const DWORD start = GetTickCount();
            while (!InAJob() && GetTickCount() - start < limit) Pump(20);
            Log(std::string("wait_job ") + (InAJob() ? "seen" : "missed"));
        } else if (verb == "quit") {
            code = atoi(rest.c_str());
            break;
        }
    }
    Log("quit pid=" + std::to_string(GetCurrentProcessId()));
    return code;
}
