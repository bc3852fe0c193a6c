#include <gtest/gtest.h>

#include "loopback_client.h"
#include "test_env.h"
#include "test_files.h"
#include "tranche/tranche.h"
#include "tranche/tls.h"

TEST(Download, Smoke) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    ASSERT_TRUE(lb.Route({{"path", "f.bin"}, {"gen", {{"size", 300000}, {"seed", 5}}}}));
    std::string root = qvtest::MakeScratchDir();
    tranche::Tranche t;
    t.setThreadNum(3);
    t.setSlicePolicy(tranche::SlicePolicy::FixedNum, 3);
    std::string log;
    t.setVerboseOutput([&](const std::string& s) { log += s; });
    auto f = t.start(lb.Url("f.bin"), root + "f.bin", nullptr, nullptr, nullptr);
    EXPECT_EQ(f.get(), tranche::SUCCESSED) << log;
    EXPECT_EQ(trtest::ReadAll(root + "f.bin"), qvtest::Loopback::GenBytes(5, 0, 300000));
}
