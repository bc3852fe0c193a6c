/*
 * Turns version numbers, architecture codes and flag bits into the launcher's indexes and names,
 * without asking the system anything. There are two separate schemes: the WindowsVersion index
 * with its name, and the older bit flags, which can be joined into one text. Numbers outside the
 * tables end in a default value, not an error.
 */
#include "foundation/os_version.h"

int WindowsVersionIndexFromNumbers(uint32_t major, uint32_t minor, uint32_t build) {
    if (major == 11) return kWin11;
    // Windows 11 still reports major version 10, so the build decides: 19045 gives kWin10, 22631
    // gives kWin11.
    if (major == 10) return build >= 22000 ? kWin11 : kWin10;
    // Reached by 7, 8, 9 and anything from 12 up, as 10 and 11 have already returned.
    if (major >= 7) return kWinLast;
    if (major == 6) {
        if (minor == 0) return kWinVista;
        if (minor == 1) return kWin7;
        if (minor == 2) return kWin8;
        return kWin81;
    }
    if (major == 5) {
        if (minor == 1) return kWinXP;
        if (minor >= 2) return kWinServer2003;
        return kWinPre2000;
    }
    return kWinPre2000;
}

std::wstring WindowsVersionNameFromIndex(int index) {
    switch (index) {
        case kWinPre2000: return L"Win2000Pre";
        case kWinXP: return L"WinXP";
        case kWinServer2003: return L"WinSer2003";
        case kWinVista: return L"WinVista";
        case kWin7: return L"Win7";
        case kWin8: return L"Win8";
        case kWin81: return L"Win8.1";
        case kWin10: return L"Win10";
        case kWin11: return L"Win11";
        default: return L"WinLast";
    }
}

std::wstring ProcessorBitsFromArchitecture(uint16_t architecture) {
    return (architecture == 9 || architecture == 6 || architecture == 12) ? L"64" : L"32";
}

int ArchitectureCodeFromArchitecture(uint16_t architecture) {
    switch (architecture) {
        case 0: return 0;
        case 9: return 1;
        case 6: return 2;
        case 12: return 3;
        default: return 4;
    }
}

std::wstring FormatInstanceObjectName(const std::wstring& a, const std::wstring& b, const std::wstring& c) {
    std::wstring name = L"sdk_&&" + a + L"&&" + b + L"&&" + c;
    // The cut falls at the end, so c is shortened first.
    if (name.size() > 4095) name.resize(4095);
    return name;
}

std::string OsNamesFromFlags(int flags) {
    static const struct {
        int bit;
        const char* name;
    } kNames[] = {{0x1, "2000"},  {0x2, "2000Server"}, {0x4, "XP"},    {0x8, "2003"},  {0x10, "Vista"},
                  {0x20, "2008"}, {0x40, "Win7"},      {0x80, "Win8"}, {0x100, "Win10"}};
    std::string out;
    for (const auto& n : kNames) {
        // Names come out in table order: 0x44 gives "XP/Win7". Bits without a row are skipped.
        if (!(flags & n.bit)) continue;
        if (!out.empty()) out += "/";
        out += n.name;
    }
    return out;
}

std::wstring FormatOsNames(int flags, const wchar_t* suffix) {
    const std::string names = OsNamesFromFlags(flags);
    // Copying char by char into wide characters works because the names are plain ASCII.
    std::wstring out(names.begin(), names.end());
    if (suffix != nullptr && *suffix != L'\0') out += std::wstring(L"_") + suffix;
    return out;
}

int OsFlagFromVersion(uint32_t major, uint32_t minor, bool extendedRead, uint8_t productType) {
    // The product type means something only if the extended record was read; 3 is a server.
    const bool server = extendedRead && productType == 3;
    if (major == 5) {
        if (minor == 2) return 0x8;
        if (minor == 1) return 0x4;
        if (minor == 0) return server ? 0x2 : 0x1;
        return 0;
    }
    if (major == 6) {
        if (minor == 0) return server ? 0x20 : 0x10;
        if (minor == 1) return 0x40;
        // GetVersionExW reports 6.2 on later Windows too, to programs whose manifest does not
        // declare support for them.
        return 0x100;
    }
    return 0;
}
