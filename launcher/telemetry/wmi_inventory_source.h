#pragma once
// The machine's real inventory: WMI in a single-threaded COM apartment of the calling thread,
// plus the registry and system calls.
#include "hardware_inventory.h"

class WmiInventorySource : public HardwareInventorySource {
  public:
    // Raises WMIC_ERROR when COM or WMI refuses. COM is released again in every case.
    HardwareInventory Read() override;
};
