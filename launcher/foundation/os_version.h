#pragma once
// What Windows this is: the release name and index, the processor width, the older version flags
// and the names of the single-instance kernel objects. The mapping rules are pure functions over
// given numbers, so they can be tested without the Windows they describe.
#include <cstdint>
#include <string>

// WindowsVersion indexes.
enum WindowsVersion : int {
    kWinPre2000 = 0,
    kWinXP = 1,
    kWinServer2003 = 2,
    kWinVista = 3,
    kWin7 = 4,
    kWin8 = 5,
    kWin81 = 6,
    kWin10 = 7,
    kWin11 = 21,
    kWinLast = 22,
};

// The WindowsVersion index of a (major, minor, build) triple.
int WindowsVersionIndexFromNumbers(uint32_t major, uint32_t minor, uint32_t build);
// "Win2000Pre", "WinXP", ... "Win11", "WinLast" for an index (unused indexes give "WinLast").
std::wstring WindowsVersionNameFromIndex(int index);
// "64" for the native architectures AMD64 (9), IA64 (6) and ARM64 (12), else "32".
std::wstring ProcessorBitsFromArchitecture(uint16_t architecture);
// 0 x86, 1 AMD64, 2 IA64, 3 ARM64, 4 any other.
int ArchitectureCodeFromArchitecture(uint16_t architecture);
// "sdk_&&" + a + "&&" + b + "&&" + c, at most 4,095 characters.
std::wstring FormatInstanceObjectName(const std::wstring& a, const std::wstring& b, const std::wstring& c);

// Older naming by version flags: 0x1 "2000" ... 0x100 "Win10", joined by "/".
std::string OsNamesFromFlags(int flags);
// The names of the flags, then "_" and suffix when suffix is not empty.
std::wstring FormatOsNames(int flags, const wchar_t* suffix);
// The flag of a version (platform NT assumed): see GetOsFlag. extendedRead tells whether the
// extended version record (with its product type) could be read.
int OsFlagFromVersion(uint32_t major, uint32_t minor, bool extendedRead, uint8_t productType);

#ifdef _WIN32
class MachineSource;
MachineSource& WindowsMachine();

// The functions that take a MachineSource read the machine given, Windows itself by default.
// The running Windows, from the version resource of kernel32.dll (kernelbase.dll as fall-back),
// else GetVersionExW; "WinLast" when nothing answers.
std::wstring GetWindowsVersionName(MachineSource& machine = WindowsMachine());
int GetWindowsVersionIndex(MachineSource& machine = WindowsMachine());
// Version name, "_" and processor width, such as Win10_64; computed once for Windows itself.
std::wstring GetOsDescription(MachineSource& machine = WindowsMachine());
std::wstring GetProcessorBits(MachineSource& machine = WindowsMachine());
int GetProcessorArchitectureCode(MachineSource& machine = WindowsMachine());
// An English OS name for 5.0 to 6.2; other versions leave out unchanged.
void GetOsNameA(std::string& out);
// (platform low byte << 24) + (major << 16) + (minor << 8) + 3 for a server product.
bool GetOsVersionCode(uint32_t& platform, uint32_t& code);
// The code as the upper 32 bits, the platform id (-1 when unreadable) as the lower 32 bits.
uint64_t GetOsVersionCode64();
int GetOsFlag();
std::wstring GetOsBitsText(MachineSource& machine = WindowsMachine());
std::wstring GetOsFlagDescription();
bool Is64BitWindows();
bool IsUacEnabled();
#endif
