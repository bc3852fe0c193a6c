// The sandbox the tests run in: a scratch folder to write in, and under Wine no way to the host's
// root through z:.
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

TEST(TestEnv, ScratchDirIsWritable) {
    std::string dir = qvtest::MakeScratchDir();
    std::ofstream out(dir + "probe.txt");
    out << "ok";
    out.close();
    std::ifstream in(dir + "probe.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "ok");
}

#ifdef _WIN32
TEST(TestEnv, HostRootIsNotReachable) {
    EXPECT_EQ(GetDriveTypeW(L"z:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    EXPECT_EQ(towlower(exe[0]), L'b') << "tests run from the build drive";
}
#endif
