// Machine facts under Wine: each answers plausibly or fails cleanly.
#include "foundation/system_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/module_by_path.h"

TEST(SystemInfo, MachineFactsAnswer) {
    EXPECT_GT(GetPhysicalMemoryMB(), 0u);
    EXPECT_GT(GetProcessorCount(), 0u);
    int w = -1, h = -1;
    GetScreenSize(w, h);
    EXPECT_GE(w, 0);
    // 1.6 trillion milliseconds after 1970 falls in September 2020, so a result in seconds or
    // counted from system start would fail.
    EXPECT_GT(GetTimeMs(), 1600000000000LL);
    // Starts with text so that the clearing is seen: the reader returns 0 and empties its output.
    std::wstring ie = L"x";
    EXPECT_EQ(GetIeVersion(ie), 0);
    EXPECT_TRUE(ie.empty());
    // On failure the output must keep what the caller had in it.
    std::wstring dx = L"unchanged";
    if (!GetDirectXVersion(dx)) {
        EXPECT_EQ(dx, L"unchanged");
    }
}

namespace {

// Adapters given by the test; Open fails when `opens` is false.
class ListedAdapters : public GpuAdapterSource {
  public:
    bool opens = true;
    std::vector<std::pair<std::wstring, uint64_t>> adapters;
    bool Open() override { return opens; }
    // False past the last entry is what ends the enumeration; the outputs are then left alone.
    bool Adapter(unsigned index, std::wstring& description, uint64_t& dedicatedBytes) override {
        if (index >= adapters.size()) return false;
        description = adapters[index].first;
        dedicatedBytes = adapters[index].second;
        return true;
    }
};

}  // namespace

TEST(SystemInfo, GpuListFromTheAdapterSource) {
    ListedAdapters source;
    // 8 << 30 bytes are 8192 MiB, while the last entry is one byte short of 1 MiB and so counts as
    // 0.
    source.adapters = {
        {L"Radeon RX 580", 8ull << 30}, {L"Basic Render Driver", 0}, {L"Half", (1ull << 20) - 1}};
    // The entry already in the list shows that the reader appends and does not clear.
    std::vector<GpuAdapter> list = {{"kept", 1}};
    EXPECT_EQ(GetGpuListFrom(source, list), 0);
    ASSERT_EQ(list.size(), 4u) << "appended in enumeration order";
    EXPECT_EQ(list[0].description, "kept");
    EXPECT_EQ(list[1].description, "Radeon RX 580");
    EXPECT_EQ(list[1].dedicatedMemoryMB, 8192u);
    EXPECT_EQ(list[2].dedicatedMemoryMB, 0u);
    EXPECT_EQ(list[3].dedicatedMemoryMB, 0u) << "whole MiB only";

    source.opens = false;
    list.clear();
    EXPECT_EQ(GetGpuListFrom(source, list), -1);
    EXPECT_TRUE(list.empty());
}

TEST(SystemInfo, WineBackedReadersAnswerOrFailCleanly) {
    std::vector<GpuAdapter> gpus;
    const int gpuResult = GetGpuList(gpus);
    // A machine without usable adapters is accepted, but a failure must not leave a partial list.
    EXPECT_TRUE(gpuResult == 0 || (gpuResult == -1 && gpus.empty()));

    const std::wstring machine = GetMachineType();
    EXPECT_TRUE(machine == L"Desktop" || machine == L"Notebook");

    // The marker shows that both names are written, whatever the devices are called.
    std::wstring wave = L"x", midi = L"x";
    GetAudioDeviceNames(wave, midi);
    EXPECT_NE(wave, L"x");
    EXPECT_NE(midi, L"x");

    int total = -1, free = -1;
    ASSERT_TRUE(GetDiskSpaceGB(L"d:\\", total, free));
    EXPECT_GE(total, free);
    EXPECT_GE(free, 0);
    // One variable serves as both outputs, so a write to either of them on failure would show.
    int untouched = 7;
    EXPECT_FALSE(GetDiskSpaceGB(L"q:\\nothing\\", untouched, untouched));
    EXPECT_EQ(untouched, 7);
    EXPECT_TRUE(GetFixedDrivesSpaceGB(total, free));
    EXPECT_GE(total, free);

    const std::wstring progId = GetDefaultBrowserProgId();
    EXPECT_LT(progId.size(), 512u);

    std::wstring dx;
    GetDirectXVersion(dx);
    EXPECT_EQ(GetDirectXVersionText(), dx);

    const int ie = GetIEMajorVersion();
    EXPECT_GT(ie, 0);
    // The result is the major version times 1000, such as 11000, so there is never a remainder.
    EXPECT_EQ(ie % 1000, 0);
    EXPECT_GE(GetIEFileVersion(), 0);
}

// System libraries (dxgi.dll) come from the system folder only, never from the process's DLL
// folder, which the browser library points at a folder of the install.
TEST(SystemInfo, SystemLibrariesOnlyFromTheSystemFolder) {
    wchar_t exe[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring exeDir(exe);
    // Erasing from one past the last backslash keeps the backslash, so names can be appended
    // directly.
    exeDir.erase(exeDir.rfind(L'\\') + 1);
    // A library that only the DLL folder holds, under a name of its own.
    const std::wstring planted = exeDir + L"planted_dll_folder\\";
    // The folder may remain from an earlier run, so the result is not checked; the copy below
    // overwrites an old file for the same reason.
    CreateDirectoryW(planted.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((exeDir + L"doubles\\vordic.dll").c_str(), (planted + L"qvplanted.dll").c_str(), FALSE));
    ASSERT_TRUE(SetDllDirectoryW(planted.c_str()));
    // This load proves that the planted file is a loadable library and that the DLL folder is in
    // use, so the null below can only come from LoadSystemLibrary's own rule. It is freed first,
    // so that the module is not still in the process because of this test.
    HMODULE byName = LoadLibraryW(L"qvplanted.dll");
    EXPECT_NE(byName, nullptr) << "the DLL folder is searched for a bare name";
    if (byName) FreeLibrary(byName);
    EXPECT_EQ(LoadSystemLibrary(L"qvplanted.dll"), nullptr);
    // The DLL folder is a setting of the whole process; null restores the default search order for
    // what runs later.
    SetDllDirectoryW(nullptr);

    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    HMODULE version = LoadSystemLibrary(L"version.dll");
    ASSERT_NE(version, nullptr);
    wchar_t loaded[MAX_PATH] = {};
    GetModuleFileNameW(version, loaded, MAX_PATH);
    // Compared without regard to case, as the loader may spell the system folder differently.
    EXPECT_EQ(_wcsnicmp(loaded, system, wcslen(system)), 0);
    FreeLibrary(version);
    // Only a bare file name is taken: an empty name, a parent folder, a drive prefix and a forward
    // slash are each refused, even where version.dll itself exists.
    for (const wchar_t* name : {L"", L"..\\version.dll", L"c:version.dll", L"sub/version.dll"})
        EXPECT_EQ(LoadSystemLibrary(name), nullptr);
}
