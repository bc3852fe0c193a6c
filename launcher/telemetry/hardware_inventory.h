#pragma once
// The machine facts that the hardware report is built from. WmiInventorySource reads them from
// WMI, the registry and a few system calls; tests hand in a fixed inventory.
#include <cstdint>
#include <string>
#include <vector>

struct ComputerSystemInfo {
    std::wstring manufacturer;
    std::wstring model;
    int pc_system_type = 0;  // 0 unknown, 2 notebook, anything else desktop
};

struct OperatingSystemInfo {
    std::wstring caption;
    std::wstring build_number;
    std::wstring version;
    std::wstring install_date;
    std::wstring architecture;
    std::wstring registered_user;
    std::wstring serial_number;
};

struct ProcessorInfo {
    std::wstring name;
    std::wstring description;
    std::wstring manufacturer;
    int cores = 0;
    int logical_processors = 0;
    int threads = 0;
    double clock_ghz = 0.0;
};

struct VideoControllerInfo {
    std::wstring name;
    std::wstring pnp_device_id;
    int adapter_ram = 0;  // bytes, as WMI gives it (a signed 32-bit value)
};

struct DiskDriveInfo {
    std::wstring caption;
    std::wstring pnp_device_id;
    std::wstring serial_number;
    uint64_t size_gb = 0;  // whole gigabytes
};

struct MemoryModuleInfo {
    std::wstring name;
    std::wstring manufacturer;
    std::wstring serial_number;
    int speed = 0;
    uint64_t capacity_gb = 0;  // whole gigabytes
};

struct MonitorArea {
    int width = 0;
    int height = 0;
};

struct HardwareInventory {
    ComputerSystemInfo computer;
    bool tablet = false;
    OperatingSystemInfo os;
    std::vector<VideoControllerInfo> video_controllers;
    std::vector<MonitorArea> monitors;  // largest first
    std::vector<DiskDriveInfo> disks;
    uint64_t disk_total_gb = 0;
    uint64_t free_disk_mb = 0;
    std::vector<MemoryModuleInfo> memory_modules;
    uint64_t memory_total_gb = 0;
    std::vector<ProcessorInfo> processors;
    std::wstring ui_language;
    std::wstring directx_version;
    std::wstring browser_name;
    std::wstring browser_version;
    std::wstring ie_version;
};

// Reads the inventory. May throw WMIC_ERROR; the report run catches it.
class HardwareInventorySource {
  public:
    virtual ~HardwareInventorySource() = default;
    virtual HardwareInventory Read() = 0;
};
