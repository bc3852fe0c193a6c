#include "foundation/file_logger.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

constexpr int kMaxFormatLength = 300;
constexpr int kTextBuffer = 2048;  // formatted text: at most 2,047 characters
constexpr int kLineBuffer = 4160;  // prefix + text + LF, with every LF doubled
constexpr DWORD kLockWaitMs = 500;
// The close waits longer than a line: it must not end the file under a writer.
constexpr DWORD kCloseLockWaitMs = 5000;

// Process-wide state. OpenLog runs on the UI thread at start-up and at exit; WriteLog reads these
// from every thread, so they are atomics rather than plain variables.
std::atomic<bool> g_enabled{false};
std::atomic<HANDLE> g_lock{nullptr};  // auto-reset event, exists exactly while logging is enabled
std::atomic<HANDLE> g_file{INVALID_HANDLE_VALUE};
std::atomic<bool> g_fileOpen{false};
std::atomic<LogDebugSink> g_sink{nullptr};
// This run's bytes in the file against its limit; read and changed under the writers' lock (OpenLog
// resets them before the file is handed to the writers).
unsigned long long g_limit = kLogFileLimitBytes;
unsigned long long g_written = 0;
bool g_overLimit = false;

enum class LineKind { Ordinary, Kept, End };

void ToDebugger(const wchar_t* text) {
    LogDebugSink sink = g_sink.load();
    if (sink) {
        sink(text);
    } else {
        OutputDebugStringW(text);
    }
}

// msvcrt's formatter keeps the Microsoft meaning of %s in a wide format (a wide argument) and
// reports -1, without a terminator, when the text does not fit.
int FormatInto(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    return _vsnwprintf(buffer, count, format, args);
}

// A line as the file holds it: the time prefix, the text, LF; every LF written as CR LF. Returns
// its length in characters.
int ComposeLine(const wchar_t* text, wchar_t (&line)[kLineBuffer]) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    int length = swprintf(line, kLineBuffer, L"%02u-%02u %02u:%02u:%02u: ", now.wMonth, now.wDay, now.wHour,
                          now.wMinute, now.wSecond);
    if (length < 0) length = 0;
    const int textLength = lstrlenW(text);
    wmemcpy(line + length, text, static_cast<size_t>(textLength));
    length += textLength;
    if (length == 0 || line[length - 1] != L'\n') line[length++] = L'\n';
    line[length] = L'\0';
    const int replaced = ReplaceInWideBuffer(line, kLineBuffer, L"\n", L"\r\n");
    if (replaced > 0) length += replaced;
    return length;
}

// Appends to the file and counts the bytes against this run's limit (under the writers' lock).
void Append(HANDLE file, const void* data, DWORD bytes) {
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, data, bytes, &written, nullptr);
    g_written += written;
}

// Past the limit a line is still written when it reads as an error. The log has no levels: its
// error lines say so in words ("load data failed.", "error: 2", "refused", "cannot ...").
bool ReadsAsError(const wchar_t* text) {
    static const wchar_t* const kWords[] = {L"fail", L"error", L"exception", L"refus", L"cannot", L"could not",
                                            L"invalid", L"timeout", L"time limit", L"not exist", L"missing"};
    std::wstring lower(text);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    for (const wchar_t* word : kWords)
        if (lower.find(word) != std::wstring::npos) return true;
    return false;
}

void WriteToFile(HANDLE file, LineKind kind, const wchar_t* text) {
    wchar_t line[kLineBuffer] = {0};
    const int length = ComposeLine(text, line);
    const unsigned long long bytes = static_cast<unsigned long long>(length) * sizeof(wchar_t);
    if (!g_overLimit && g_written + bytes > g_limit) {
        g_overLimit = true;
        wchar_t notice[256] = {0};
        swprintf(notice, 256,
                 L"[log] this run's log reached its limit of %lu KiB: from here on only the lines of the start, "
                 L"the end and errors are written.",
                 static_cast<unsigned long>(std::min<unsigned long long>(g_limit / 1024, 0xFFFFFFFFul)));
        wchar_t noticeLine[kLineBuffer] = {0};
        const int noticeLength = ComposeLine(notice, noticeLine);
        Append(file, noticeLine, static_cast<DWORD>(noticeLength) * sizeof(wchar_t));
    }
    if (g_overLimit && kind != LineKind::End) {
        // The lines kept past the limit have a reserve of their own, so that a flood of errors
        // cannot fill the disk either.
        if (kind == LineKind::Ordinary && !ReadsAsError(text)) return;
        if (g_written + bytes > g_limit + g_limit / 8) return;
    }
    Append(file, line, static_cast<DWORD>(bytes));
}

// Formats one line and writes it (debugger, file); the caller holds the writers' lock.
void WriteLineLocked(LineKind kind, const wchar_t* format, va_list args) {
    wchar_t text[kTextBuffer] = {0};
    if (FormatInto(text, kTextBuffer - 1, format, args) < 0) {
        // Too long: keep 2,046 characters and end the line there.
        text[kTextBuffer - 2] = L'\n';
        text[kTextBuffer - 1] = L'\0';
    }

    if (g_enabled.load()) ToDebugger(text);

    HANDLE file = g_file.load();
    if (g_fileOpen.load() && file != INVALID_HANDLE_VALUE && file != nullptr) WriteToFile(file, kind, text);
}

void WriteLineLockedF(LineKind kind, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLineLocked(kind, format, args);
    va_end(args);
}

void WriteLineV(LineKind kind, const wchar_t* format, va_list args) {
    if (!format || lstrlenW(format) > kMaxFormatLength) return;
    if (!g_enabled.load() && !g_fileOpen.load()) return;

    HANDLE lock = g_lock.load();
    if (!lock || WaitForSingleObject(lock, kLockWaitMs) != WAIT_OBJECT_0) {
        ToDebugger(L"Cannot Log to file now.\n");
        return;
    }
    WriteLineLocked(kind, format, args);
    SetEvent(lock);
}

// The close: the END line, then the handle and the flag, all under the writers' lock, so that no
// writer writes after END or through a closed handle. A writer that keeps the lock past the wait
// (a write stuck on a failing disk) keeps the handle too: it is left to the process end.
void CloseLogFile(HANDLE lock, bool writeEnd) {
    const bool held = lock && WaitForSingleObject(lock, kCloseLockWaitMs) == WAIT_OBJECT_0;
    if (lock && !held) ToDebugger(L"Cannot Log to file now: the log closes without its END line.\n");
    HANDLE file = g_file.load();
    if (file != INVALID_HANDLE_VALUE && file != nullptr) {
        if (held && writeEnd) WriteLineLockedF(LineKind::End, L"--------------- END ------------\n");
        g_file.store(INVALID_HANDLE_VALUE);
        g_fileOpen.store(false);
        if (held || !lock) CloseHandle(file);
    }
    g_fileOpen.store(false);
    if (held) SetEvent(lock);
}

void WriteLineF(LineKind kind, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLineV(kind, format, args);
    va_end(args);
}

// Turns logging on or off; a close that also disables logging ends the file without its END
// line, still under the lock.
void EnableLog(bool enable, bool close) {
    if (close) CloseLogFile(g_lock.load(), enable);
    g_enabled.store(enable);
    HANDLE lock = g_lock.load();
    if (lock && !enable) {
        ResetEvent(lock);
        g_lock.store(nullptr);
        CloseHandle(lock);
    } else if (!lock && enable) {
        g_lock.store(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    }
}

// Opens the log file at path (null: the executable's path with ".log") with the disposition
// (OPEN_ALWAYS, CREATE_NEW) in place of the one open; false, with no file open, when it cannot.
bool OpenLogFileAt(const wchar_t* path, DWORD disposition, unsigned long long limitBytes) {
    wchar_t target[MAX_PATH] = {0};
    if (path) {
        lstrcpynW(target, path, MAX_PATH);
    } else {
        GetModuleFileNameW(nullptr, target, MAX_PATH);
        PathRenameExtensionW(target, L".log");
    }
    HANDLE file = CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    g_limit = limitBytes;
    g_written = 0;
    g_overLimit = false;
    HANDLE previous = g_file.exchange(file);
    // Reopening must not leak the handle of the file that was open before.
    if (previous != INVALID_HANDLE_VALUE && previous != nullptr && previous != file) CloseHandle(previous);
    if (file == INVALID_HANDLE_VALUE) {
        g_fileOpen.store(false);
        SetLastError(error);
        return false;
    }
    g_fileOpen.store(true);
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart == 0) {
        static const unsigned char kBom[2] = {0xFF, 0xFE};
        DWORD written = 0;
        WriteFile(file, kBom, sizeof(kBom), &written, nullptr);
        WriteLineF(LineKind::Kept, L"--------------- BEGIN ------------\n");
    }
    return true;
}

}  // namespace

void OpenLog(bool enable, bool open, const wchar_t* path, unsigned long long limitBytes) {
    EnableLog(enable, !open);
    if (open) OpenLogFileAt(path, OPEN_ALWAYS, limitBytes);
}

NewLogResult OpenNewLog(const wchar_t* path, unsigned long long limitBytes) {
    EnableLog(true, false);
    if (OpenLogFileAt(path, CREATE_NEW, limitBytes)) return NewLogResult::Opened;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewLogResult::NameTaken
                                                                        : NewLogResult::Failed;
}

void WriteLog(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLineV(LineKind::Ordinary, format, args);
    va_end(args);
}

void WriteLogV(const wchar_t* format, va_list args) { WriteLineV(LineKind::Ordinary, format, args); }

void WriteLogKept(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLineV(LineKind::Kept, format, args);
    va_end(args);
}

void DebugLog(const wchar_t* format, ...) {
    if (!format || lstrlenW(format) > kMaxFormatLength) return;
    wchar_t text[1024] = {0};
    va_list args;
    va_start(args, format);
    if (FormatInto(text, 1023, format, args) < 0) {
        text[1022] = L'\n';
        text[1023] = L'\0';
    }
    va_end(args);
    ToDebugger(text);
}

int ReplaceInWideBuffer(wchar_t* buffer, int capacity, const wchar_t* find, const wchar_t* replacement) {
    if (!buffer || !find || !*find || capacity <= 0) return 0;
    if (!replacement) replacement = L"";
    const int findLength = lstrlenW(find);
    const int replacementLength = lstrlenW(replacement);
    const int oldLength = lstrlenW(buffer);

    int count = 0;
    for (const wchar_t* p = std::wcsstr(buffer, find); p; p = std::wcsstr(p + findLength, find)) ++count;
    if (count == 0) return 0;

    const long long newLength = oldLength + static_cast<long long>(replacementLength - findLength) * count;
    if (newLength + 1 > capacity) return static_cast<int>(-newLength);

    int length = oldLength;
    wchar_t* p = std::wcsstr(buffer, find);
    while (p) {
        const int at = static_cast<int>(p - buffer);
        const int tail = length - at - findLength;  // characters after the match
        wmemmove(p + replacementLength, p + findLength, static_cast<size_t>(tail) + 1);
        wmemcpy(p, replacement, static_cast<size_t>(replacementLength));
        length += replacementLength - findLength;
        p = std::wcsstr(p + replacementLength, find);
    }
    return count;
}

void* GetLogFileHandle() { return g_file.load(); }

bool SetLogFile(void* handle) {
    if (handle && handle != INVALID_HANDLE_VALUE && GetFileType(static_cast<HANDLE>(handle)) == FILE_TYPE_DISK) {
        g_file.store(static_cast<HANDLE>(handle));
        g_fileOpen.store(true);
        return true;
    }
    g_fileOpen.store(false);
    g_file.store(INVALID_HANDLE_VALUE);
    return false;
}

int SetLogLockState(bool signalled) {
    HANDLE lock = g_lock.load();
    if (!lock) return 0;
    return signalled ? SetEvent(lock) : ResetEvent(lock);
}

bool WaitLogLock(unsigned long milliseconds) {
    HANDLE lock = g_lock.load();
    return lock && WaitForSingleObject(lock, milliseconds) == WAIT_OBJECT_0;
}

void SetLogDebugSink(LogDebugSink sink) { g_sink.store(sink); }
