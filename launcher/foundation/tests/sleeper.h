#pragma once
// Starting the test sleeper (b:\bin\qv_sleeper.exe) from tests, and copies of it under other names.
#include <windows.h>

#include <string>

#include "foundation/exe_location.h"

inline std::wstring SleeperPath() { return GetExeDirectory() + L"qv_sleeper.exe"; }

// A copy of the sleeper at path; true when it is there.
inline bool CopySleeperTo(const std::wstring& path) { return CopyFileW(SleeperPath().c_str(), path.c_str(), FALSE) != FALSE; }

// Starts exe with the arguments through CreateProcessW; the handle or null.
inline HANDLE StartProcess(const std::wstring& exe, const std::wstring& args, DWORD* pid = nullptr) {
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    if (pid) *pid = pi.dwProcessId;
    return pi.hProcess;
}

// True when the process ended within ms.
inline bool Ended(HANDLE process, DWORD ms) { return WaitForSingleObject(process, ms) == WAIT_OBJECT_0; }
