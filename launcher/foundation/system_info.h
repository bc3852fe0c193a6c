#pragma once
// Facts of the machine: memory, processors, screen, power, sound and video devices, disks and
// the browsers. The rules that turn raw answers into results are pure functions over given
// values (or run over a source the tests replace), so they are tested exactly; the Windows
// functions only feed them.
#include <cstdint>
#include <string>
#include <vector>

class DriveSource;

// "Desktop" when the power status reports no system battery (battery flag exactly 128) and a
// charge above 100 % (255 means unknown), otherwise "Notebook".
std::wstring MachineTypeFromPowerStatus(uint8_t batteryFlag, uint8_t batteryLifePercent);

// A size in whole GiB as the disk figures count it: single precision, truncated.
int BytesToWholeGiB(uint64_t bytes);
// Sums of BytesToWholeGiB over every fixed drive of the source (total size, free to the caller);
// a drive whose space cannot be read adds nothing. Always true.
bool GetFixedDrivesSpaceGBFrom(DriveSource& drives, int& total, int& free);

// 1,000 x the major version of Internet Explorer from its registry values (null when absent):
// the number before the first "." of svcVersion, else of Version; else Build / 10,000; else 10.
// svcVersion comes first because Internet Explorer 10 and 11 keep "9.10..." and "9.11..." in
// Version and their real version only in svcVersion. A value without leading digits counts as
// absent.
int IEMajorVersionFromValues(const std::wstring* svcVersion, const std::wstring* version,
                             const std::wstring* build);

// One video adapter: its description in the ANSI code page and its dedicated memory in MiB.
struct GpuAdapter {
    std::string description;
    uint64_t dedicatedMemoryMB = 0;
};

// Where the adapter list comes from (DXGI on Windows, a list in tests).
class GpuAdapterSource {
  public:
    virtual ~GpuAdapterSource() = default;
    // False when adapters cannot be enumerated at all (no DXGI factory).
    virtual bool Open() = 0;
    // The adapter at index in enumeration order; false past the last one.
    virtual bool Adapter(unsigned index, std::wstring& description, uint64_t& dedicatedBytes) = 0;
};

// The "Version" text of HKLM SOFTWARE\Microsoft\DirectX (64-bit view); false, out unchanged,
// when the key or value cannot be read.
bool GetDirectXVersion(std::wstring& out);
// The Internet Explorer version is not read: out becomes empty and the result is 0.
int GetIeVersion(std::wstring& out);
// Total physical memory in MiB.
uint64_t GetPhysicalMemoryMB();
// Logical processors.
unsigned GetProcessorCount();
// The primary screen's size in pixels.
void GetScreenSize(int& width, int& height);
// Seconds since 1970 x 1,000 plus the milliseconds of the local clock.
int64_t GetTimeMs();

#ifdef _WIN32
// Appends every adapter of the source to out: -1 when the source cannot be opened, else 0.
int GetGpuListFrom(GpuAdapterSource& source, std::vector<GpuAdapter>& out);
// The same over the DXGI adapters of this machine.
int GetGpuList(std::vector<GpuAdapter>& out);
// "Desktop" or "Notebook" from the power status.
std::wstring GetMachineType();
// Product names of wave-out device 0 and MIDI-out device 0; empty where there is no device.
void GetAudioDeviceNames(std::wstring& wave, std::wstring& midi);
// Sums over all fixed drives in GiB (total, free to the caller); always true.
bool GetFixedDrivesSpaceGB(int& total, int& free);
// The same two figures for the volume of one path; false (outputs unchanged) when they cannot
// be read.
bool GetDiskSpaceGB(const std::wstring& path, int& total, int& free);
// The ProgId of the user's default https handler; empty when absent or not a text.
std::wstring GetDefaultBrowserProgId();
// The DirectX "Version" text, read once; empty when absent.
std::wstring GetDirectXVersionText();
// 1,000 x Internet Explorer's major version from the registry (32-bit view), 10,000 when the
// registry tells nothing.
int GetIEMajorVersion();
// The major part of mshtml.dll's file version (0 when it has none); the whole version goes to
// the debugger output.
int GetIEFileVersion();
#endif
