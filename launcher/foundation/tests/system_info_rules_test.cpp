// The rules that turn raw machine answers into the system-information results, over given values.
#include <gtest/gtest.h>

#include "fake_drives.h"
#include "foundation/drives.h"
#include "foundation/emulator_folders.h"
#include "foundation/system_info.h"

using namespace qvfake;

TEST(SystemInfoRules, MachineTypeFromPowerStatus) {
    struct Case {
        uint8_t flag, percent;
        const wchar_t* type;
    } cases[] = {
        {128, 255, L"Desktop"},   // no system battery, charge unknown
        {128, 100, L"Notebook"},  // a charge of 100 % is a battery's
        {8, 255, L"Notebook"},    // charging
        {255, 255, L"Notebook"},  // status unknown is not "no battery"
        {1, 80, L"Notebook"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MachineTypeFromPowerStatus(c.flag, c.percent), c.type)
            << int(c.flag) << " " << int(c.percent);
    }
}

TEST(SystemInfoRules, FixedDrivesAreSummedInWholeGiBPerDrive) {
    FakeDrives fake;
    FakeDrive c = Fixed(10);
    c.totalBytes = 100 * kGiB + kGiB * 9 / 10;  // 100.9 GiB counts as 100
    c.freeBytes = 10 * kGiB + kGiB / 2;         // 10.5 counts as 10
    FakeDrive d = Fixed(0);
    d.totalBytes = kGiB / 2;  // under one GiB adds nothing, even though two halves make one
    d.freeBytes = kGiB / 2;
    FakeDrive e = d;
    FakeDrive cd = Fixed(700);
    cd.type = 5;
    cd.totalBytes = 700 * kGiB;
    FakeDrive unreadable = Fixed(40);  // size unknown: left out
    fake.drives = {{L"C:\\", c}, {L"D:\\", d}, {L"E:\\", e}, {L"F:\\", cd}, {L"H:\\", unreadable}};
    int total = -1, free = -1;
    EXPECT_TRUE(GetFixedDrivesSpaceGBFrom(fake, total, free));
    EXPECT_EQ(total, 100);
    EXPECT_EQ(free, 10);

    fake.drives.clear();
    EXPECT_TRUE(GetFixedDrivesSpaceGBFrom(fake, total, free));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(free, 0);
    EXPECT_EQ(BytesToWholeGiB(3 * kGiB - 1), 3) << "single precision rounds the last byte away";
}

TEST(SystemInfoRules, InternetExplorerMajorVersionFromRegistryValues) {
    const std::wstring ie11 = L"11.1.19041.0", ie9 = L"9.11.19041.0", ie8 = L"8.0.6001.18702";
    const std::wstring build = L"99600", junk = L"abc", huge = L"99999999999999999999.1";
    struct Case {
        const std::wstring* svc;
        const std::wstring* version;
        const std::wstring* build;
        int expected;
    } cases[] = {
        {&ie11, &ie9, &build, 11000},           // svcVersion holds the real release
        {nullptr, &ie8, &build, 8000},          // before svcVersion existed
        {nullptr, nullptr, &build, 9000},       // Build / 10,000
        {nullptr, nullptr, nullptr, 10000},     // nothing known
        {&junk, &ie8, nullptr, 8000},           // a text without digits counts as absent
        {&junk, &junk, &junk, 10000},           // nothing readable
        {&huge, nullptr, nullptr, 1000000000},  // capped, no overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IEMajorVersionFromValues(c.svc, c.version, c.build), c.expected)
            << (c.svc ? std::string(c.svc->begin(), c.svc->end()) : "-");
    }
}

TEST(SystemInfoRules, EmulatorFolderTexts) {
    EXPECT_EQ(BlueStacksFolderFromInstallDir(L"C:\\ProgramData\\BlueStacks_tovani\\ProgramFiles\\"),
              L"C:\\ProgramData\\");
    EXPECT_EQ(BlueStacksFolderFromInstallDir(
                  L"D:\\BlueStacks_tovani\\ProgramFiles\\x\\BlueStacks_tovani\\ProgramFiles\\"),
              L"D:\\x\\")
        << "every occurrence goes";
    EXPECT_EQ(BlueStacksFolderFromInstallDir(L"D:\\Emu\\"), L"D:\\Emu\\");
    EXPECT_EQ(DataRootOf(L"C:\\ProgramData\\"), L"C:\\ProgramData\\");
    EXPECT_EQ(DataRootOf(L"C:\\ProgramData\\Emu"), L"C:\\ProgramData\\");
    EXPECT_EQ(DataRootOf(L"nofolder"), L"nofolder");
    EXPECT_EQ(DataRootOf(L""), L"");
    EXPECT_EQ(CutAfterLastBackslash(L"C:\\Users\\u\\AppData\\Roaming"), L"C:\\Users\\u\\AppData\\");
    EXPECT_EQ(CutAfterLastBackslash(L"nofolder"), L"");
}
