// Machine facts under Wine: each answers plausibly or fails cleanly.
#include "foundation/system_info.h"

#include <gtest/gtest.h>

TEST(SystemInfo, MachineFactsAnswer) {
    EXPECT_GT(GetPhysicalMemoryMB(), 0u);
    EXPECT_GT(GetProcessorCount(), 0u);
    int w = -1, h = -1;
    GetScreenSize(w, h);
    EXPECT_GE(w, 0);
    EXPECT_GT(GetTimeMs(), 1600000000000LL);
    std::wstring ie = L"x";
    EXPECT_EQ(GetIeVersion(ie), 0);
    EXPECT_TRUE(ie.empty());
    std::wstring dx = L"unchanged";
    if (!GetDirectXVersion(dx)) {
        EXPECT_EQ(dx, L"unchanged");
    }
}
