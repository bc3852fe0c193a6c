/*
 * Builds and tears down the surroundings in which the real loader process runs. The constructor
 * prepares the game folder, the registry values and the setting file; InstallLauncher and
 * StartPlatform add the two doubles when a test wants them, and RunLoader runs the loader to its
 * end. The doubles' text records lie in the game folder, where PlatformLines and LauncherStarts
 * poll them. The registry key and the setting file belong to the user, not to the scene, so two
 * scenes must not live at once.
 */
#include "loader_scene.h"

#include <gtest/gtest.h>
#include <test_env.h>

#include <sstream>

#include "common_utils.h"
#include "loader_settings.h"
#include "loader_test_env.h"

namespace loadertest {
namespace {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dravik";

// Text after the last line end counts as a line too, and empty lines are kept.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The size is in bytes and includes the closing zero: abc gives 8.
void SetRegString(HKEY key, const wchar_t* name, const std::wstring& value) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Gives the process graceMs to end by itself, then ends it by force and waits up to 5 seconds for
// it to be gone. The handle is closed here, so the caller must not use it again; null is ignored.
void StopProcess(HANDLE process, DWORD graceMs) {
    if (process == nullptr) return;
    if (::WaitForSingleObject(process, graceMs) == WAIT_TIMEOUT) {
        ::TerminateProcess(process, 99);
        ::WaitForSingleObject(process, 5000);
    }
    ::CloseHandle(process);
}

}  // namespace

LoaderScene::LoaderScene() {
    // Names are appended to the folder without a separator, so it must end in a backslash.
    m_gameDir = Wide(qvtest::MakeScratchDir());
    // EXPECT is used because gtest's ASSERT macros do not work in a constructor.
    EXPECT_TRUE(::CopyFileW((BinDir() + L"dravik_main.exe").c_str(), LoaderPath().c_str(), FALSE));
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr);
    SetRegString(key, L"DisplayIcon", LoaderPath());
    SetRegString(key, L"FileParam", L"fp1");
    ::RegCloseKey(key);
    ::DeleteFileW(GetSettingFilePath().c_str());
    m_platformRecord = m_gameDir + L"platform_record.txt";
}

LoaderScene::~LoaderScene() {
    StopPlatform();
    // Launcher doubles started by loaders are not our children: end them by the ids they recorded.
    for (const auto& start : LauncherStarts(0, 0)) {
        auto it = start.find("pid");
        if (it == start.end()) continue;
        HANDLE p = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(it->second));
        if (p != nullptr) {
            ::TerminateProcess(p, 99);
            ::WaitForSingleObject(p, 5000);
            ::CloseHandle(p);
        }
    }
    for (HANDLE p : m_processes) StopProcess(p, 0);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
    ::DeleteFileW(GetSettingFilePath().c_str());
}

std::wstring LoaderScene::BinDir() const { return GetModuleDir() + L"\\"; }

std::wstring LoaderScene::Decimal(HWND hwnd) { return std::to_wstring(reinterpret_cast<LONG_PTR>(hwnd)); }

void LoaderScene::InstallLauncher() {
    ASSERT_TRUE(::CopyFileW((BinDir() + L"dravik.exe").c_str(), LauncherPath().c_str(), FALSE));
}

// The returned handle stays owned by m_processes, so callers must not close it. The child runs in
// the game folder. When the start fails, the test is marked as failed and null comes back.
HANDLE LoaderScene::Start(const std::wstring& exe, const std::wstring& args) {
    std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets the string's own buffer.
    if (!::CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, m_gameDir.c_str(), &si,
                          &pi)) {
        ADD_FAILURE() << "cannot start " << Narrow(exe) << ": " << ::GetLastError();
        return nullptr;
    }
    ::CloseHandle(pi.hThread);
    m_processes.push_back(pi.hProcess);
    return pi.hProcess;
}

void LoaderScene::StartPlatform(const std::wstring& extraArgs) {
    m_platformProcess = Start(BinDir() + L"Glimmora.exe", L"\"" + m_platformRecord + L"\" " + extraArgs);
    ASSERT_NE(m_platformProcess, nullptr);
    // Left in the list, the handle would be closed twice.
    m_processes.pop_back();  // stopped by StopPlatform
    ASSERT_TRUE(WaitForFile(m_platformRecord + L".ready", 20000));
    // The file appears by a rename, and the renaming handle may still be open for a moment (it
    // shares no delete access), so a first read can come back empty: read until every role is there.
    std::map<std::string, std::string> handles;
    const char* roles[] = {"manager", "platform", "glimmora"};
    auto complete = [&] {
        for (const char* role : roles) {
            if (handles[role].empty()) return false;
        }
        return true;
    };
    // Unsigned tick arithmetic keeps the 5 second limit right when the counter wraps.
    for (DWORD start = ::GetTickCount(); !complete() && ::GetTickCount() - start < 5000; ::Sleep(50)) {
        for (const std::string& line : SplitLines(ReadFileBytes(m_platformRecord + L".ready"))) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) handles[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    ASSERT_TRUE(complete()) << ReadFileBytes(m_platformRecord + L".ready");
    auto handle = [&](const char* role) {
        return reinterpret_cast<HWND>(static_cast<LONG_PTR>(std::stoll(handles[role])));
    };
    m_manager = handle("manager");
    m_platform = handle("platform");
    m_client = handle("glimmora");
    ASSERT_TRUE(::IsWindow(m_manager) && ::IsWindow(m_platform) && ::IsWindow(m_client));
}

// Asks the client window to close and ends the process by force if it is still there after 5
// seconds. The reset to null turns the destructor's call into a no-op after a test's own.
void LoaderScene::StopPlatform() {
    if (m_platformProcess == nullptr) return;
    if (::IsWindow(m_client)) ::PostMessageW(m_client, WM_CLOSE, 0, 0);
    StopProcess(m_platformProcess, 5000);
    m_platformProcess = nullptr;
}

// STILL_ACTIVE also comes back when the start failed. After a timeout, the exit code 99 of the
// forced end is not reported.
DWORD LoaderScene::RunLoader(const std::wstring& args, DWORD timeoutMs) {
    HANDLE process = Start(LoaderPath(), args);
    if (process == nullptr) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    if (::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process, &code);
    } else {
        ADD_FAILURE() << "the loader did not end within " << timeoutMs << " ms";
        ::TerminateProcess(process, 99);
        ::WaitForSingleObject(process, 5000);
    }
    return code;
}

// Looks at least once, so a time limit of 0 is a plain existence test.
bool LoaderScene::WaitForFile(const std::wstring& path, DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    while (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (::GetTickCount() - start >= timeoutMs) return false;
        ::Sleep(50);
    }
    return true;
}

std::vector<std::string> LoaderScene::PlatformLines(size_t count, DWORD timeoutMs) const {
    DWORD start = ::GetTickCount();
    for (;;) {
        // Whole lines only: the double may be writing the last one.
        std::string text = ReadFileBytes(m_platformRecord);
        // Without any line feed rfind gives npos, and npos + 1 is 0, so no line is taken.
        std::vector<std::string> lines = SplitLines(text.substr(0, text.rfind('\n') + 1));
        // When the time ends, the lines so far are returned, so the caller must check how many
        // came.
        if (lines.size() >= count || ::GetTickCount() - start >= timeoutMs) return lines;
        ::Sleep(50);
    }
}

std::string LoaderScene::LauncherRecord() const { return ReadFileBytes(m_gameDir + L"launcher_record.txt"); }

bool LoaderScene::LauncherRecordHas(const std::string& text, DWORD timeoutMs) const {
    DWORD start = ::GetTickCount();
    for (;;) {
        if (LauncherRecord().find(text) != std::string::npos) return true;
        if (::GetTickCount() - start >= timeoutMs) return false;
        ::Sleep(50);
    }
}

// A block opens with a start line, whose words may carry pairs such as pid=7, and closes with a
// line that reads end; the pairs between go into the same map. The whole record is read anew on
// each round, so a block still being written is left out until its end line is there.
std::vector<std::map<std::string, std::string>> LoaderScene::LauncherStarts(size_t count,
                                                                            DWORD timeoutMs) const {
    DWORD start = ::GetTickCount();
    for (;;) {
        std::vector<std::map<std::string, std::string>> blocks;
        std::map<std::string, std::string> block;
        bool open = false;
        for (const std::string& line : SplitLines(LauncherRecord())) {
            if (line.rfind("start ", 0) == 0) {
                block.clear();
                open = true;
                std::istringstream words(line.substr(6));
                std::string word;
                while (words >> word) {
                    size_t eq = word.find('=');
                    if (eq != std::string::npos) block[word.substr(0, eq)] = word.substr(eq + 1);
                }
            } else if (line == "end" && open) {
                blocks.push_back(block);
                open = false;
            } else if (open) {
                size_t eq = line.find('=');
                // The split is at the first equals sign, so a value may hold more of them.
                if (eq != std::string::npos) block[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        if (blocks.size() >= count || ::GetTickCount() - start >= timeoutMs) return blocks;
        ::Sleep(50);
    }
}

}  // namespace loadertest
