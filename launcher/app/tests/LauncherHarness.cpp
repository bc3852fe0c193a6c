/*
 * Lays out launcher installations in scratch folders, runs real launcher processes in them and
 * collects what they leave behind. MakeInstall builds on the path and text helpers to place the
 * program, its data files, the skin and the game doubles, and returns the exe path. Run chains
 * Start and Wait: the process handle passes from one to the other, and Wait answers message boxes
 * until the process ends or its time is up. ReadLogOf and WaitForFileText then read the results
 * from disk, which is the channel through which tests see inside the other process.
 */
#include "LauncherHarness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

#include "InitDataCipher.h"
#include "foundation/exe_location.h"
#include "foundation/string_util.h"

namespace harness {

std::wstring Widen(const std::string& s) { return Utf8ToWide(s); }

std::string Narrow(const std::wstring& w) { return WideToUtf8(w); }

std::wstring BinDir() { return GetExeDirectory(); }

// Creates just the last folder level of the target, so its parent must exist already. An existing
// folder makes CreateDirectoryW fail harmlessly, and an existing target file is overwritten.
bool CopyInto(const std::wstring& from, const std::wstring& to) {
    std::wstring folder = to.substr(0, to.find_last_of(L"\\/"));
    CreateDirectoryW(folder.c_str(), nullptr);
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// Creates each level in turn, starting at index 3 to step over a drive root such as "b:\". For
// "b:\a\c\" it makes "b:\a", then "b:\a\c"; levels that exist already fail without effect.
static void MakeDirs(const std::wstring& path) {
    for (size_t i = 3; i < path.size(); ++i)
        if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

// Copies a folder with everything under it (both paths end with a separator).
void CopyTree(const std::wstring& from, const std::wstring& to) {
    MakeDirs(to.substr(0, to.size() - 1));
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((from + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = fd.cFileName;
        // Following these two entries would recurse into the same folder or its parent without
        // end.
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CopyTree(from + name + L"\\", to + name + L"\\");
        else
            CopyFileW((from + name).c_str(), (to + name).c_str(), FALSE);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

// Binary mode keeps the bytes as given, so "\r\n" and enciphered data are not altered; earlier
// content is replaced.
void WriteText(const std::wstring& path, const std::string& text) {
    MakeDirs(path.substr(0, path.find_last_of(L"\\/")));
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A file that is missing or cannot be opened reads as an empty string, so callers can poll for a
// file that does not exist yet.
std::string ReadText(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteInitDat(const std::wstring& installDir, const std::string& json) {
    WriteText(installDir + L"res\\data\\init.dat", initdata::Encipher(json));
}

std::wstring MakeInstall(const std::wstring& dir, const InstallOptions& opt) {
    MakeDirs(dir);
    std::wstring exe = dir + L"qvLauncher.exe";
    CopyInto(BinDir() + L"qvLauncher_test.exe", exe);
    if (!opt.initJson.empty()) {
        // Reports go to a loopback port where nothing listens unless the test names its own.
        std::string init = opt.initJson;
        // The size check leaves "{}" alone, where the inserted trailing comma would break the
        // JSON. {"op_id":"x"} becomes {"collect_url":"...","op_id":"x"}.
        if (init.find("\"collect_url\"") == std::string::npos && init.size() > 2 && init[0] == '{')
            init.insert(1, "\"collect_url\":\"http://127.0.0.1:9/collect\",");
        WriteInitDat(dir, init);
    }
    if (!opt.customJson.empty()) WriteText(dir + L"res\\data\\custom.dat", opt.customJson);
    // Installations of parallel tests must not meet in one instance policy: each gets its own sguid.
    std::string event = opt.eventJson;
    // Hashing the folder gives repeated starts of one installation the same sguid, so they still
    // meet each other.
    if (event.empty()) event = "{\"sguid\":\"t" + std::to_string(std::hash<std::wstring>()(dir)) + "\"}";
    WriteText(dir + L"res\\data\\event", event);
    WriteText(dir + L"res\\data\\test_channel.json", opt.channelJson);
    if (opt.withSkin) {
        // The shipped skin, with a language list of two languages of the test's own.
        CopyTree(BinDir() + L"res\\", dir + L"res\\");
        std::string list = ReadText(dir + L"res\\res.xml");
        // The test entries go inside the root element, before its last closing tag; a list without
        // that tag gets them at its end. This must follow CopyTree, which overwrites res.xml.
        size_t end = list.rfind("</res>");
        if (end == std::string::npos) end = list.size();
        list.insert(end,
                    "<test><file id=\"XML_LANG_LIST\" path=\"lang\\list.xml\"/><file id=\"en\" "
                    "path=\"lang\\en.json\"/>"
                    "<file id=\"fr\" path=\"lang\\fr.json\"/></test>");
        WriteText(dir + L"res\\res.xml", list);
        // The literal for "Français" is split after \xa7 because the following "a" is a hex digit
        // and would be read as part of the escape.
        WriteText(dir + L"res\\lang\\list.xml",
                  "<language><item key=\"en\" web_local=\"en-US\">English</item>"
                  "<item key=\"fr\" web_local=\"fr-FR\">Fran\xc3\xa7"
                  "ais</item></language>");
        WriteText(dir + L"res\\lang\\en.json", "{\"Notice\":\"Notice\",\"OK\":\"OK\"}");
        WriteText(dir + L"res\\lang\\fr.json", "{\"Notice\":\"Avis\",\"OK\":\"D'accord\"}");
    }
    if (opt.withGame) {
        CopyInto(BinDir() + L"doubles\\vordic.dll", dir + L"vordic.dll");
        CopyInto(BinDir() + L"doubles\\demo_game.exe", dir + L"game\\demo_game.exe");
        if (!opt.gameScript.empty()) WriteText(dir + L"game\\demo_game_script.txt", opt.gameScript);
    }
    return exe;
}

HANDLE Start(const std::wstring& exe, const std::wstring& args, DWORD* pid) {
    // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
    // to its command line, hence the modifiable buffer passed below.
    std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        // The test fails on the null handle; its output says why the start did not happen.
        const DWORD error = GetLastError();
        fwprintf(stderr, L"Start: CreateProcessW failed for %ls (error %lu)\n", exe.c_str(), error);
        return nullptr;
    }
    CloseHandle(pi.hThread);
    if (pid) *pid = pi.dwProcessId;
    return pi.hProcess;
}

namespace {
struct DialogScan {
    DWORD pid;
    std::vector<HWND> found;
};
// Collects the visible windows of one process that have the system dialog class "#32770", which
// message boxes use. Returning TRUE keeps the enumeration going past the first match.
BOOL CALLBACK ScanProc(HWND hwnd, LPARAM lp) {
    auto* scan = reinterpret_cast<DialogScan*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (pid == scan->pid && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd)) scan->found.push_back(hwnd);
    return TRUE;
}
// Joins the text of the dialog's static controls in enumeration order, with no separator; buttons
// are left out because their class differs.
BOOL CALLBACK TextProc(HWND child, LPARAM lp) {
    auto* text = reinterpret_cast<std::wstring*>(lp);
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (wcscmp(cls, L"Static") == 0) {
        wchar_t buf[1024] = {};
        GetWindowTextW(child, buf, 1024);
        if (buf[0]) *text += buf;
    }
    return TRUE;
}
}  // namespace

// Polls every 100 ms, so boxes are noticed while the process runs. The process handle stays open
// for the caller to close.
RunResult Wait(HANDLE process, DWORD pid, DWORD timeoutMs) {
    RunResult r;
    DWORD start = GetTickCount();
    // A box can still be visible on the next pass, since its OK is only posted; remembering its
    // handle keeps it from being recorded and pressed twice.
    std::vector<HWND> pressed;
    while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
        // Unsigned subtraction stays right when the tick count wraps round to zero.
        if (GetTickCount() - start > timeoutMs) {
            r.timedOut = true;
            TerminateProcess(process, 0xDEAD);
            // Termination completes asynchronously; waiting here lets the exit code read below be
            // the final one rather than that of a running process.
            WaitForSingleObject(process, 5000);
            break;
        }
        DialogScan scan{pid, {}};
        EnumWindows(ScanProc, reinterpret_cast<LPARAM>(&scan));
        for (HWND dlg : scan.found) {
            if (std::find(pressed.begin(), pressed.end(), dlg) != pressed.end()) continue;
            wchar_t caption[256] = {};
            GetWindowTextW(dlg, caption, 256);
            std::wstring text;
            EnumChildWindows(dlg, TextProc, reinterpret_cast<LPARAM>(&text));
            r.dialogs.push_back(std::wstring(caption) + L"|" + text);
            pressed.push_back(dlg);
            PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        }
    }
    GetExitCodeProcess(process, &r.exitCode);
    return r;
}

RunResult Run(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs) {
    DWORD pid = 0;
    HANDLE h = Start(exe, args, &pid);
    if (!h) return RunResult();
    RunResult r = Wait(h, pid, timeoutMs);
    CloseHandle(h);
    return r;
}

std::string ReadLauncherLog(const std::wstring& dir) { return ReadLogOf(dir, L"main_"); }

namespace {

// The order of run logs: their start time, then the number a later run of the same second gets
// ("main_<time>_2_log.txt" is newer than "main_<time>_log.txt").
std::pair<std::wstring, unsigned long> RunLogOrder(const std::wstring& name, size_t prefixSize) {
    // With prefix "main_", "main_20200101000000_2_log.txt" has its time at 5 to 18 and its number
    // at 20, giving 2. Without a number, position 20 holds the "l" of "log" and the run counts as
    // 1.
    const std::wstring time = name.substr(prefixSize, 14);
    const size_t number = prefixSize + 15;
    const unsigned long n = name.size() > number && name[number - 1] == L'_' && iswdigit(name[number])
                                ? std::wcstoul(name.c_str() + number, nullptr, 10)
                                : 1;
    return {time, n};
}

}  // namespace

std::string ReadLogOf(const std::wstring& dir, const std::wstring& prefix) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"log\\" + prefix + L"*_log.txt").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::wstring newest;
    do {
        // Comparing names as plain text would put "_2_log" before "_log", because "2" sorts before
        // "l", and so pick the older run.
        if (newest.empty() ||
            RunLogOrder(fd.cFileName, prefix.size()) > RunLogOrder(newest, prefix.size()))
            newest = fd.cFileName;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::string raw = ReadText(dir + L"log\\" + newest);
    // Drops the two-byte UTF-16 byte-order mark, recognised by its first byte, so it does not end
    // up in the converted text.
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF) raw.erase(0, 2);
    std::wstring w(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2);
    return Narrow(w);
}

// Rereads the whole file every 50 ms and looks at least once, even with a timeout of 0. Text left
// from an earlier run matches at once, so delete the file before waiting for a new run.
bool WaitForFileText(const std::wstring& path, const std::string& text, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    do {
        if (ReadText(path).find(text) != std::string::npos) return true;
        Sleep(50);
    } while (GetTickCount() - start < timeoutMs);
    return false;
}

}  // namespace harness
