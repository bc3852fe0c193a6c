#include "foundation/system_info.h"

#include <windows.h>

#include <ctime>

#include "foundation/registry_key.h"

bool GetDirectXVersion(std::wstring& out) {
    RegistryKey key;
    const bool readOnly = true;
    if (!key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\DirectX", &readOnly, false)) return false;
    std::wstring value;
    if (!key.QueryString(L"Version", value)) return false;
    out = value;
    return true;
}

int GetIeVersion(std::wstring& out) {
    out.clear();
    return 0;
}

uint64_t GetPhysicalMemoryMB() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys >> 20;
}

unsigned GetProcessorCount() {
    SYSTEM_INFO si = {};
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors;
}

void GetScreenSize(int& width, int& height) {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
}

int64_t GetTimeMs() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    return static_cast<int64_t>(time(nullptr)) * 1000 + local.wMilliseconds;
}
