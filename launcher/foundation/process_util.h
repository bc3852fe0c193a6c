#pragma once
// Finding, ending and starting processes. Failures are returned, never logged.
#include <windows.h>

#include <string>
#include <vector>

// The id of the first process in snapshot order whose executable name (without folder) equals
// name, ASCII letters compared without case; 0 when none matches. A full path finds nothing.
DWORD FindProcessIdByName(const wchar_t* name);
// Ends the first process of that name with exit code 0; other processes of the name keep running.
bool KillProcessByName(const std::wstring& name);
// Ends the process with exit code 0; false for 0 or when it cannot be opened for termination.
bool KillProcessById(DWORD processId);
// True while a process of that id runs; one that exists but may not be opened counts as running.
bool ProcessIsRunning(DWORD processId);
// One process of a snapshot: its id and the id of the process that started it (which may have
// ended since, and whose id Windows may have handed to a newer process).
struct ProcessEntry {
    DWORD id;
    DWORD parentId;
};
// The processes that run now, in snapshot order; empty when no snapshot could be taken.
std::vector<ProcessEntry> ListProcesses();
// True while some process runs the program file at that full path (compared without case, either
// separator); false when none does or the path is empty. A process that may not be asked about its
// program file is not counted.
bool ProcessOfImageRuns(const std::wstring& programPath);
// The full path of the held process's program file (the handle needs
// PROCESS_QUERY_LIMITED_INFORMATION); empty when it cannot be read.
std::wstring ProgramFileOf(HANDLE process);
// True when both paths name the same program file (made full, compared without case, either
// separator); false when either is empty.
bool SameProgramFile(const std::wstring& a, const std::wstring& b);
// True when the program file lies in that folder or one below it (both full paths, compared
// without case, either separator; the folder with or without its closing separator). A folder that
// only begins with the same letters ("C:\game" and "C:\game2\x.exe") holds nothing; an empty path
// or folder holds nothing.
bool ProgramIsInFolder(const std::wstring& programPath, const std::wstring& folder);
// True when the executable names are equal with ASCII letters compared without case.
bool ProcessNameMatches(const wchar_t* candidate, const wchar_t* name);

// Starts a program through the shell (ShellExecuteExW): shown normally when show is non-zero,
// hidden otherwise; verb, parameters and directory may be null. Returns the process handle, which
// the caller closes, or null when the call failed or the shell started no process.
HANDLE ShellExecuteProcess(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int show,
                           const wchar_t* verb);
// Starts a program hidden through the shell and does not wait for it; true when it started.
bool StartHiddenProgram(const std::wstring& file, const std::wstring& parameters, const std::wstring& directory);
// Starts the program the same way; with wait set, waits for it without a time limit and stores
// its exit code through exitCode (when not null). False when the start failed.
bool ShellExecuteAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int wait,
                         int show, const wchar_t* verb, DWORD* exitCode);
// Starts a program through the shell, shown normally, and does not wait for it. The shell shows
// no error box when the start fails (the program asking may be on its way out, and a box would
// hold it); the error stays in GetLastError. True when a process started.
bool StartProgramWithoutErrorBox(const std::wstring& file, const std::wstring& parameters,
                                 const std::wstring& directory);
// Starts the program with the elevation prompt ("runas"). On failure the GetLastError value goes
// through code (when not null); with wait, the exit code does.
bool RunElevated(const wchar_t* file, const wchar_t* parameters, const wchar_t* ignored, int wait, int show,
                 int* code);
// RunElevated that also tells the console why an elevated start failed.
bool RunElevatedVerbose(const wchar_t* file, const wchar_t* parameters, const wchar_t* ignored, int wait,
                        int show, int* code);

// Restores, shows and raises the window, topmost and at once back (the last SetWindowPos result).
BOOL RaiseWindowToTop(HWND hwnd);
// 1 when the window's style has WS_VISIBLE, else 0.
int IsWindowStyleVisible(HWND hwnd);
