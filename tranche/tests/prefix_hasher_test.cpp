// The hash of the temporary file's finished prefix, taken while the file is still being written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "hash.h"
#include "prefix_hasher.h"
#include "test_env.h"
#include "test_files.h"

using namespace tranche;

namespace {

std::string Content(size_t n) {
    std::string s(n, '\0');
    unsigned x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

std::string HashOf(HashType type, const std::string& bytes) {
    auto h = Hasher::Create(type);
    h->Update(bytes.data(), bytes.size());
    return h->FinalHex();
}

void WriteAt(const std::string& path, long long offset, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

template <typename Pred>
bool WaitFor(Pred pred) {
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

Options Running() {
    Options o;
    o.internal_stop_event->unset();
    return o;
}

}  // namespace

// The file is laid out at full size with stale bytes, then filled piece by piece, each piece
// published through the prefix only once written, as the slices do. Reading ahead of the
// prefix (a buffered stream) would hash the stale bytes.
TEST(PrefixHasher, HashesThePrefixAsItGrowsAndTheRestAtTheEnd) {
    const std::string path = qvtest::MakeScratchDir() + "tmp.bin";
    const std::string real = Content(3 * 1024 * 1024 + 333);
    for (HashType type : {HashType::MD5, HashType::SHA256, HashType::CRC32}) {
        trtest::WriteAll(path, std::string(real.size(), 'x'));
        std::atomic<long long> prefix{0};
        PrefixHasher hasher(type, path, [&] { return prefix.load(); });
        const long long pieces[] = {1000, 700000, 1048576, 1500000};
        for (long long end : pieces) {
            WriteAt(path, prefix, real.substr(prefix, end - prefix));
            prefix = end;
            EXPECT_TRUE(WaitFor([&] { return hasher.hashed() == end; })) << hasher.hashed() << " of " << end;
        }
        // The rest arrives without the prefix moving (the last slice's bytes): Finish reads it.
        WriteAt(path, prefix, real.substr(prefix));
        Options o = Running();
        std::string out;
        ASSERT_EQ(hasher.Finish(&o, out), SUCCESSED);
        EXPECT_EQ(out, HashOf(type, real));
    }
}

TEST(PrefixHasher, RefusesWhenInvalidatedOrStopped) {
    const std::string path = qvtest::MakeScratchDir() + "tmp.bin";
    trtest::WriteAll(path, Content(3 * 1024 * 1024));
    std::string out = "unchanged";
    {
        // Hashed bytes that will be written again: the caller must hash the whole file instead.
        PrefixHasher hasher(HashType::MD5, path, [] { return 1024LL * 1024; });
        ASSERT_TRUE(WaitFor([&] { return hasher.hashed() == 1024 * 1024; }));
        hasher.Invalidate();
        Options o = Running();
        EXPECT_EQ(hasher.Finish(&o, out), CALCULATE_HASH_FAILED);
    }
    {
        PrefixHasher hasher(HashType::MD5, path, [] { return 0LL; });
        Options o = Running();
        Event user(true);
        o.user_stop_event = &user;
        EXPECT_EQ(hasher.Finish(&o, out), CANCELED);
    }
    {
        PrefixHasher missing(HashType::MD5, path + ".none", [] { return 0LL; });
        Options o = Running();
        EXPECT_EQ(missing.Finish(&o, out), CALCULATE_HASH_FAILED);
    }
    EXPECT_EQ(out, "unchanged");
}
