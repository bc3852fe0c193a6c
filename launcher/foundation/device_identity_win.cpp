/*
 * Answers identity questions from machine facts. ReadAdapterList and NewGuidText call Windows
 * directly, while the three getters draw on a MachineSource and leave the formatting to shared
 * helpers.
 */
#include "foundation/device_identity.h"

#include "foundation/machine_source.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <objbase.h>

std::vector<AdapterRecord> ReadAdapterList() {
    std::vector<AdapterRecord> adapters;
    // The first call offers room for one record. When the list needs more, Windows answers
    // ERROR_BUFFER_OVERFLOW and puts the needed byte count into size, which the second call uses.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    std::vector<unsigned char> buf(size);
    DWORD rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buf.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buf.resize(size);
        rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buf.data()), &size);
    }
    if (rc != NO_ERROR) return adapters;
    for (const IP_ADAPTER_INFO* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buf.data()); a; a = a->Next) {
        AdapterRecord r;
        r.type = a->Type;
        // Capped at the size of the Address array, so a larger reported length cannot read past
        // it.
        const UINT len = a->AddressLength < MAX_ADAPTER_ADDRESS_LENGTH ? a->AddressLength : MAX_ADAPTER_ADDRESS_LENGTH;
        r.address.assign(a->Address, a->Address + len);
        adapters.push_back(std::move(r));
    }
    return adapters;
}

std::string NewGuidText() {
    GUID g;
    if (FAILED(CoCreateGuid(&g))) return std::string();
    return GuidText(g.Data1, g.Data2, g.Data3, g.Data4);
}

void GetDeviceId(std::string& out, MachineSource& machine) {
    out = DeviceIdFromAdapters(machine.Adapters(), [&machine] { return machine.NewGuid(); });
}

bool GetMacAddressText(std::string& out, MachineSource& machine) {
    const std::string text = MacAddressTextFromAdapters(machine.Adapters());
    // out keeps its earlier value when no adapter yields a text.
    if (text.empty()) return false;
    out = text;
    return true;
}

bool GetUiLanguageCode(std::wstring& out, MachineSource& machine) {
    out = UiLanguageCodeFromLangId(machine.UiLanguage());
    return true;
}
