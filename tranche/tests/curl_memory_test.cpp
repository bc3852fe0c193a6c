// libcurl's memory: large blocks are kept for the next transfer, within a limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "curl_memory.h"

using namespace tranche;

namespace {
constexpr size_t kMiB = 1 << 20;
}

TEST(CurlMemory, KeptBlockIsHandedOutAgainAndCallocZeroesIt) {
    // The pool is shared by the whole process, so each test empties it before counting.
    CurlDrainPool();
    void* a = CurlMalloc(kMiB);
    ASSERT_NE(a, nullptr);
    // Leaves a pattern in the block, so the zeros found later prove that CurlCalloc clears a
    // reused block.
    std::memset(a, 0xAB, kMiB);
    CurlFree(a);
    EXPECT_EQ(CurlPooledBytes(), kMiB);
    // Another size does not take it.
    void* other = CurlMalloc(2 * kMiB);
    EXPECT_EQ(CurlPooledBytes(), kMiB);
    auto* b = static_cast<unsigned char*>(CurlCalloc(1, kMiB));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CurlPooledBytes(), 0u) << "the kept block was taken";
    EXPECT_EQ(std::vector<unsigned char>(b, b + kMiB), std::vector<unsigned char>(kMiB, 0));
    CurlFree(b);
    CurlFree(other);
    // The blocks of 1 and 2 MiB are both back in the pool.
    EXPECT_EQ(CurlPooledBytes(), 3 * kMiB);
    CurlDrainPool();
    EXPECT_EQ(CurlPooledBytes(), 0u);
}

TEST(CurlMemory, KeepsAtMostItsLimitAndNoSmallBlocks) {
    CurlDrainPool();
    std::vector<void*> blocks;
    // Together 20 MiB, which must exceed kPoolLimit for the limit to show. The pool fills in steps
    // of 1 MiB, so the equality below also needs a limit of whole MiB.
    for (int i = 0; i < 20; ++i) blocks.push_back(CurlMalloc(kMiB));
    for (void* b : blocks) CurlFree(b);
    EXPECT_EQ(CurlPooledBytes(), kPoolLimit);
    void* small = CurlMalloc(kPooledBlock - 1);
    CurlFree(small);
    char* text = CurlStrdup("Content-Length");
    EXPECT_STREQ(text, "Content-Length");
    CurlFree(text);
    EXPECT_EQ(CurlPooledBytes(), kPoolLimit);
    CurlDrainPool();
}

// A block that grows past the line and shrinks below it keeps its bytes each time.
TEST(CurlMemory, ReallocKeepsTheBytesAcrossTheLine) {
    CurlDrainPool();
    const std::string head = "HTTP/1.1 206 Partial Content";
    // Holds the 28 characters without a terminator, so the checks build their strings from the
    // length.
    char* p = static_cast<char*>(CurlMalloc(head.size()));
    std::memcpy(p, head.data(), head.size());
    p = static_cast<char*>(CurlRealloc(p, 2 * kMiB));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, head.size()), head);
    // Marks the last byte of the 2 MiB block: growing must copy the whole old block, not just its
    // head.
    p[2 * kMiB - 1] = 'x';
    p = static_cast<char*>(CurlRealloc(p, 3 * kMiB));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, head.size()), head);
    EXPECT_EQ(p[2 * kMiB - 1], 'x');
    p = static_cast<char*>(CurlRealloc(p, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, head.size()), head);
    // Growing to 3 MiB released the 2 MiB block and shrinking to 64 bytes released the 3 MiB one:
    // 2 + 3 = 5.
    EXPECT_EQ(CurlPooledBytes(), 5 * kMiB) << "each large block was kept when the bytes moved on";
    CurlFree(p);
    CurlDrainPool();
}
