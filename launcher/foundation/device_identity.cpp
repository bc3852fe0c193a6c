/*
 * Derives a device identifier by hashing a network adapter's address, or a GUID text when no
 * adapter fits, and maps Windows language ids to short language codes. The results depend only on
 * the arguments, apart from what the supplied GUID function returns.
 */
#include "foundation/device_identity.h"

#include <openssl/evp.h>

#include <cstdio>

std::string MacAddressTextFromAdapters(const std::vector<AdapterRecord>& adapters) {
    for (const AdapterRecord& a : adapters) {
        if (a.type != 6 || a.address.size() != 6) continue;
        // 17 characters plus the terminating zero.
        char text[18];
        snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", a.address[0], a.address[1], a.address[2],
                 a.address[3], a.address[4], a.address[5]);
        return text;
    }
    return std::string();
}

std::string GuidText(uint32_t data1, uint16_t data2, uint16_t data3, const uint8_t data4[8]) {
    // 38 characters with braces and hyphens, plus the terminating zero.
    char text[39];
    snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(data1),
             data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

std::string DeviceIdFromSource(const std::string& source) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(source.data(), source.size(), digest, &length, EVP_md5(), nullptr)) return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0xAF becomes "af"; the 16 MD5 bytes give 32 digits.
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0x0F]);
    }
    return hex;
}

std::string DeviceIdFromAdapters(const std::vector<AdapterRecord>& adapters,
                                 const std::function<std::string()>& newGuidText) {
    std::string source = MacAddressTextFromAdapters(adapters);
    // The GUID function runs only when no address was found. Without one the source stays empty
    // and its digest is returned, the same for every such device.
    if (source.empty() && newGuidText) source = newGuidText();
    return DeviceIdFromSource(source);
}

std::wstring UiLanguageCodeFromLangId(uint16_t langId) {
    // The low byte selects the language: 0x0409 and 0x0809 both give 0x09, "en".
    switch (langId & 0xFF) {
        case 0x01: return L"ar";
        case 0x04:
            // Chinese needs the full id: 0x0804 gives "zh_CN", while 0x0404 falls to "zh_TW".
            return (langId == 0x0004 || langId == 0x0804 || langId == 0x1004 || langId == 0x7804) ? L"zh_CN"
                                                                                                   : L"zh_TW";
        case 0x07: return L"de";
        case 0x09: return L"en";
        case 0x0A: return L"es";
        case 0x0C: return L"fr";
        case 0x10: return L"it";
        case 0x11: return L"jp";
        case 0x12: return L"kr";
        case 0x15: return L"pl";
        case 0x16: return L"pt";
        case 0x19: return L"ru";
        case 0x1E: return L"th";
        case 0x1F: return L"tr";
        case 0x21: return L"id";
        case 0x2A: return L"vi";
        default: return L"en";
    }
}
