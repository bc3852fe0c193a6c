#pragma once
// A small client of WMI's ROOT\CIMV2 namespace and the other machine facts of the hardware
// report. COM must be initialised on the calling thread; WmiInventorySource does that.
#include <windows.h>
#include <wbemidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "hardware_inventory.h"

// What WmiClient raises when COM or WMI refuses. The message says which step failed and its
// HRESULT.
class WMIC_ERROR : public std::exception {
  public:
    explicit WMIC_ERROR(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return "unknown"; }
    const char* GetErrorText() const noexcept { return message_.c_str(); }

  private:
    std::string message_;
};

class WmiClient {
  public:
    // Connects to ROOT\CIMV2 or raises WMIC_ERROR. read_inventory: the report run passes true.
    explicit WmiClient(bool read_inventory);
    WmiClient(const WmiClient&) = delete;
    WmiClient& operator=(const WmiClient&) = delete;

    // "SELECT * FROM class_name", forward-only and returning at once; raises WMIC_ERROR.
    Microsoft::WRL::ComPtr<IEnumWbemClassObject> Query(const std::wstring& class_name);

    ComputerSystemInfo GetComputerSystem();
    OperatingSystemInfo GetOperatingSystem();
    std::vector<ProcessorInfo> GetProcessors();
    std::vector<VideoControllerInfo> GetVideoControllers();
    // Each adds its items' whole gigabytes to total_gb.
    std::vector<DiskDriveInfo> GetDiskDrives(uint64_t& total_gb);
    std::vector<MemoryModuleInfo> GetPhysicalMemory(uint64_t& total_gb);

    // Facts that need no WMI.
    static std::vector<MonitorArea> GetMonitors();
    static uint64_t GetFreeDiskMegabytes();
    static bool IsTabletPc();
    static void GetDefaultBrowser(std::wstring& name, std::wstring& version);

    bool read_inventory() const { return read_inventory_; }

  private:
    [[noreturn]] void Fail(const char* what, const char* code_label);

    HRESULT last_result_ = S_OK;
    std::ostringstream message_;
    Microsoft::WRL::ComPtr<IWbemLocator> locator_;
    Microsoft::WRL::ComPtr<IWbemServices> services_;
    bool read_inventory_;
};

// Decimal text of a byte count (as WMI gives disk and memory sizes) in whole gigabytes; 0 when
// the text is no number.
uint64_t WholeGigabytesFromText(const std::wstring& text);

// The executable of a "shell\open\command" line: the first character (the opening quote) dropped,
// cut three characters after the last "." (its extension). Empty when there is no ".".
std::wstring BrowserPathFromCommand(const std::wstring& command);

// Sorts monitors largest area first.
void SortMonitorsLargestFirst(std::vector<MonitorArea>& monitors);
