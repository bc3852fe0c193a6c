// Windows release names from version numbers, processor widths, the old flag names, and the
// instance object names; under Wine a smoke test of the real answers.
#include "foundation/os_version.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(OsVersion, VersionNumbersMapToNames) {
    struct Case {
        uint32_t major, minor, build;
        const wchar_t* name;
    } cases[] = {
        {10, 0, 22000, L"Win11"}, {10, 0, 19045, L"Win10"}, {11, 0, 0, L"Win11"},   {6, 3, 9600, L"Win8.1"},
        {6, 4, 0, L"Win8.1"},     {6, 2, 9200, L"Win8"},    {6, 1, 7601, L"Win7"},   {6, 0, 6000, L"WinVista"},
        {5, 2, 3790, L"WinSer2003"}, {5, 3, 0, L"WinSer2003"}, {5, 1, 2600, L"WinXP"}, {5, 0, 2195, L"Win2000Pre"},
        {4, 0, 0, L"Win2000Pre"}, {12, 0, 0, L"WinLast"},   {7, 0, 0, L"WinLast"},   {9, 9, 9, L"WinLast"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsVersionNameFromIndex(WindowsVersionIndexFromNumbers(c.major, c.minor, c.build)), c.name)
            << c.major << "." << c.minor << "." << c.build;
    }
    // The last build of Windows 10 and the first of Windows 11 as this mapping sees them. Their
    // indexes are 7 and 21, so the numbering has gaps and cannot be counted through.
    EXPECT_EQ(WindowsVersionIndexFromNumbers(10, 0, 21999), 7);
    EXPECT_EQ(WindowsVersionIndexFromNumbers(10, 0, 22000), 21);
    EXPECT_EQ(WindowsVersionNameFromIndex(15), L"WinLast");
}

// The inputs are the architecture numbers of the Windows SYSTEM_INFO record: 9 is x64, 6 Itanium,
// 12 ARM64, 0 x86 and 5 ARM. ArchitectureCodeFromArchitecture turns them into a separate numbering
// from 0 to 4.
TEST(OsVersion, ProcessorWidthCountsTheNativeArchitecture) {
    EXPECT_EQ(ProcessorBitsFromArchitecture(9), L"64");
    EXPECT_EQ(ProcessorBitsFromArchitecture(6), L"64");
    EXPECT_EQ(ProcessorBitsFromArchitecture(12), L"64");
    EXPECT_EQ(ProcessorBitsFromArchitecture(0), L"32");
    EXPECT_EQ(ProcessorBitsFromArchitecture(5), L"32");
    EXPECT_EQ(ArchitectureCodeFromArchitecture(0), 0);
    EXPECT_EQ(ArchitectureCodeFromArchitecture(9), 1);
    EXPECT_EQ(ArchitectureCodeFromArchitecture(6), 2);
    EXPECT_EQ(ArchitectureCodeFromArchitecture(12), 3);
    EXPECT_EQ(ArchitectureCodeFromArchitecture(5), 4);
}

TEST(OsVersion, InstanceObjectNamesKeepTheLastSeparator) {
    // The separator before the third part is written even when that part is empty, so the name
    // then ends in "&&".
    EXPECT_EQ(FormatInstanceObjectName(L"A", L"B", L""), L"sdk_&&A&&B&&");
    EXPECT_EQ(FormatInstanceObjectName(L"APP_PCGAMELAUNCHERcorvex_only_mut", L"g1", L"APP_PCGAMELAUNCHER"),
              L"sdk_&&APP_PCGAMELAUNCHERcorvex_only_mut&&g1&&APP_PCGAMELAUNCHER");
    // Longer names are cut to 4095 characters rather than refused.
    EXPECT_EQ(FormatInstanceObjectName(std::wstring(5000, L'x'), L"", L"").size(), 4095u);
}

TEST(OsVersion, OldFlagNames) {
    EXPECT_EQ(OsNamesFromFlags(0x40), "Win7");
    // Names come out from the lowest bit to the highest, joined by slashes; no bits give an empty
    // text.
    EXPECT_EQ(OsNamesFromFlags(0x4 | 0x40 | 0x100), "XP/Win7/Win10");
    EXPECT_EQ(OsNamesFromFlags(0), "");
    EXPECT_EQ(FormatOsNames(0x40, L"64"), L"Win7_64");
    EXPECT_EQ(FormatOsNames(0x40, L""), L"Win7");
    // The third argument says whether the product type in the fourth may be used. For 5.0, type 3
    // gives 0x2 when it counts and 0x1 when it does not; for 6.0, types 1 and 3 give 0x10 and
    // 0x20.
    EXPECT_EQ(OsFlagFromVersion(5, 0, true, 3), 0x2);
    EXPECT_EQ(OsFlagFromVersion(5, 0, false, 3), 0x1) << "the product type counts only from the extended record";
    EXPECT_EQ(OsFlagFromVersion(6, 0, true, 1), 0x10);
    EXPECT_EQ(OsFlagFromVersion(6, 0, true, 3), 0x20);
    EXPECT_EQ(OsFlagFromVersion(6, 3, true, 1), 0x100);
    EXPECT_EQ(OsFlagFromVersion(10, 0, true, 1), 0);
}

#ifdef _WIN32
// The real answer depends on the machine, so the test asks only that it is one of the known names
// and that the functions agree with each other.
TEST(OsVersion, RunningWindowsAnswers) {
    const std::wstring name = GetWindowsVersionName();
    const std::wstring names[] = {L"Win2000Pre", L"WinXP", L"WinSer2003", L"WinVista", L"Win7",
                                  L"Win8",       L"Win8.1", L"Win10",     L"Win11",    L"WinLast"};
    EXPECT_NE(std::find(std::begin(names), std::end(names), name), std::end(names)) << name;
    const std::wstring description = GetOsDescription();
    EXPECT_EQ(description, name + L"_" + GetProcessorBits());
    EXPECT_EQ(GetOsDescription(), description);
    uint32_t platform = 0, code = 0;
    EXPECT_TRUE(GetOsVersionCode(platform, code));
    // The upper half of the 64-bit code must equal the 32-bit code.
    EXPECT_EQ(static_cast<uint32_t>(GetOsVersionCode64() >> 32), code);
#ifdef _WIN64
    // A 64-bit program runs only on 64-bit Windows, so here the answers are known in advance.
    EXPECT_EQ(GetProcessorBits(), L"64");
    EXPECT_TRUE(Is64BitWindows());
#endif
    IsUacEnabled();  // answers or reads false, without failing
}
#endif
