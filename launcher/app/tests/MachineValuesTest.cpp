// What the run takes from the machine: the run parameters' device id and OS text, the start-up
// language and the drive of a new game folder, each over a fixed machine.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <map>
#include <vector>

#include "ChannelContext.h"
#include "adapter_record_maker.h"
#include "LauncherApp.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "foundation/machine_source.h"
#include "update_settings.h"

namespace {

class FixedMachine : public MachineSource {
public:
    std::vector<AdapterRecord> Adapters() override { return adapters; }
    std::string NewGuid() override { return guid; }
    bool VersionNumbers(uint32_t& a, uint32_t& b, uint32_t& c) override {
        a = major, b = minor, c = build;
        return true;
    }
    uint16_t ProcessorArchitecture() override { return architecture; }
    uint16_t UiLanguage() override { return language; }

    std::vector<AdapterRecord> adapters;
    std::string guid = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    uint32_t major = 10, minor = 0, build = 22631;
    uint16_t architecture = 9;  // AMD64
    uint16_t language = 0x0409;
};

class MachineValues : public ::testing::Test {
protected:
    FixedMachine machine;
};

}  // namespace

// The device id is the MD5 of the first Ethernet adapter's address (a wireless one before it is
// passed over), else of a new GUID's text; the OS text is the version name and the width.
TEST_F(MachineValues, RunParametersOfAFixedMachine) {
    struct Case {
        const char* name;
        std::vector<AdapterRecord> adapters;
        uint32_t major, minor, build;
        uint16_t architecture;
        const char* deviceId;
        const char* os;
    };
    const Case cases[] = {
        {"ethernet after wireless, Windows 11 x64",
         {Adapter(71, {1, 2, 3, 4, 5, 6}), Adapter(6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})},
         10, 0, 22631, 9, "64ef59ed159b1cfd56057da3b82a7677", "Win11_64"},
        {"no ethernet: the GUID, Windows 7 x86", {Adapter(71, {1, 2, 3, 4, 5, 6})}, 6, 1, 7601, 0,
         "414a8cbf99df8b34f51c44539dc56a3e", "Win7_32"},
        {"Windows 10 x64", {Adapter(6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})}, 10, 0, 19045, 9,
         "64ef59ed159b1cfd56057da3b82a7677", "Win10_64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.adapters = c.adapters;
        machine.major = c.major, machine.minor = c.minor, machine.build = c.build;
        machine.architecture = c.architecture;
        GAMELAUNCHER::ChannelParams p;
        GAMELAUNCHER::ChannelContext::FillMachineValues(p, machine);
        EXPECT_EQ(c.deviceId, p.device_id);
        EXPECT_EQ(c.os, p.os);
        EXPECT_NE(std::string::npos, p.screen_resolution.find('*'));
    }
}

// Without a saved language the start-up language is the system's UI language code; a saved one
// wins.
TEST_F(MachineValues, StartupLanguageFromTheUiLanguage) {
    const std::pair<uint16_t, const char*> table[] = {
        {0x0804, "zh_CN"}, {0x0404, "zh_TW"}, {0x0C04, "zh_TW"}, {0x0411, "jp"},
        {0x0412, "kr"},    {0x0407, "de"},    {0x041D, "en"},    {0x0409, "en"},
    };
    for (const auto& row : table) {
        machine.language = row.first;
        EXPECT_EQ(row.second, LauncherApp::StartupLanguage(L"", machine)) << std::hex << row.first;
    }
    machine.language = 0x0804;
    EXPECT_EQ("fr", LauncherApp::StartupLanguage(L"fr", machine));
}

namespace {

class FixedDrives : public DriveSource {
public:
    std::vector<std::wstring> LogicalDrives() override { return {L"C:\\", L"D:\\"}; }
    unsigned DriveType(const std::wstring&) override { return 3; }  // DRIVE_FIXED
    bool VolumeFlags(const std::wstring&, unsigned long& flags) override {
        flags = 0;
        return true;
    }
    bool FreeBytes(const std::wstring& root, uint64_t& bytes) override {
        bytes = free[std::wstring(1, static_cast<wchar_t>(towupper(root[0]))) + L":\\"];
        return true;
    }
    std::wstring SystemDirectory() override { return L"C:\\Windows\\system32"; }
    std::map<std::wstring, uint64_t> free;
};

}  // namespace

// A new game folder goes to the first drive other than the system's with more than 5 GB free;
// without one, to the system drive, never to nowhere.
TEST(InstallPath, DriveOfANewGameFolder) {
    const uint64_t GiB = 1ull << 30;
    struct Case {
        const char* name;
        uint64_t systemFree, secondFree;
        const char* folder;
    };
    const Case cases[] = {
        {"roomy system drive, second drive with 6 GiB", 100 * GiB, 6 * GiB, "d:\\qvgame_s1\\game\\"},
        {"no drive with room", 1 * GiB, 1 * GiB, "c:\\qvgame_s1\\game\\"},
        {"second drive with exactly 5 GiB", 100 * GiB, 5 * GiB, "c:\\qvgame_s1\\game\\"},
    };
    FixedDrives drives;
    auto collaborators = GAMELAUNCHER::ChannelContext::Collaborators::Real();
    collaborators.drives = &drives;
    std::wstring root;
    LauncherApp::GetInstance().GetRootDirectory(root, "");
    const std::wstring ini = root + L"hardConfig.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GAMELAUNCHER::WriteIniText(ini, L"GameInfo", L"game_install_path", L"");
        drives.free[L"C:\\"] = c.systemFree;
        drives.free[L"D:\\"] = c.secondFree;
        auto params = std::make_shared<GAMELAUNCHER::ChannelParams>();
        params->open_auto_install_path = "1";
        params->sguid = "s1";
        params->game_root_path = "x:\\default\\game\\";
        GAMELAUNCHER::ChannelContext ctx(LauncherApp::GetInstance(), collaborators, params);
        ctx.GetInstallPath();
        EXPECT_EQ(c.folder, params->game_root_path);
        EXPECT_EQ(std::wstring(c.folder, c.folder + strlen(c.folder)),
                  GAMELAUNCHER::ReadIniText(ini, L"GameInfo", L"game_install_path", 512));
    }
    GAMELAUNCHER::WriteIniText(ini, L"GameInfo", L"game_install_path", L"");
    // The top folder is made at once (empty): gone again with the test.
    ::RemoveDirectoryW(L"c:\\qvgame_s1");
    ::RemoveDirectoryW(L"d:\\qvgame_s1");
}

namespace {
std::vector<std::wstring> g_installLines;
void KeepInstallLine(const wchar_t* text) { g_installLines.emplace_back(text); }
}  // namespace

// The top folder's name is known in advance: one that another account made first, and that lets
// others change what is put in it (read from the system, as the launcher reads it), is passed over
// for the next free name, which is made at once with rights of its own; the choice is kept in
// hardConfig.ini and said in the log.
TEST(InstallPath, AnAutomaticFolderThatOthersMayChangeIsPassedOver) {
    FixedDrives drives;
    drives.free[L"C:\\"] = 1ull << 30;
    drives.free[L"D:\\"] = 100ull << 30;
    auto collaborators = GAMELAUNCHER::ChannelContext::Collaborators::Real();
    collaborators.drives = &drives;
    std::wstring root;
    LauncherApp::GetInstance().GetRootDirectory(root, "");
    const std::wstring ini = root + L"hardConfig.ini";
    const std::string sguid = "s" + std::to_string(::GetCurrentProcessId());
    const std::wstring planted = L"d:\\qvgame_" + std::wstring(sguid.begin(), sguid.end());
    const std::wstring next = planted + L"_2";
    ::RemoveDirectoryW(next.c_str());
    ASSERT_TRUE(::CreateDirectoryW(planted.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                       &everyone, nullptr));
    ASSERT_TRUE(::SetFileSecurityW(planted.c_str(), DACL_SECURITY_INFORMATION, everyone));
    ::LocalFree(everyone);

    GAMELAUNCHER::WriteIniText(ini, L"GameInfo", L"game_install_path", L"");
    auto params = std::make_shared<GAMELAUNCHER::ChannelParams>();
    params->open_auto_install_path = "1";
    params->sguid = sguid;
    params->game_root_path = "x:\\default\\game\\";
    g_installLines.clear();
    SetLogDebugSink(&KeepInstallLine);
    OpenLog(true, false, nullptr);
    GAMELAUNCHER::ChannelContext ctx(LauncherApp::GetInstance(), collaborators, params);
    ctx.GetInstallPath();
    OpenLog(false, false, nullptr);
    SetLogDebugSink(nullptr);

    EXPECT_EQ(WideToUtf8(next) + "\\game\\", params->game_root_path);
    EXPECT_EQ(next + L"\\game\\", GAMELAUNCHER::ReadIniText(ini, L"GameInfo", L"game_install_path", 512));
    EXPECT_EQ(2, GetPathKind(next)) << "made at once";
    ASSERT_EQ(g_installLines.size(), 1u);
    EXPECT_NE(g_installLines[0].find(L"[channel context] install folders that another account of this PC may change "
                                     L"are passed over: " + planted + L" (S-1-1-0 may change it); the game goes to " +
                                     next + L"\\game\\."),
              std::wstring::npos)
        << WideToUtf8(g_installLines[0]);

    GAMELAUNCHER::WriteIniText(ini, L"GameInfo", L"game_install_path", L"");
    ::RemoveDirectoryW(next.c_str());
    ::RemoveDirectoryW(planted.c_str());
}
