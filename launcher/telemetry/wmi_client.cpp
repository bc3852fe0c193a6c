/*
 * Collects hardware and system facts through WMI queries, the registry and Win32 calls, and
 * returns them as plain structs and strings. The constructor sets COM security, creates the
 * locator, connects to the namespace and sets the proxy blanket, in that order. The WMI getters
 * then go through Query and ForEachObject, and the Read helpers copy a property only when its type
 * fits. A COM step that fails leaves its HRESULT in last_result_ and ends in Fail, which throws.
 * The static readers use no member state and report trouble as an empty, zero or false result.
 */
#include "wmi_client.h"

#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iomanip>

using Microsoft::WRL::ComPtr;

namespace {

// One variant, cleared on every exit.
class Variant {
  public:
    // Makes the variant empty before any use, so the destructor's VariantClear is valid even when
    // Get failed and wrote nothing.
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &value_; }
    const VARIANT& ref() const { return value_; }

  private:
    VARIANT value_;
};

// One BSTR, freed on every exit.
class Bstr {
  public:
    explicit Bstr(const wchar_t* text) : value_(SysAllocString(text)) {}
    // SysFreeString accepts null, so a failed allocation needs no special case here.
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return value_; }

  private:
    BSTR value_;
};

// Owns one registry handle; key_ stays null until Open succeeds, and the destructor closes only a
// handle that was opened.
class RegKey {
  public:
    RegKey() = default;
    ~RegKey() {
        if (key_) RegCloseKey(key_);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    // A failed Open leaves key_ untouched, so the same object can try another root, as
    // GetDefaultBrowser does. An earlier handle is not closed here: let Open succeed at most once
    // per object.
    bool Open(HKEY root, const wchar_t* path, REGSAM access) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, path, 0, access, &opened) != ERROR_SUCCESS) return false;
        key_ = opened;
        return true;
    }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// A string property; anything but a string leaves field as it was.
void ReadString(IWbemClassObject* object, const wchar_t* name, std::wstring& field) {
    Variant value;
    if (FAILED(object->Get(name, 0, value.get(), nullptr, nullptr))) return;
    if (V_VT(&value.ref()) == VT_BSTR && V_BSTR(&value.ref()) != nullptr) {
        // The variant owns the BSTR and frees it on return, so the characters are copied out now.
        field.assign(V_BSTR(&value.ref()), SysStringLen(V_BSTR(&value.ref())));
    }
}

// A 32-bit integer property; anything else leaves field as it was.
void ReadInt(IWbemClassObject* object, const wchar_t* name, int& field) {
    Variant value;
    if (FAILED(object->Get(name, 0, value.get(), nullptr, nullptr))) return;
    // WMI also delivers its unsigned 16-bit and 32-bit properties as VT_I4, so counts such as
    // NumberOfCores pass this test.
    if (V_VT(&value.ref()) == VT_I4) field = static_cast<int>(V_I4(&value.ref()));
}

// A size that WMI gives as decimal text, in whole gigabytes; leaves field alone when absent.
void ReadGigabytes(IWbemClassObject* object, const wchar_t* name, uint64_t& field) {
    // Starts empty because ReadString leaves it alone on failure: still empty afterwards means
    // there is no size to convert.
    std::wstring text;
    ReadString(object, name, text);
    if (!text.empty()) field = WholeGigabytesFromText(text);
}

// Calls read for every object of the enumerator.
template <typename Reader>
void ForEachObject(IEnumWbemClassObject* items, Reader read) {
    for (;;) {
        // A fresh pointer on each pass releases the previous object, so read must not keep the raw
        // pointer it is given.
        ComPtr<IWbemClassObject> object;
        ULONG returned = 0;
        const HRESULT hr = items->Next(static_cast<long>(WBEM_INFINITE), 1, object.GetAddressOf(), &returned);
        // An error ends the loop just as the end of the list does: callers keep what was read up
        // to then and nothing is raised.
        if (FAILED(hr) || returned == 0 || !object) break;
        read(object.Get());
    }
}

// A REG_SZ or REG_EXPAND_SZ value of at most max_bytes, NUL-terminated.
bool ReadRegistryText(HKEY key, const wchar_t* name, size_t max_bytes, std::wstring& text) {
    // One character more than max_bytes holds, to leave room for the terminator: 1024 bytes give
    // 513 characters.
    std::vector<wchar_t> buffer(max_bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(max_bytes);
    // A value longer than max_bytes makes the call fail with ERROR_MORE_DATA, so the result is
    // false, not a shortened text.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The registry may store a string without its NUL, so one is written after the bytes received:
    // 10 bytes put it at index 5, a full 1024 at index 512, the last element.
    buffer[std::min<size_t>(size / sizeof(wchar_t), buffer.size() - 1)] = L'\0';
    // Copies up to the first NUL. Variables in a REG_EXPAND_SZ value stay unexpanded.
    text = buffer.data();
    return true;
}

// Loads the file's version block, takes the first language listed there and returns the
// FileVersion string stored for it. A file without version data, or a failure at any step, gives
// an empty string.
std::wstring FileVersionText(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::wstring();
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::wstring();
    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    // VerQueryValueW returns pointers into data, not copies, so they are good only while data
    // lives. For this entry length counts bytes.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length) ||
        length < sizeof(Translation)) {
        return std::wstring();
    }
    wchar_t query[64];
    // Builds the block name from four hex digits each: language 0x0409 with code page 0x04b0 gives
    // \StringFileInfo\040904b0\FileVersion. That is 36 characters, well inside the 64.
    std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].language,
                  translations[0].code_page);
    wchar_t* version = nullptr;
    if (!VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&version), &length) ||
        version == nullptr || length == 0) {
        return std::wstring();
    }
    // For a string entry length counts characters and can include the terminator; wcsnlen stops
    // before it.
    return std::wstring(version, wcsnlen(version, length));
}

// Called once per monitor; data carries the address of the vector that GetMonitors passed in.
// Returning TRUE even after a failed read keeps the enumeration going, so one unreadable monitor
// is merely left out.
BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* monitors = reinterpret_cast<std::vector<MonitorArea>*>(data);
    MONITORINFO info = {};
    // GetMonitorInfoW fails unless the structure's size is filled in first.
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        // Differences, because monitors left of or above the primary one have negative
        // coordinates: left -1920 and right 0 make a width of 1920.
        monitors->push_back(MonitorArea{info.rcMonitor.right - info.rcMonitor.left,
                                        info.rcMonitor.bottom - info.rcMonitor.top});
    }
    return TRUE;
}

}  // namespace

uint64_t WholeGigabytesFromText(const std::wstring& text) {
    ULONG64 value = 0;
    std::vector<OLECHAR> digits(text.begin(), text.end());
    digits.push_back(L'\0');
    if (FAILED(VarUI8FromStr(digits.data(), LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &value))) {
        return 0;
    }
    // Shifting by 30 bits divides by 1073741824 and rounds down: "500107862016" gives 465, and
    // anything under one such gigabyte gives 0.
    return static_cast<uint64_t>(value) >> 30;
}

// For "C:\Apps\b.exe" -- "%1" the opening quote goes, the last dot is the one before exe, and dot
// + 4 ends the cut right after it: C:\Apps\b.exe.
std::wstring BrowserPathFromCommand(const std::wstring& command) {
    if (command.size() < 2) return std::wstring();
    const std::wstring rest = command.substr(1);
    const size_t dot = rest.rfind(L'.');
    if (dot == std::wstring::npos) return std::wstring();
    return rest.substr(0, std::min(rest.size(), dot + 4));
}

void SortMonitorsLargestFirst(std::vector<MonitorArea>& monitors) {
    // Stable, so monitors of equal area keep the order in which they were enumerated.
    std::stable_sort(monitors.begin(), monitors.end(), [](const MonitorArea& a, const MonitorArea& b) {
        // Widened to 64 bits before multiplying, so the area cannot overflow a 32-bit product.
        return static_cast<int64_t>(a.width) * a.height > static_cast<int64_t>(b.width) * b.height;
    });
}

WmiClient::WmiClient(bool read_inventory) : read_inventory_(read_inventory) {
    // Process-wide security can be set only once and needs COM initialised on this thread, so the
    // caller must have done that before constructing the client.
    last_result_ = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // Someone in the process set security first: that is fine for our queries.
    if (FAILED(last_result_) && last_result_ != RPC_E_TOO_LATE) {
        Fail("Failed to initialize security.", " Error code = 0x");
    }
    last_result_ = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                    reinterpret_cast<void**>(locator_.GetAddressOf()));
    if (FAILED(last_result_)) Fail("Failed to create IWbemLocator object.", " Err code = 0x");

    Bstr name_space(L"ROOT\\CIMV2");
    last_result_ = locator_->ConnectServer(name_space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                           services_.GetAddressOf());
    if (FAILED(last_result_)) {
        locator_.Reset();
        Fail("Could not connect.", " Error code = 0x");
    }
    std::printf("Connected to ROOT\\CIMV2 WMI namespace\n");

    // Sets the authentication and impersonation level for calls through services_, so it must come
    // before the first ExecQuery; WMI acts under the caller's identity.
    last_result_ = CoSetProxyBlanket(services_.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                     RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(last_result_)) {
        services_.Reset();
        locator_.Reset();
        Fail("Could not set proxy blanket.", " Error code = 0x");
    }
}

// Callers store the failing HRESULT in last_result_ first, since the text is built from it. An
// E_ACCESSDENIED from ConnectServer reads "Could not connect. Error code = 0x80070005".
void WmiClient::Fail(const char* what, const char* code_label) {
    message_.str(std::string());
    message_ << what << code_label << std::hex << static_cast<unsigned long>(last_result_);
    throw WMIC_ERROR(message_.str());
}

// class_name goes into the WQL text as it is, so it must be a plain class name; the getters here
// pass literals.
ComPtr<IEnumWbemClassObject> WmiClient::Query(const std::wstring& class_name) {
    const std::wstring query = L"SELECT * FROM " + class_name;
    Bstr language(L"WQL");
    Bstr text(query.c_str());
    ComPtr<IEnumWbemClassObject> items;
    // The results can be walked only once, and the call may return before WMI has evaluated the
    // query. Some errors therefore first appear in Next, where ForEachObject just stops, and not
    // in the check below.
    last_result_ = services_->ExecQuery(language.get(), text.get(),
                                        WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                        items.GetAddressOf());
    if (FAILED(last_result_)) {
        std::string name;
        // The message is narrow text, so characters outside ASCII become question marks.
        for (wchar_t c : class_name) name += static_cast<char>(c < 128 ? c : '?');
        const std::string what = "Query for " + name + " failed.";
        Fail(what.c_str(), " Error code = 0x");
    }
    return items;
}

// If the query yields no object the struct keeps its initial values; if it yields several, later
// ones overwrite earlier ones.
ComputerSystemInfo WmiClient::GetComputerSystem() {
    ComputerSystemInfo info;
    ComPtr<IEnumWbemClassObject> items = Query(L"Win32_ComputerSystem");
    ForEachObject(items.Get(), [&](IWbemClassObject* object) {
        ReadString(object, L"Manufacturer", info.manufacturer);
        ReadString(object, L"Model", info.model);
        ReadInt(object, L"PCSystemType", info.pc_system_type);
    });
    return info;
}

OperatingSystemInfo WmiClient::GetOperatingSystem() {
    OperatingSystemInfo info;
    ComPtr<IEnumWbemClassObject> items = Query(L"Win32_OperatingSystem");
    ForEachObject(items.Get(), [&](IWbemClassObject* object) {
        ReadString(object, L"Caption", info.caption);
        ReadString(object, L"BuildNumber", info.build_number);
        ReadString(object, L"Version", info.version);
        // Kept in WMI's own datetime text, year first and with a UTC offset at the end; it is not
        // converted here.
        ReadString(object, L"InstallDate", info.install_date);
        ReadString(object, L"OSArchitecture", info.architecture);
        ReadString(object, L"RegisteredUser", info.registered_user);
        ReadString(object, L"SerialNumber", info.serial_number);
    });
    return info;
}

std::vector<ProcessorInfo> WmiClient::GetProcessors() {
    std::vector<ProcessorInfo> list;
    ProcessorInfo info;  // a property missing on one instance keeps the previous one's value
    ComPtr<IEnumWbemClassObject> items = Query(L"Win32_Processor");
    ForEachObject(items.Get(), [&](IWbemClassObject* object) {
        ReadString(object, L"Name", info.name);
        ReadString(object, L"Description", info.description);
        ReadString(object, L"Manufacturer", info.manufacturer);
        ReadInt(object, L"NumberOfCores", info.cores);
        ReadInt(object, L"NumberOfLogicalProcessors", info.logical_processors);
        ReadInt(object, L"ThreadCount", info.threads);
        // Minus one marks a missing speed, in which case clock_ghz is left alone. 3600 MHz becomes
        // 3.6.
        int megahertz = -1;
        ReadInt(object, L"MaxClockSpeed", megahertz);
        if (megahertz >= 0) info.clock_ghz = megahertz / 1000.0;
        list.push_back(info);
    });
    return list;
}

std::vector<VideoControllerInfo> WmiClient::GetVideoControllers() {
    std::vector<VideoControllerInfo> list;
    VideoControllerInfo info;
    ComPtr<IEnumWbemClassObject> items = Query(L"Win32_VideoController");
    ForEachObject(items.Get(), [&](IWbemClassObject* object) {
        ReadString(object, L"Name", info.name);
        ReadString(object, L"PNPDeviceID", info.pnp_device_id);
        ReadInt(object, L"AdapterRAM", info.adapter_ram);
        list.push_back(info);
    });
    return list;
}

// total_gb is added to and not reset, so the caller chooses the starting value. Each size is
// rounded down before adding: two drives of 500107862016 bytes add 465 + 465 = 930.
std::vector<DiskDriveInfo> WmiClient::GetDiskDrives(uint64_t& total_gb) {
    std::vector<DiskDriveInfo> list;
    DiskDriveInfo info;
    ComPtr<IEnumWbemClassObject> items = Query(L"Win32_DiskDrive");
    ForEachObject(items.Get(), [&](IWbemClassObject* object) {
        ReadString(object, L"Caption", info.caption);
        ReadString(object, L"PNPDeviceID", info.pnp_device_id);
        ReadString(object, L"SerialNumber", info.serial_number);
        ReadGigabytes(object, L"Size", info.size_gb);
        total_gb += info.size_gb;
        list.push_back(info);
    });
    return list;
}

std::vector<MemoryModuleInfo> WmiClient::GetPhysicalMemory(uint64_t& total_gb) {
    std::vector<MemoryModuleInfo> list;
    MemoryModuleInfo info;
    ComPtr<IEnumWbemClassObject> items = Query(L"Win32_PhysicalMemory");
    ForEachObject(items.Get(), [&](IWbemClassObject* object) {
        ReadString(object, L"Name", info.name);
        ReadString(object, L"Manufacturer", info.manufacturer);
        ReadString(object, L"SerialNumber", info.serial_number);
        ReadInt(object, L"Speed", info.speed);
        // Capacity is a byte count as text: "8589934592" becomes 8.
        ReadGigabytes(object, L"Capacity", info.capacity_gb);
        total_gb += info.capacity_gb;
        list.push_back(info);
    });
    return list;
}

std::vector<MonitorArea> WmiClient::GetMonitors() {
    std::vector<MonitorArea> monitors;
    // The null device context and rectangle ask for all display monitors. The callbacks run before
    // the call returns, so handing over the address of a local vector is sound.
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
    SortMonitorsLargestFirst(monitors);
    return monitors;
}

// Adds up the free space of the fixed drives among the listed letters; a drive that cannot be
// queried is skipped, and a failed listing gives 0.
uint64_t WmiClient::GetFreeDiskMegabytes() {
    wchar_t drives[161] = {};
    const DWORD length = GetLogicalDriveStringsW(160, drives);
    // A result above 160 is the size the buffer would have needed, not a count of characters
    // written.
    if (length == 0 || length > 160) return 0;
    uint64_t kilobytes = 0;
    // Entries are "x:\" plus NUL, four characters apart; at most twenty drives are looked at.
    for (size_t at = 0; at < 80 && drives[at] != L'\0'; at += 4) {
        wchar_t root[4] = {static_cast<wchar_t>(towlower(drives[at])), L':', L'\\', L'\0'};
        if (GetDriveTypeW(root) != DRIVE_FIXED) continue;
        ULARGE_INTEGER free_to_caller = {};
        // Asks for the space available to the calling user, which disk quotas can make smaller
        // than the drive's total free space.
        if (!GetDiskFreeSpaceExW(root, &free_to_caller, nullptr, nullptr)) continue;
        // Summed in kilobytes and turned into megabytes only at the end: 1610612736 bytes are
        // 1572864 KB, or 1536 MB.
        if (free_to_caller.QuadPart >= 1024) kilobytes += free_to_caller.QuadPart / 1024;
    }
    return kilobytes / 1024;
}

// True only when both values exist as strings and both parse to a nonzero number; a missing key, a
// missing value or another value type gives false.
bool WmiClient::IsTabletPc() {
    RegKey key;
    // The 64-bit flag makes a 32-bit process read the native key and not its redirected copy.
    if (!key.Open(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\Tablet PC",
                  KEY_READ | KEY_WOW64_64KEY)) {
        return false;
    }
    std::wstring tablet;
    std::wstring kind;
    if (!ReadRegistryText(key.get(), L"IsTabletPC", 1024, tablet) ||
        !ReadRegistryText(key.get(), L"DeviceKind", 1024, kind)) {
        return false;
    }
    return std::wcstol(tablet.c_str(), nullptr, 10) != 0 && std::wcstol(kind.c_str(), nullptr, 10) != 0;
}

// Follows the user's choice for http to a ProgId, from there to its open command, and on to the
// executable and its version. Both outputs are cleared first, so each early return leaves them
// empty.
void WmiClient::GetDefaultBrowser(std::wstring& name, std::wstring& version) {
    name.clear();
    version.clear();
    std::wstring prog_id;
    {
        RegKey choice;
        if (!choice.Open(HKEY_CURRENT_USER,
                         L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\"
                         L"UserChoice",
                         KEY_READ) ||
            !ReadRegistryText(choice.get(), L"ProgId", 1024, prog_id)) {
            return;
        }
    }
    const std::wstring command_key = L"SOFTWARE\\Classes\\" + prog_id + L"\\shell\\open\\command";
    RegKey command;
    // The machine-wide registration wins; the user's own is tried only when the first key cannot
    // be opened.
    if (!command.Open(HKEY_LOCAL_MACHINE, command_key.c_str(), KEY_READ) &&
        !command.Open(HKEY_CURRENT_USER, command_key.c_str(), KEY_READ)) {
        return;
    }
    std::wstring line;
    // A null name reads the key's default value, which holds the command line.
    if (!ReadRegistryText(command.get(), nullptr, 512 * sizeof(wchar_t), line)) return;
    const std::wstring path = BrowserPathFromCommand(line);
    // The path was cut out of a command line, so it counts only if it names an existing file; an
    // empty path skips the disk lookup.
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    const size_t slash = path.find_last_of(L"\\/");
    name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // The version may stay empty while name is set, when the file carries no version data.
    version = FileVersionText(path);
}
