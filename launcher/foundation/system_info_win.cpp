/*
 * Collects facts about the machine from Win32, the registry and DXGI, and leaves the judging of
 * raw answers to the pure rules declared in the header. Each function stands mostly on its own: it
 * makes its query and turns a failure into 0, false or an empty text. The video path has more
 * layers: GetGpuList supplies a DXGI source, and GetGpuListFrom opens it once, then asks for index
 * 0, 1, 2 and so on until the source refuses. The DirectX text is the one result kept between
 * calls.
 */
#include "foundation/system_info.h"

#include <windows.h>
#include <dxgi.h>
#include <mmsystem.h>

#include <cstdio>
#include <ctime>

#include "foundation/drives.h"
#include "foundation/file_version.h"
#include "foundation/module_by_path.h"
#include "foundation/registry_key.h"
#include "foundation/string_util.h"

namespace {

// Owns one COM reference and releases it on destruction. It takes over the reference a creating
// call hands out, without an AddRef of its own; copying is deleted because two owners would
// release the same reference twice.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    // Lets go of the interface held so far before exposing the slot, so reusing the object for
    // another creating call does not leak the first one.
    T** out() {
        Reset();
        return &p_;
    }
    T* operator->() const { return p_; }

  private:
    T* p_ = nullptr;
};

// The DXGI adapters of this machine. dxgi.dll is loaded at run time (from the system folder) so
// that a machine (or a Wine prefix) without it answers -1 instead of refusing to start the launcher.
class DxgiAdapters : public GpuAdapterSource {
  public:
    // The factory's code lives in dxgi.dll, so it must be released while the module is still
    // loaded. Left to the member's own destructor, the release would run after FreeLibrary and
    // call into unmapped code.
    ~DxgiAdapters() override {
        factory_.Reset();
        if (module_) FreeLibrary(module_);
    }
    // When a later step fails the module stays loaded and the destructor frees it, so the early
    // returns need no cleanup.
    bool Open() override {
        module_ = LoadSystemLibrary(L"dxgi.dll");
        if (!module_) return false;
        using CreateFactoryFn = HRESULT(WINAPI*)(REFIID, void**);
        auto create = reinterpret_cast<CreateFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "CreateDXGIFactory")));
        if (!create) return false;
        return SUCCEEDED(create(__uuidof(IDXGIFactory), reinterpret_cast<void**>(factory_.out())));
    }
    // Valid only after Open returned true, because factory_ is used without a null check.
    bool Adapter(unsigned index, std::wstring& description, uint64_t& dedicatedBytes) override {
        ComPtr<IDXGIAdapter> adapter;
        // Any failure ends the list, not only DXGI_ERROR_NOT_FOUND, so a broken driver cannot
        // keep the enumeration going.
        if (FAILED(factory_->EnumAdapters(index, adapter.out()))) return false;
        DXGI_ADAPTER_DESC desc = {};
        if (FAILED(adapter->GetDesc(&desc))) {
            // An adapter that exists but cannot describe itself still counts as an entry, with an
            // empty name and no memory. Returning false here would hide the adapters after it.
            description.clear();
            dedicatedBytes = 0;
            return true;
        }
        // The array has 128 characters; ending it by force keeps the copy below inside it even if
        // the driver filled it completely.
        desc.Description[127] = L'\0';
        description = desc.Description;
        dedicatedBytes = desc.DedicatedVideoMemory;
        return true;
    }

  private:
    HMODULE module_ = nullptr;
    ComPtr<IDXGIFactory> factory_;
};

}  // namespace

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
    // The call fails unless the structure's size is filled in beforehand.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    // Shifting by 20 divides by 1,048,576 and drops the remainder: 8,589,934,592 bytes give 8192.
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
    // Seconds are widened first because their product with 1000 does not fit 32 bits. Time zones
    // shift the clock by whole seconds, so the local millisecond field suits UTC seconds as well.
    return static_cast<int64_t>(time(nullptr)) * 1000 + local.wMilliseconds;
}

// Entries already in out are kept. A source that opens but has no adapters gives 0 and adds
// nothing, which differs from the -1 of one that does not open.
int GetGpuListFrom(GpuAdapterSource& source, std::vector<GpuAdapter>& out) {
    if (!source.Open()) return -1;
    for (unsigned i = 0;; ++i) {
        std::wstring description;
        uint64_t bytes = 0;
        if (!source.Adapter(i, description, bytes)) break;
        GpuAdapter adapter;
        adapter.description = WideToAnsi(description);
        adapter.dedicatedMemoryMB = bytes >> 20;
        out.push_back(adapter);
    }
    return 0;
}

int GetGpuList(std::vector<GpuAdapter>& out) {
    DxgiAdapters adapters;
    return GetGpuListFrom(adapters, out);
}

std::wstring GetMachineType() {
    SYSTEM_POWER_STATUS status = {};
    // A failed query is passed on as flag 0, which is not 128, so the rule answers "Notebook".
    if (!GetSystemPowerStatus(&status)) return MachineTypeFromPowerStatus(0, 0);
    return MachineTypeFromPowerStatus(status.BatteryFlag, status.BatteryLifePercent);
}

void GetAudioDeviceNames(std::wstring& wave, std::wstring& midi) {
    wave.clear();
    midi.clear();
    if (waveOutGetNumDevs() > 0) {
        WAVEOUTCAPSW caps = {};
        if (waveOutGetDevCapsW(0, &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
            caps.szPname[MAXPNAMELEN - 1] = L'\0';
            wave = caps.szPname;
        }
    }
    if (midiOutGetNumDevs() > 0) {
        MIDIOUTCAPSW caps = {};
        if (midiOutGetDevCapsW(0, &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
            caps.szPname[MAXPNAMELEN - 1] = L'\0';
            midi = caps.szPname;
        }
    }
}

bool GetFixedDrivesSpaceGB(int& total, int& free) {
    return GetFixedDrivesSpaceGBFrom(WindowsDrives(), total, free);
}

bool GetDiskSpaceGB(const std::wstring& path, int& total, int& free) {
    // avail is what the calling user may still use, which a disk quota can make smaller than the
    // volume's real free space.
    ULARGE_INTEGER avail, size;
    if (!GetDiskFreeSpaceExW(path.c_str(), &avail, &size, nullptr)) return false;
    total = BytesToWholeGiB(size.QuadPart);
    free = BytesToWholeGiB(avail.QuadPart);
    return true;
}

std::wstring GetDefaultBrowserProgId() {
    RegistryKey key;
    const bool readOnly = true;
    if (!key.Open(HKEY_CURRENT_USER,
                  L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice",
                  &readOnly, false)) {
        return std::wstring();
    }
    std::wstring progId;
    if (!key.QueryString(L"ProgId", progId)) return std::wstring();
    return progId;
}

std::wstring GetDirectXVersionText() {
    static std::wstring cached;
    // Only a text that was found ends the reading; while the value is absent, each call asks the
    // registry again.
    if (cached.empty()) GetDirectXVersion(cached);
    return cached;
}

namespace {

// A text value of the 32-bit view of HKLM; REG_SZ only, at most 259 characters.
bool ReadIeValue(const wchar_t* name, std::wstring& out) {
    wchar_t buf[260] = {};
    DWORD type = 0;
    // Offers 518 of the 520 bytes, so the last element stays zero and ends the text even when the
    // stored value has no terminator.
    DWORD size = sizeof(buf) - sizeof(wchar_t);
    if (!RegReadValue(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer\\", name, &type, buf,
                      &size, KEY_WOW64_32KEY) ||
        type != REG_SZ) {
        return false;
    }
    out = buf;
    return true;
}

}  // namespace

int GetIEMajorVersion() {
    std::wstring svcVersion, version, build;
    // A missing value goes on as null rather than as an empty text. By the header's rule a
    // svcVersion of "11.0.9600" gives 11,000 whatever the other two hold.
    const bool hasSvc = ReadIeValue(L"svcVersion", svcVersion);
    const bool hasVersion = ReadIeValue(L"Version", version);
    const bool hasBuild = ReadIeValue(L"Build", build);
    return IEMajorVersionFromValues(hasSvc ? &svcVersion : nullptr, hasVersion ? &version : nullptr,
                                    hasBuild ? &build : nullptr);
}

int GetIEFileVersion() {
    VS_FIXEDFILEINFO info;
    if (!ReadFixedFileInfo(L"mshtml.dll", info)) return 0;
    wchar_t line[128] = {};
    // _snwprintf writes no terminator when the text fills the count, so 127 leaves the zeroed last
    // character in place.
    _snwprintf(line, 127, L"IE \u7248\u672c\u4e3a %u.%u.%u.%u", HIWORD(info.dwFileVersionMS),
               LOWORD(info.dwFileVersionMS), HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS));
    OutputDebugStringW(line);
    // The high word holds the major number: 0x000B0000 gives 11.
    return HIWORD(info.dwFileVersionMS);
}
