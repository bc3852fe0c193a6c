#pragma once
// What the device identifier, the OS description and the UI language code read of the machine.
// The Windows source asks the system and is what they read unless given another; a test hands in
// a fixed machine (its adapter list, version numbers, processor and UI language) so that what the
// launcher derives from them can be pinned.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/device_identity.h"

class MachineSource {
public:
    virtual ~MachineSource() = default;
    // The adapters in GetAdaptersInfo order.
    virtual std::vector<AdapterRecord> Adapters() = 0;
    // A new GUID's text, empty when none can be made.
    virtual std::string NewGuid() = 0;
    // The Windows version numbers; false when nothing answers.
    virtual bool VersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& build) = 0;
    // The native processor architecture (PROCESSOR_ARCHITECTURE_*).
    virtual uint16_t ProcessorArchitecture() = 0;
    // GetUserDefaultUILanguage.
    virtual uint16_t UiLanguage() = 0;
};

#ifdef _WIN32
// The source that asks Windows.
MachineSource& WindowsMachine();
#endif
