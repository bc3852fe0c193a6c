/*
 * Fills one HardwareInventory on the calling thread. COM is started first, then a WmiClient
 * delivers the WMI facts, with the static Win32 readers called in between; language, DirectX
 * version and browser follow once the client is gone. A COM start or WMI query that is refused
 * leaves Read as WMIC_ERROR without a partial result, while an absent registry value only leaves
 * its field empty.
 */
#include "wmi_inventory_source.h"

#include <windows.h>
#include <objbase.h>

#include <sstream>

#include "foundation/device_identity.h"
#include "wmi_client.h"

namespace {

// COM for this thread, released when the read ends however it ends.
class ComApartment {
  public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        // S_FALSE, meaning COM was already initialised on this thread, counts as success and needs
        // its matching CoUninitialize; a failed start must not be balanced.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return result_; }

  private:
    HRESULT result_;
};

// HKLM SOFTWARE\Microsoft\DirectX "Version" (64-bit view); empty when absent.
std::wstring DirectXVersion() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\DirectX", 0, KEY_READ | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS) {
        return std::wstring();
    }
    wchar_t text[260] = {};
    // One character is held back from the zeroed buffer, 518 of its 520 bytes being offered, so
    // the text ends in a NUL even if the stored value has none.
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    std::wstring version;
    if (RegQueryValueExW(key, L"Version", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        version = text;
    }
    RegCloseKey(key);
    return version;
}

}  // namespace

HardwareInventory WmiInventorySource::Read() {
    // Declared first so that it is destroyed last, also when a query throws.
    ComApartment com;
    if (FAILED(com.result())) {
        std::ostringstream message;
        message << "Failed to initialize COM library. Error code = 0x" << std::hex
                << static_cast<unsigned long>(com.result());
        throw WMIC_ERROR(message.str());
    }
    HardwareInventory inv;
    {
        WmiClient client(true);
        inv.computer = client.GetComputerSystem();
        inv.tablet = WmiClient::IsTabletPc();
        inv.os = client.GetOperatingSystem();
        inv.video_controllers = client.GetVideoControllers();
        inv.monitors = WmiClient::GetMonitors();
        inv.disks = client.GetDiskDrives(inv.disk_total_gb);
        inv.free_disk_mb = WmiClient::GetFreeDiskMegabytes();
        inv.memory_modules = client.GetPhysicalMemory(inv.memory_total_gb);
        inv.processors = client.GetProcessors();
    }  // the WMI interfaces go before the apartment does
    GetUiLanguageCode(inv.ui_language);
    inv.directx_version = DirectXVersion();
    inv.ie_version.clear();  // the report has always sent an empty Internet Explorer version
    WmiClient::GetDefaultBrowser(inv.browser_name, inv.browser_version);
    return inv;
}
