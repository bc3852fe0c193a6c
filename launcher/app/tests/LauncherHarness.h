#pragma once
// Builds a launcher installation in a scratch folder (the test build of the launcher, init.dat,
// custom.dat, the policy file, a skin, the doubles) and runs real launcher processes in it.
#include <windows.h>

#include <string>
#include <vector>

namespace harness {

// Sent to the test launcher's window by another program: the window records "Probe" among its
// channel's operations and answers 1.
constexpr UINT kWindowProbeMessage = WM_APP + 0x51;

std::wstring Widen(const std::string& s);
std::string Narrow(const std::wstring& w);
// b:\bin\ (the folder of the running test program).
std::wstring BinDir();
bool CopyInto(const std::wstring& from, const std::wstring& to);
void WriteText(const std::wstring& path, const std::string& text);
std::string ReadText(const std::wstring& path);
void WriteInitDat(const std::wstring& installDir, const std::string& json);

struct InstallOptions {
    std::string initJson;  // empty: no init.dat
    std::string customJson = "{\"wnd_visible\":1,\"wnd_title\":\"Test launcher\"}";
    std::string eventJson;  // empty: no policy file
    std::string channelJson = "{}";
    bool withGame = false;   // vordic.dll double and game\demo_game.exe
    std::string gameScript;  // demo_game_script.txt
    bool withSkin = true;
};

// Makes <dir>\qvLauncher.exe and its files; returns the exe path.
std::wstring MakeInstall(const std::wstring& dir, const InstallOptions& opt);

struct RunResult {
    DWORD exitCode = 0xFFFFFFFF;
    bool timedOut = false;
    std::vector<std::wstring> dialogs;  // "caption|text" of each message box pressed
};

// Starts a process; returns its handle (caller closes) and id.
HANDLE Start(const std::wstring& exe, const std::wstring& args, DWORD* pid = nullptr);
// Waits for a process, pressing OK on its message boxes meanwhile.
RunResult Wait(HANDLE process, DWORD pid, DWORD timeoutMs);
RunResult Run(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs);

// The text of the newest log\main_*_log.txt under dir (UTF-16 turned into UTF-8).
std::string ReadLauncherLog(const std::wstring& dir);
// The text of the newest log\<prefix>*_log.txt under dir (UTF-16 turned into UTF-8).
std::string ReadLogOf(const std::wstring& dir, const std::wstring& prefix);
bool WaitForFileText(const std::wstring& path, const std::string& text, DWORD timeoutMs);

}  // namespace harness
