/*
 * Answers questions about the machine from Windows itself, through one shared object. Adapters,
 * GUID and UI language are asked anew at each call, while the processor architecture is kept after
 * the first read.
 */
#include "foundation/machine_source.h"

#include <windows.h>

#include "foundation/file_version.h"

namespace {

class WindowsMachineSource : public MachineSource {
public:
    std::vector<AdapterRecord> Adapters() override { return ReadAdapterList(); }
    std::string NewGuid() override { return NewGuidText(); }

    // The version resource of kernel32.dll tells the real version where GetVersionExW is
    // shimmed to an older one; GetVersionExW is the fall-back.
    bool VersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& build) override {
        VS_FIXEDFILEINFO info;
        if (ReadFixedFileInfo(L"kernel32.dll", info) || ReadFixedFileInfo(L"kernelbase.dll", info)) {
            // Each DWORD packs two 16-bit numbers: 0x000A0000 gives 10 and 0, and 0x4A610001 gives
            // build 19041.
            major = HIWORD(info.dwFileVersionMS);
            minor = LOWORD(info.dwFileVersionMS);
            build = HIWORD(info.dwFileVersionLS);
            return true;
        }
        OSVERSIONINFOW v = {};
        // GetVersionExW refuses a record whose size field is not set beforehand.
        v.dwOSVersionInfoSize = sizeof(v);
        if (!GetVersionExW(&v)) return false;
        major = v.dwMajorVersion;
        minor = v.dwMinorVersion;
        build = v.dwBuildNumber;
        return true;
    }

    uint16_t ProcessorArchitecture() override {
        static const WORD architecture = [] {
            SYSTEM_INFO si = {};
            GetNativeSystemInfo(&si);
            return si.wProcessorArchitecture;
        }();
        return architecture;
    }

    uint16_t UiLanguage() override { return GetUserDefaultUILanguage(); }
};

}  // namespace

MachineSource& WindowsMachine() {
    // GetOsDescription compares addresses with this one object to recognise Windows itself.
    static WindowsMachineSource source;
    return source;
}
