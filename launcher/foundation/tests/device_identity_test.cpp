// The device identifier over given adapter lists, the GUID fallback, and the language table.
#include "foundation/device_identity.h"

#include <gtest/gtest.h>

#include <set>

#include "adapter_record_maker.h"

TEST(DeviceIdentity, FirstEthernetAdapterDecides) {
    // List order matters here: the other type and the two-byte address must be passed over, and
    // the last entry must lose to the third although it is valid in form.
    const std::vector<AdapterRecord> adapters = {
        Adapter(71, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),        // wireless
        Adapter(6, {0x01, 0x02}),                                // Ethernet with a short address
        Adapter(6, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}),        // the first that counts
        Adapter(6, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
    };
    EXPECT_EQ(MacAddressTextFromAdapters(adapters), "0A:1B:2C:3D:4E:5F");
    // The fallback's text would hash to another value, so the equality below shows that the
    // address was the source and the callback's text was not used.
    const std::string id = DeviceIdFromAdapters(adapters, [] { return std::string("unused"); });
    EXPECT_EQ(id, DeviceIdFromSource("0A:1B:2C:3D:4E:5F"));
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(DeviceIdFromSource(""), "d41d8cd98f00b204e9800998ecf8427e");
    // This is the well-known MD5 digest of abc, which pins the identifier to plain MD5 of the
    // source's bytes, written as 32 lower-case hex digits.
    EXPECT_EQ(DeviceIdFromSource("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(DeviceIdentity, WithoutEthernetANewGuidIsTheSource) {
    const std::vector<AdapterRecord> wirelessOnly = {Adapter(71, {1, 2, 3, 4, 5, 6})};
    EXPECT_EQ(MacAddressTextFromAdapters(wirelessOnly), "");
    // Counts the fallback's calls: each real call would make a different GUID, so the source must
    // be asked for just once.
    int calls = 0;
    const std::string id = DeviceIdFromAdapters(wirelessOnly, [&] {
        ++calls;
        return std::string("{00000000-0000-0000-0000-000000000001}");
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(id, DeviceIdFromSource("{00000000-0000-0000-0000-000000000001}"));
    // With neither adapters nor a callback the source is the empty text; an empty function must
    // not be called, as std::function would throw.
    EXPECT_EQ(DeviceIdFromAdapters({}, nullptr), DeviceIdFromSource(""));
    // The first two bytes form the fourth group (ABCD) and the other six the last one. The numeric
    // groups are padded with zeros, so 0x00EF prints as 00EF.
    const uint8_t d4[8] = {0xAB, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xEF};
    EXPECT_EQ(GuidText(0x1234ABCD, 0x00EF, 0xA0B0, d4), "{1234ABCD-00EF-A0B0-ABCD-0123456789EF}");
}

// The low ten bits of 0x0C04 and 0x1004 are the same primary language, so the whole number has to
// decide between zh_TW and zh_CN. Numbers without an entry of their own, such as 0x0413 and 0,
// give en.
TEST(DeviceIdentity, LanguageTable) {
    struct Case {
        uint16_t id;
        const wchar_t* code;
    } cases[] = {
        {0x0C04, L"zh_TW"}, {0x1004, L"zh_CN"}, {0x0804, L"zh_CN"}, {0x0004, L"zh_CN"}, {0x7804, L"zh_CN"},
        {0x0404, L"zh_TW"}, {0x0409, L"en"},    {0x0809, L"en"},    {0x0419, L"ru"},    {0x0411, L"jp"},
        {0x0412, L"kr"},    {0x0407, L"de"},    {0x040C, L"fr"},    {0x0C0A, L"es"},    {0x0401, L"ar"},
        {0x0410, L"it"},    {0x0415, L"pl"},    {0x0416, L"pt"},    {0x041E, L"th"},    {0x041F, L"tr"},
        {0x0421, L"id"},    {0x042A, L"vi"},    {0x0413, L"en"},    {0x0000, L"en"},
    };
    for (const Case& c : cases) EXPECT_EQ(UiLanguageCodeFromLangId(c.id), c.code) << std::hex << c.id;
}

#ifdef _WIN32
TEST(DeviceIdentity, WineMachineAnswers) {
    std::string id = "old";
    GetDeviceId(id);
    EXPECT_EQ(id.size(), 32u);
    std::string mac;
    // Only an address repeats between calls; without one each identifier comes from a new GUID, so
    // there is nothing stable to compare.
    if (GetMacAddressText(mac)) {
        EXPECT_EQ(mac.size(), 17u);
        std::string again;
        GetDeviceId(again);
        EXPECT_EQ(again, id) << "with an Ethernet adapter the identifier is stable";
    }
    std::wstring code;
    EXPECT_TRUE(GetUiLanguageCode(code));
    EXPECT_FALSE(code.empty());
    // 32 hex digits, 4 dashes and 2 braces make 38.
    EXPECT_EQ(NewGuidText().size(), 38u);
}
#endif
