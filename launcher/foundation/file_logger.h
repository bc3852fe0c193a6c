#pragma once
// The one log of the process: a UTF-16LE text file (byte-order mark on a new file) in which every
// line starts with the local time "MM-DD hh:mm:ss: " and ends with CR LF. Lines are also echoed to
// the debugger. Writers from any thread are serialised; a writer that cannot get the lock within
// 500 ms drops its line.
//
// Typical use: OpenLog(true, true, path) once at start-up, WriteLog(...) anywhere, and
// OpenLog(true, false, nullptr) at exit (later lines reach only the debugger).
//
// A run writes at most its limit into the file (64 MiB unless OpenLog is given another), so that
// no path can fill the player's disk: past it one line says so, and then only lines that read as
// errors and the lines of the run's start and end (WriteLogKept) are written, up to an eighth of
// the limit more; the END line always.
#include <cstdarg>

constexpr unsigned long long kLogFileLimitBytes = 64ull << 20;

// Switches logging on or off (`enable`) and, with `open`, opens or creates the log file at `path`
// (null: the executable's path with the extension ".log") and starts counting this run's bytes
// against `limitBytes`; with !open, writes the END line and closes the file.
void OpenLog(bool enable, bool open, const wchar_t* path, unsigned long long limitBytes = kLogFileLimitBytes);

// Enables logging and opens a new log file at path, never one that exists (another run's, which a
// launcher of the same install started within the same second may still write): NameTaken when a
// file of that name exists, Failed when it cannot be made; no file is open then.
enum class NewLogResult { Opened, NameTaken, Failed };
NewLogResult OpenNewLog(const wchar_t* path, unsigned long long limitBytes = kLogFileLimitBytes);

// Formats one line (wide printf format; %s takes a wide text) and writes it. A format longer than
// 300 characters is dropped; a text longer than 2,047 characters is cut to 2,046 and a newline.
void WriteLog(const wchar_t* format, ...);
// WriteLog over an argument list, for loggers of other layers that write into this one log.
void WriteLogV(const wchar_t* format, va_list args);
// WriteLog for a line of the run's start or end (what was started, how it ended): past the file's
// limit it is still written, as error lines are.
void WriteLogKept(const wchar_t* format, ...);

// Formats a text (at most 1,023 characters) and sends it to the debugger only.
void DebugLog(const wchar_t* format, ...);

// Replaces in place every occurrence of `find` by `replacement` (null: empty) in a NUL-terminated
// buffer of `capacity` characters. Returns the number of replacements, or minus the needed length
// when the result would not fit (the buffer is then unchanged).
int ReplaceInWideBuffer(wchar_t* buffer, int capacity, const wchar_t* find, const wchar_t* replacement);

// The open log file's handle (INVALID_HANDLE_VALUE when none), as a HANDLE.
void* GetLogFileHandle();
// Adopts a handle as the log file when it is a disk file.
bool SetLogFile(void* handle);
// Sets (true) or resets (false) the writers' lock; 0 when logging is disabled.
int SetLogLockState(bool signalled);
// Takes the writers' lock within the given time; false when logging is disabled or on time-out.
bool WaitLogLock(unsigned long milliseconds);

// Where the debugger echo goes: OutputDebugStringW by default. Tests pass a recorder; null restores
// the default.
using LogDebugSink = void (*)(const wchar_t* text);
void SetLogDebugSink(LogDebugSink sink);
