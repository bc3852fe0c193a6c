/*
 * Reads facts about the running Windows and passes most of them through the mapping rules of
 * os_version.cpp. Functions taking a MachineSource ask that object, so a test can fix their
 * answers; the others take the version from ReadVersion, which calls GetVersionExW directly. The
 * two routes can disagree on one machine, since GetVersionExW may report an older version than the
 * kernel32.dll resource. When nothing can be read, callers get a fall-back value or false.
 */
#include "foundation/os_version.h"

#include <windows.h>

#include "foundation/file_version.h"
#include "foundation/machine_source.h"

namespace {

// The extended record first, the plain one second; extended tells which one answered.
bool ReadVersion(OSVERSIONINFOEXW& v, bool& extended) {
    v = {};
    v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) {
        extended = true;
        return true;
    }
    // The size tells GetVersionExW which record is meant. Clearing again keeps the extended
    // fields, such as the product type, at zero when only the plain record is filled.
    v = {};
    v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    extended = false;
    return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v)) != FALSE;
}

}  // namespace

int GetWindowsVersionIndex(MachineSource& machine) {
    uint32_t major = 0, minor = 0, build = 0;
    if (!machine.VersionNumbers(major, minor, build)) return kWinLast;
    return WindowsVersionIndexFromNumbers(major, minor, build);
}

std::wstring GetWindowsVersionName(MachineSource& machine) {
    return WindowsVersionNameFromIndex(GetWindowsVersionIndex(machine));
}

std::wstring GetProcessorBits(MachineSource& machine) {
    return ProcessorBitsFromArchitecture(machine.ProcessorArchitecture());
}

int GetProcessorArchitectureCode(MachineSource& machine) {
    return ArchitectureCodeFromArchitecture(machine.ProcessorArchitecture());
}

std::wstring GetOsDescription(MachineSource& machine) {
    const auto describe = [&machine] {
        const std::wstring name = GetWindowsVersionName(machine);
        const std::wstring bits = GetProcessorBits(machine);
        // Either half missing empties the whole text, so no half description such as "Win10_" gets
        // out.
        return !name.empty() && !bits.empty() ? name + L"_" + bits : std::wstring();
    };
    // Windows does not change under a running program: its description is computed once.
    if (&machine != &WindowsMachine()) return describe();
    // Only Windows itself reaches the cache; another source is described afresh each time, so a
    // test's machine never leaks into it. An empty text marks it as not yet computed.
    static std::wstring description;
    if (description.empty()) description = describe();
    return description;
}

void GetOsNameA(std::string& out) {
    OSVERSIONINFOEXW v;
    bool extended = false;
    if (!ReadVersion(v, extended)) return;
    const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
    if (major == 5 && minor == 0) out = "Windows 2000";
    if (major == 5 && minor == 1) out = "Windows XP";
    if (major == 5 && minor == 2) out = "Windows 2003";
    if (major == 6 && minor == 0) out = "windows vista";
    if (major == 6 && minor == 1) out = "windows 7";
    // A program whose manifest does not declare newer versions is told 6.2 on Windows 10 as well.
    if (major == 6 && minor == 2) out = "windows 10";
}

bool GetOsVersionCode(uint32_t& platform, uint32_t& code) {
    OSVERSIONINFOEXW v;
    bool extended = false;
    if (!ReadVersion(v, extended)) return false;
    platform = v.dwPlatformId;
    // A 6.1 server on platform 2 gives 0x02060103, a 6.1 workstation 0x02060100. Without the
    // extended record the low byte stays 0.
    code = ((v.dwPlatformId & 0xFF) << 24) + (v.dwMajorVersion << 16) + (v.dwMinorVersion << 8) +
           ((extended && v.wProductType == VER_NT_SERVER) ? 3 : 0);
    return true;
}

uint64_t GetOsVersionCode64() {
    uint32_t platform = 0, code = 0;
    // An unreadable version gives code 0 and platform id -1 (all bits of the lower half set).
    if (!GetOsVersionCode(platform, code)) return 0xFFFFFFFFull;
    // The cast must come before the shift, as shifting a 32-bit value by 32 is undefined. The 6.1
    // server above gives 0x0206010300000002.
    return (static_cast<uint64_t>(code) << 32) | platform;
}

int GetOsFlag() {
    OSVERSIONINFOEXW v;
    bool extended = false;
    if (!ReadVersion(v, extended)) return 0;
    // OsFlagFromVersion assumes the NT platform, so others are turned away here.
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
    return OsFlagFromVersion(v.dwMajorVersion, v.dwMinorVersion, extended, v.wProductType);
}

std::wstring GetOsBitsText(MachineSource& machine) {
    const WORD arch = machine.ProcessorArchitecture();
    // Narrower than GetProcessorBits, which counts ARM64 as "64" too.
    return (arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64) ? L"64" : L"32";
}

// Version 6.1 on AMD64 gives "Win7_64"; with no flag only the suffix part, "_64", is left.
std::wstring GetOsFlagDescription() { return FormatOsNames(GetOsFlag(), GetOsBitsText().c_str()); }

bool Is64BitWindows() {
    OSVERSIONINFOEXW v;
    bool extended = false;
    if (ReadVersion(v, extended)) {
        // Versions before 5.1 are answered at once. If the version cannot be read, the processor
        // is asked all the same.
        if (v.dwMajorVersion < 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion < 1)) return false;
    }
    using NativeInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
    SYSTEM_INFO si = {};
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto fn = kernel ? reinterpret_cast<NativeInfoFn>(
                           reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")))
                     : nullptr;
    // GetNativeSystemInfo reports the real processor even to a 32-bit process, where GetSystemInfo
    // would describe the emulated x86 one; the latter serves only when the export is absent.
    if (fn) {
        fn(&si);
    } else {
        GetSystemInfo(&si);
    }
    return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

bool IsUacEnabled() {
    OSVERSIONINFOEXW v;
    bool extended = false;
    // UAC came with version 6, so older systems need no registry read. An unreadable version goes
    // on to the registry.
    if (ReadVersion(v, extended) && v.dwMajorVersion <= 5) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0, value = 0, size = sizeof(value);
    const LONG rc = RegQueryValueExW(key, L"EnableLUA", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A missing value, another type or any number but 1 counts as off. The type check matters
    // because the query copies whatever type is stored, if it fits the 4 bytes.
    return rc == ERROR_SUCCESS && type == REG_DWORD && value == 1;
}
