/*
 * Looks up, ends and starts Windows processes, and compares the paths of program files. Lookups
 * walk a Toolhelp snapshot, which shows the processes at one moment, so an id found there may be
 * out of date when it is used. The shell starts share the record built by StartRecord and differ
 * in flags, verb, waiting and who closes the process handle. Path comparisons first bring both
 * sides to one form through FullPath and then compare them with SameProgramPath.
 */
#include "foundation/process_util.h"

#include <tlhelp32.h>
#include <shellapi.h>

#include <cstdio>

#include "foundation/window_helpers.h"

namespace {

// Closes the handle it holds at the end of the scope. Both null and INVALID_HANDLE_VALUE count as
// no handle, because OpenProcess reports failure with the first and CreateToolhelp32Snapshot with
// the second.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    // A copy would close the same handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool TerminateById(DWORD processId) {
    Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (!process.valid()) return false;
    // TerminateProcess only starts the ending and returns at once, so the process may still exist
    // for a moment after true.
    return TerminateProcess(process.get(), 0) != FALSE;
}

// Fills the record the shell start functions share.
SHELLEXECUTEINFOW StartRecord(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory,
                              int show, const wchar_t* verb) {
    // The record keeps the caller's pointers, not copies: the texts must live until
    // ShellExecuteExW has returned.
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // Without this flag the shell hands back no process handle, and there would be nothing to wait
    // on or return.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = show ? SW_SHOWNORMAL : SW_HIDE;
    return info;
}

// Needs a valid handle with the right to wait and to query. Blocks the calling thread until the
// process ends; exitCode keeps its old value when the code cannot be read.
void WaitAndStore(HANDLE process, DWORD* exitCode) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code) && exitCode != nullptr) *exitCode = code;
}

}  // namespace

bool ProcessNameMatches(const wchar_t* candidate, const wchar_t* name) {
    if (candidate == nullptr || name == nullptr) return false;
    for (; *candidate && *name; ++candidate, ++name) {
        if (AsciiLower(*candidate) != AsciiLower(*name)) return false;
    }
    // The loop stops at the end of the shorter name, so equality here means both ended together:
    // "a.exe" against "a.exe2" compares NUL with "2" and fails.
    return *candidate == *name;
}

DWORD FindProcessIdByName(const wchar_t* name) {
    if (name == nullptr || *name == L'\0') return 0;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return 0;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size of the record is set beforehand.
    entry.dwSize = sizeof(entry);
    // Every entry is compared, the first one included.
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (ProcessNameMatches(entry.szExeFile, name)) return entry.th32ProcessID;
    }
    return 0;
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> list;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return list;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        list.push_back(ProcessEntry{entry.th32ProcessID, entry.th32ParentProcessID});
    return list;
}

bool KillProcessByName(const std::wstring& name) {
    const DWORD pid = FindProcessIdByName(name.c_str());
    if (pid == 0) return false;
    return TerminateById(pid);
}

bool KillProcessById(DWORD processId) {
    if (processId == 0) return false;
    return TerminateById(processId);
}

bool ProcessIsRunning(DWORD processId) {
    if (processId == 0) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    // A refusal shows that the process exists. The error is read before another call can replace
    // it.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    // A process object becomes signalled when the process ends, and may still be opened while
    // someone holds a handle to it. The zero timeout only asks: WAIT_TIMEOUT means not ended yet.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

HANDLE ShellExecuteProcess(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int show,
                           const wchar_t* verb) {
    SHELLEXECUTEINFOW info = StartRecord(file, parameters, directory, show, verb);
    if (!ShellExecuteExW(&info)) return nullptr;
    return info.hProcess;
}

bool StartHiddenProgram(const std::wstring& file, const std::wstring& parameters, const std::wstring& directory) {
    // An empty directory is passed as null, which leaves the choice of the working folder to the
    // shell.
    HANDLE process = ShellExecuteProcess(file.c_str(), parameters.c_str(), directory.empty() ? nullptr : directory.c_str(),
                                         0, nullptr);
    if (!process) return false;
    CloseHandle(process);
    return true;
}

bool StartProgramWithoutErrorBox(const std::wstring& file, const std::wstring& parameters,
                                 const std::wstring& directory) {
    SHELLEXECUTEINFOW info = StartRecord(file.c_str(), parameters.c_str(), directory.c_str(), 1, nullptr);
    info.fMask |= SEE_MASK_FLAG_NO_UI;
    // The shell can succeed without starting a process, for example when a running program takes
    // the request; that counts as not started here.
    if (!ShellExecuteExW(&info) || !info.hProcess) return false;
    CloseHandle(info.hProcess);
    return true;
}

bool ShellExecuteAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int wait,
                         int show, const wchar_t* verb, DWORD* exitCode) {
    SHELLEXECUTEINFOW info = StartRecord(file, parameters, directory, show, verb);
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return false;
    Handle process(info.hProcess);
    // Without wait, exitCode is left untouched and the handle is closed while the program runs on.
    if (wait) WaitAndStore(process.get(), exitCode);
    return true;
}

bool RunElevated(const wchar_t* file, const wchar_t* parameters, const wchar_t* /*ignored*/, int wait, int show,
                 int* code) {
    SHELLEXECUTEINFOW info = StartRecord(file, parameters, nullptr, show, L"runas");
    if (!ShellExecuteExW(&info)) {
        // Read directly after the failed call, before another call can change the error.
        if (code != nullptr) *code = static_cast<int>(GetLastError());
        return false;
    }
    Handle process(info.hProcess);
    // The shell may report success without a process handle. The result is then still true, but
    // nothing is waited for and code is not written.
    if (wait && process.valid()) {
        DWORD exit = 0;
        WaitAndStore(process.get(), &exit);
        if (code != nullptr) *code = static_cast<int>(exit);
    }
    return true;
}

bool RunElevatedVerbose(const wchar_t* file, const wchar_t* parameters, const wchar_t* ignored, int wait,
                        int show, int* code) {
    // A local result keeps the cause of a failure known even when the caller passes a null code.
    int result = 0;
    if (RunElevated(file, parameters, ignored, wait, show, &result)) {
        // Without wait there is no exit code, so the caller's value stays as it was instead of
        // becoming 0.
        if (code != nullptr && wait) *code = result;
        return true;
    }
    // The console texts are GBK: "the user refused the elevation", "the file to run was not found".
    if (result == ERROR_CANCELLED) {
        fputs("\xCC\xE1\xC9\xFD\xC8\xA8\xCF\xDE\xB1\xBB\xD3\xC3\xBB\xA7\xBE\xDC\xBE\xF8\n", stdout);
    } else if (result == ERROR_FILE_NOT_FOUND) {
        fputs("\xCB\xF9\xD2\xAA\xD6\xB4\xD0\xD0\xB5\xC4\xCE\xC4\xBC\xFE\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD\n", stdout);
    }
    if (code != nullptr) *code = result;
    return false;
}

BOOL RaiseWindowToTop(HWND hwnd) { return BringWindowToFront(hwnd, false); }

// Reads the window's own style bit only; a window with the bit set inside a hidden parent still
// gives 1.
int IsWindowStyleVisible(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) ? 1 : 0; }

namespace {

// The same file named in two ways: separators and letter case aside.
bool SameProgramPath(std::wstring a, std::wstring b) {
    for (wchar_t& c : a)
        if (c == L'/') c = L'\\';
    for (wchar_t& c : b)
        if (c == L'/') c = L'\\';
    // An ordinal comparison does not depend on the user's language settings; TRUE ignores letter
    // case.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The path made full (".." and "." resolved) with backslashes only; the text itself when that fails.
std::wstring FullPath(const std::wstring& path) {
    wchar_t full[MAX_PATH * 2] = {};
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    // On success n is the length without the closing NUL; when the buffer is too small it is the
    // size needed. Hence n must be below the 520 characters of the buffer, or the given text is
    // used.
    std::wstring result = n > 0 && n < MAX_PATH * 2 ? std::wstring(full, n) : path;
    for (wchar_t& c : result)
        if (c == L'/') c = L'\\';
    return result;
}

}  // namespace

std::wstring ProgramFileOf(HANDLE process) {
    wchar_t path[MAX_PATH * 2] = {};
    // Goes in as the room in characters and comes back as the length of the path without its NUL.
    DWORD size = MAX_PATH * 2;
    if (!process || !QueryFullProcessImageNameW(process, 0, path, &size)) return std::wstring();
    return std::wstring(path, size);
}

bool SameProgramFile(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && !b.empty() && SameProgramPath(FullPath(a), FullPath(b));
}

bool ProgramIsInFolder(const std::wstring& programPath, const std::wstring& folder) {
    if (programPath.empty() || folder.empty()) return false;
    std::wstring inside = FullPath(folder);
    // The closing separator keeps neighbours apart: C:\game becomes the 8 characters "C:\game\",
    // while C:\game2\x.exe begins with "C:\game2" and does not match. FullPath gives no empty text
    // for a non-empty folder, so back() is valid.
    if (inside.back() != L'\\') inside += L'\\';
    const std::wstring program = FullPath(programPath);
    // The strict size test refuses the folder itself; something must follow the separator.
    return program.size() > inside.size() && SameProgramPath(program.substr(0, inside.size()), inside);
}

bool ProcessOfImageRuns(const std::wstring& programPath) {
    if (programPath.empty()) return false;
    // Made full once before the walk, since each candidate is compared with it.
    const std::wstring wanted = FullPath(programPath);
    const size_t cut = wanted.find_last_of(L"\\/");
    const std::wstring fileName = cut == std::wstring::npos ? wanted : wanted.substr(cut + 1);
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // The snapshot's name first: only processes of the file's name are asked for their path.
        if (!SameProgramPath(entry.szExeFile, fileName)) continue;
        // The limited right is enough for ProgramFileOf and is granted for more processes than the
        // full query right.
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process.valid()) continue;
        const std::wstring path = ProgramFileOf(process.get());
        if (!path.empty() && SameProgramPath(path, wanted)) return true;
    }
    return false;
}
