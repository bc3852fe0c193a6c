#pragma once
// A scene for process-level tests of dravik_main: the loader and the launcher double copied into
// a game folder of the test's own, the game's Uninstall key pointing there, a fresh setting.xml,
// and the partner platform double with its three windows and its record of what it received.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace loadertest {

class LoaderScene {
  public:
    LoaderScene();
    ~LoaderScene();

    // Copies the launcher double (dravik.exe) into the game folder.
    void InstallLauncher();
    // Starts Glimmora.exe with extra arguments and waits for its windows.
    void StartPlatform(const std::wstring& extraArgs = L"");
    void StopPlatform();

    // Runs the loader from the game folder with |args| and waits at most |timeoutMs| for its end;
    // returns its exit code (STILL_ACTIVE when it was still running and had to be stopped).
    DWORD RunLoader(const std::wstring& args, DWORD timeoutMs = 60000);
    // Starts a process and keeps its handle for the clean-up.
    HANDLE Start(const std::wstring& exe, const std::wstring& args);

    const std::wstring& GameDir() const { return m_gameDir; }
    std::wstring LoaderPath() const { return m_gameDir + L"dravik_main.exe"; }
    std::wstring LauncherPath() const { return m_gameDir + L"dravik.exe"; }
    std::wstring BinDir() const;

    HWND Manager() const { return m_manager; }
    HWND Platform() const { return m_platform; }
    HWND Client() const { return m_client; }
    static std::wstring Decimal(HWND hwnd);

    // Lines the platform double recorded so far; waits until |count| lines exist or the time ends.
    std::vector<std::string> PlatformLines(size_t count = 0, DWORD timeoutMs = 10000) const;
    // The launcher double's start blocks (each a map of its key=value lines); waits until |count|
    // blocks exist or the time ends.
    std::vector<std::map<std::string, std::string>> LauncherStarts(size_t count = 0,
                                                                   DWORD timeoutMs = 20000) const;
    std::string LauncherRecord() const;
    // Whether the launcher double's record holds |text|; waits for it until the time ends (the
    // double writes some lines after starting a process, which may act before those lines come).
    bool LauncherRecordHas(const std::string& text, DWORD timeoutMs = 20000) const;

    // Waits until |path| exists.
    static bool WaitForFile(const std::wstring& path, DWORD timeoutMs);

  private:
    std::wstring m_gameDir;
    std::wstring m_platformRecord;
    HANDLE m_platformProcess = nullptr;
    HWND m_manager = nullptr;
    HWND m_platform = nullptr;
    HWND m_client = nullptr;
    std::vector<HANDLE> m_processes;
};

}  // namespace loadertest
