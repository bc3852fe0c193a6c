#pragma once
// The device identifier and the user-interface language code. The rules work on given adapter
// lists and language ids, so they are tested exactly; the Windows functions only feed them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One network adapter as GetAdaptersInfo lists it.
struct AdapterRecord {
    uint32_t type = 0;              // MIB_IF_TYPE_ETHERNET is 6
    std::vector<uint8_t> address;   // the hardware address bytes
};

// The address text "AA:BB:CC:DD:EE:FF" of the first Ethernet adapter with a six-byte address;
// empty when there is none (wireless and other types are skipped).
std::string MacAddressTextFromAdapters(const std::vector<AdapterRecord>& adapters);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of the GUID fields, upper case.
std::string GuidText(uint32_t data1, uint16_t data2, uint16_t data3, const uint8_t data4[8]);
// 32 lowercase hex digits: the MD5 digest of the source text (of nothing when it is empty).
std::string DeviceIdFromSource(const std::string& source);
// The identifier from the first Ethernet adapter's address text, else from a new GUID's text.
std::string DeviceIdFromAdapters(const std::vector<AdapterRecord>& adapters,
                                 const std::function<std::string()>& newGuidText);
// "ar", "es", "zh_CN", "zh_TW", ... "jp", "kr" ... for a LANGID; "en" for any other language.
std::wstring UiLanguageCodeFromLangId(uint16_t langId);

#ifdef _WIN32
class MachineSource;
MachineSource& WindowsMachine();

// The adapters of this machine in GetAdaptersInfo order (empty when the call fails).
std::vector<AdapterRecord> ReadAdapterList();
// A new GUID's text, empty when none can be made.
std::string NewGuidText();
// The values below are read of the machine given (MachineSource), Windows itself by default.
// Replaces out with the device identifier; never fails (GUID, then the empty text, as sources).
void GetDeviceId(std::string& out, MachineSource& machine = WindowsMachine());
bool GetMacAddressText(std::string& out, MachineSource& machine = WindowsMachine());
// The code of GetUserDefaultUILanguage; always true.
bool GetUiLanguageCode(std::wstring& out, MachineSource& machine = WindowsMachine());
#endif
