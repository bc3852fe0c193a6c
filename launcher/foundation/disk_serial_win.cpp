/*
 * Gets a disk's serial in two independent ways. GetPhysicalDriveSerial queries one numbered drive
 * through its device handle and returns text; GetDiskSerialCode asks WMI over COM and returns a
 * number. Both leave the parsing to the helpers that work on plain data.
 */
#include "foundation/disk_serial.h"

#include <windows.h>
#include <winioctl.h>
#define _WIN32_DCOM
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <string>
#include <vector>

#include "foundation/string_util.h"

std::string GetPhysicalDriveSerial(int driveNumber) {
    const std::wstring device = L"\\\\.\\PhysicalDrive" + std::to_wstring(driveNumber);
    HANDLE h = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return "-1";
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<unsigned char> answer(552, 0);
    DWORD got = 0;
    const BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), answer.data(),
                                    static_cast<DWORD>(answer.size()), &got, nullptr);
    CloseHandle(h);
    if (!ok) return "-2";
    // Only the bytes the driver reported as written are parsed, so the zeroed rest of the buffer
    // is not taken for part of the answer.
    return SerialFromStorageAnswer(answer.data(), got < answer.size() ? got : answer.size());
}

namespace {
// Accepts null, so the cleanup at the end can run whichever step failed.
template <typename T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}
}  // namespace

int GetDiskSerialCode() {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A failed CoInitializeEx must not be balanced by CoUninitialize, hence the return before any
    // cleanup.
    if (FAILED(init)) return 1;
    int result = 1;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* rows = nullptr;
    HRESULT sec = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // RPC_E_TOO_LATE means the process already has its COM security settings; the query then goes
    // on under those.
    if ((SUCCEEDED(sec) || sec == RPC_E_TOO_LATE) &&
        SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator)))) {
        BSTR ns = SysAllocString(L"ROOT\\CIMV2");
        const HRESULT connected = locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
        SysFreeString(ns);
        if (SUCCEEDED(connected)) {
            BSTR lang = SysAllocString(L"WQL");
            BSTR query = SysAllocString(L"SELECT * FROM Win32_PhysicalMedia");
            const HRESULT ran = services->ExecQuery(lang, query, WBEM_FLAG_FORWARD_ONLY, nullptr, &rows);
            SysFreeString(lang);
            SysFreeString(query);
            if (SUCCEEDED(ran)) {
                // From here on a failure gives 0 instead of 1: the query ran, but no usable serial
                // has been read yet.
                result = 0;
                IWbemClassObject* row = nullptr;
                ULONG count = 0;
                if (rows->Next(WBEM_INFINITE, 1, &row, &count) == WBEM_S_NO_ERROR && count == 1) {
                    VARIANT v;
                    VariantInit(&v);
                    if (SUCCEEDED(row->Get(L"SerialNumber", 0, &v, nullptr, nullptr)) && v.vt == VT_BSTR && v.bstrVal) {
                        result = DiskSerialCodeFromText(WideToAnsi(v.bstrVal));
                    }
                    // Frees the string that Get placed in the variant; v.bstrVal must not be used
                    // after this.
                    VariantClear(&v);
                    row->Release();
                }
            }
        }
    }
    // The interfaces have to go before CoUninitialize, which may unload the code behind them.
    Release(rows);
    Release(services);
    Release(locator);
    CoUninitialize();
    return result;
}
