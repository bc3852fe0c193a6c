/*
 * Wraps Win32 calls and foundation library functions so that the application core deals in plain
 * strings and true or false. Failures come back as an empty text or false without their cause. The
 * functions keep no state of their own between calls; what they share is the foundation's process
 * log, which OpenLog, WriteLog and CloseLog pass through to. Several build on one another: the
 * parent folder is cut from the executable's folder, the timestamp goes through WFormat, and
 * ending a process by name finds the id and leaves the rest to the call by id.
 */
#include "TextUtil.h"

#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/process_util.h"
#include "foundation/string_util.h"

namespace qvapp {

// The conversions are the foundation's (each stops at the text's first NUL).
std::wstring Utf8ToWide(const std::string& s) { return ::Utf8ToWide(s); }
// The leading :: is needed: without it the name would resolve to this function, which would call
// itself without end.
std::string WideToUtf8(const std::wstring& w) { return ::WideToUtf8(w); }
std::wstring AnsiToWide(const std::string& s) { return ::AnsiToWide(s); }
std::string WideToAnsi(const std::wstring& w) { return ::WideToAnsi(w); }

namespace {
std::wstring VFormat(const wchar_t* fmt, va_list args) {
    wchar_t buf[4096];
    // msvcrt's formatter: "%s" in a wide format takes a wide text.
    int n = _vsnwprintf(buf, 4095, fmt, args);
    // A negative result means the text did not fit, and then no terminator was written. The cut
    // text is closed in the last of the 4096 slots.
    if (n < 0) n = 4095;
    buf[n] = L'\0';
    return buf;
}
}  // namespace

std::wstring WFormat(const wchar_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::wstring s = VFormat(fmt, args);
    va_end(args);
    return s;
}

std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(ws);
    // For " ab " b is 1 and e is 2, so 2 characters are kept.
    return s.substr(b, e - b + 1);
}

std::wstring ExeDirectory() { return GetExeDirectory(); }

std::wstring ExeParentDirectory() {
    std::wstring dir = ExeDirectory();
    // Keeps size() - 2 below from wrapping round to a huge position.
    if (dir.size() < 2) return std::wstring();
    // The search starts before the trailing separator, which would otherwise be the one found.
    // "C:\App\bin\" has 11 characters: from index 9 the search stops at 6, giving "C:\App\". "C:\"
    // has no earlier separator and gives an empty text.
    size_t cut = dir.find_last_of(L"\\/", dir.size() - 2);
    return cut == std::wstring::npos ? std::wstring() : dir.substr(0, cut + 1);
}

std::wstring ExeFileName() {
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    // n is the number of characters copied, so a failed call (0) gives an empty name.
    std::wstring p(path, n);
    size_t cut = p.find_last_of(L"\\/");
    return cut == std::wstring::npos ? p : p.substr(cut + 1);
}

bool FileExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    // The first test must stay: INVALID_FILE_ATTRIBUTES has all bits set, so a missing path would
    // pass for a directory.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectories(const std::wstring& path) {
    if (path.empty()) return false;
    std::wstring p = path;
    while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    if (DirectoryExists(p)) return true;
    size_t cut = p.find_last_of(L"\\/");
    // Parents are made first, by recursion. The limit of 2 stops at the drive: in "C:\a" the
    // separator is at index 2, and the root is not asked for. The parents' result is not looked
    // at, since the call below fails without them.
    if (cut != std::wstring::npos && cut > 2) CreateDirectories(p.substr(0, cut));
    // A folder that someone else created since the check above counts as success.
    return CreateDirectoryW(p.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string ReadFileHead(const std::wstring& path, size_t limit) {
    // Sharing write access lets a file be read that another program still has open for writing.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::string();
    std::string out(limit, '\0');
    size_t total = 0;
    DWORD got = 0;
    // One read may return less than asked, so reading goes on until the limit, the end of the file
    // (got is 0) or an error.
    while (total < limit && ReadFile(f, &out[total], static_cast<DWORD>(limit - total), &got, nullptr) &&
           got > 0)
        total += got;
    CloseHandle(f);
    // Cuts off the unused zeros. After an error midway, the bytes read so far are still returned.
    out.resize(total);
    return out;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    // An existing file is emptied here, so a false from the write below does not mean that the old
    // content is still there.
    HANDLE f =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
    return ok && written == bytes.size();
}

std::wstring ReadIniString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                           DWORD capacity) {
    // A value is cut to capacity - 1 characters, 259 by default. A missing key and an empty value
    // both give an empty text.
    std::vector<wchar_t> buf(capacity + 1, L'\0');
    GetPrivateProfileStringW(section, key, L"", buf.data(), capacity, file.c_str());
    return buf.data();
}

bool WriteIniString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                    const std::wstring& value) {
    return WritePrivateProfileStringW(section, key, value.c_str(), file.c_str()) != FALSE;
}

bool StartHidden(const std::wstring& file, const std::wstring& params, const std::wstring& folder,
                 DWORD* pid) {
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof(sei);
    // The first flag asks for the process handle, which the id is read from; the second keeps the
    // shell from showing error boxes.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    sei.lpFile = file.c_str();
    sei.lpParameters = params.c_str();
    sei.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    sei.nShow = SW_HIDE;
    if (!ShellExecuteExW(&sei)) return false;
    // The shell can succeed without handing over a process. The result is then true and *pid is
    // left as the caller set it.
    if (sei.hProcess) {
        if (pid) *pid = GetProcessId(sei.hProcess);
        CloseHandle(sei.hProcess);
    }
    return true;
}

bool KillProcessById(DWORD pid) { return ::KillProcessById(pid); }

bool KillProcessByName(const std::wstring& exeName) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W pe{};
    // Process32FirstW fails unless the size is set.
    pe.dwSize = sizeof(pe);
    bool killed = false;
    for (BOOL more = Process32FirstW(snap, &pe); more && !killed; more = Process32NextW(snap, &pe)) {
        // The launcher never ends itself, even when asked for its own name. If a match cannot be
        // ended, the search goes on to the next one.
        if (_wcsicmp(pe.szExeFile, exeName.c_str()) == 0 && pe.th32ProcessID != GetCurrentProcessId())
            killed = KillProcessById(pe.th32ProcessID);
    }
    CloseHandle(snap);
    return killed;
}

std::wstring TimestampText() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    // Zero padding gives 14 digits in every case, so the texts sort by local time.
    return WFormat(L"%04u%02u%02u%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

std::string DateTimeText() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[64];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return buf;
}

std::string DeviceId() {
    // A stable text per machine: the system volume's serial and the computer name, hashed.
    DWORD serial = 0;
    GetVolumeInformationW(L"C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
    wchar_t name[64] = {};
    DWORD n = 64;
    GetComputerNameW(name, &n);
    // A failed query leaves its part empty or 0 and the id is made from the rest. Name "PC" and
    // serial 12 give the seed "PC12".
    std::string seed = WideToUtf8(name) + std::to_string(serial);
    uint64_t h1 = 1469598103934665603ULL, h2 = 1099511628211ULL;
    // Two different 64-bit mixes give 32 hex digits. Changing a constant, the seed or the order of
    // steps changes the id of existing machines. The unsigned type keeps bytes above 127 from
    // being sign-extended.
    for (unsigned char c : seed) {
        h1 = (h1 ^ c) * 1099511628211ULL;
        h2 = (h2 + c) * 6364136223846793005ULL + 1;
    }
    char buf[40];
    snprintf(buf, sizeof(buf), "%016llx%016llx", static_cast<unsigned long long>(h1),
             static_cast<unsigned long long>(h2));
    return buf;
}

std::string OsDescription() {
    typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOW*);
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof(v);
    // RtlGetVersion gives the real version, whereas GetVersionEx answers according to the
    // program's manifest. Without it the fields stay 0 and the name stays "WinUnknown".
    auto get = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (get) get(&v);
    SYSTEM_INFO si{};
    // The native call reports a 64-bit system to a 32-bit process too.
    GetNativeSystemInfo(&si);
    bool is64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
    std::string name = "WinUnknown";
    // Windows 11 still reports major version 10, so the build decides: 19045 gives "Win10", 22631
    // gives "Win11".
    if (v.dwMajorVersion == 10)
        name = v.dwBuildNumber >= 22000 ? "Win11" : "Win10";
    else if (v.dwMajorVersion == 6 && v.dwMinorVersion == 3)
        name = "Win8.1";
    else if (v.dwMajorVersion == 6 && v.dwMinorVersion == 2)
        name = "Win8";
    else if (v.dwMajorVersion == 6 && v.dwMinorVersion == 1)
        name = "Win7";
    return name + (is64 ? "_64" : "_32");
}

// ---- the log ----
// The core writes into the foundation's one process log, so that its lines and those of the
// update, the reporter and the foundation's own services land in the same file.

void OpenLog(const std::wstring& path) { ::OpenLog(true, true, path.c_str()); }

void CloseLog() { ::OpenLog(true, false, nullptr); }

void WriteLog(const wchar_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ::WriteLogV(fmt, args);
    va_end(args);
}

}  // namespace qvapp
