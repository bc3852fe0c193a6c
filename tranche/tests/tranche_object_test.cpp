/*
 * Pins the defaults of a Tranche, how its setters adjust or refuse values, and how start reports
 * failure. A refused start delivers its code through the returned future and the callback, and
 * leaves url and futureResult of the object untouched. An accepted start stores the trimmed URL
 * and the absolute path, and its outcome can also be read from futureResult. No test relies on a
 * download succeeding.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_env.h"
#include "tranche/tranche.h"

using namespace tranche;

TEST(TrancheObject, FreshDefaults) {
    Tranche t;
    EXPECT_EQ(t.state(), DownloadState::Stopped);
    EXPECT_EQ(t.originFileSize(), -1);
    EXPECT_FALSE(t.futureResult().valid());
    EXPECT_EQ(t.threadNum(), 1);
    EXPECT_EQ(t.diskCacheSize(), 20971520);
    EXPECT_EQ(t.maxDownloadSpeed(), -1);
    EXPECT_EQ(t.minDownloadSpeed(), -1);
    EXPECT_EQ(t.minDownloadSpeedDuration(), 0);
    EXPECT_EQ(t.networkConnectionTimeout(), 3000);
    EXPECT_EQ(t.fetchFileInfoRetryTimes(), 1);
    EXPECT_EQ(t.tmpFileExpiredTime(), -1);
    EXPECT_TRUE(t.redirectedUrlCheckEnabled());
    EXPECT_FALSE(t.contentMd5Enabled());
    EXPECT_TRUE(t.fetchFileInfoHeadMethod());
    EXPECT_EQ(t.uncompletedSliceSavePolicy(), UncompletedSliceSavePolicy::AlwaysDiscard);
    EXPECT_EQ(t.stopEvent(), nullptr);
    SlicePolicy p;
    // Starts at a value other than the expected 0, as hv does with "x" below, so the checks prove
    // that the getter wrote to its output arguments.
    long long v = -1;
    t.slicePolicy(p, v);
    EXPECT_EQ(p, SlicePolicy::Auto);
    EXPECT_EQ(v, 0);
    HashVerifyPolicy hp;
    HashType ht;
    std::string hv = "x";
    t.hashVerifyPolicy(hp, ht, hv);
    EXPECT_EQ(hp, HashVerifyPolicy::AlwaysVerify);
    EXPECT_EQ(ht, HashType::MD5);
    EXPECT_EQ(hv, "");
    // Control calls on an object that never started do nothing.
    t.pause();
    t.resume();
    t.stop();
    EXPECT_EQ(t.state(), DownloadState::Stopped);
}

// An out-of-range value is mostly replaced by a usable one with SUCCESSED; a refusal returns an
// error code and keeps the earlier setting. Thread numbers show both: -5 becomes 1, while 101 is
// refused and 100 stays.
TEST(TrancheObject, SettersClampOrRefuse) {
    Tranche t;
    EXPECT_EQ(t.setThreadNum(0), SUCCESSED);
    EXPECT_EQ(t.threadNum(), 1);
    EXPECT_EQ(t.setThreadNum(-5), SUCCESSED);
    EXPECT_EQ(t.threadNum(), 1);
    EXPECT_EQ(t.setThreadNum(100), SUCCESSED);
    EXPECT_EQ(t.threadNum(), 100);
    EXPECT_EQ(t.setThreadNum(101), INVALID_THREAD_NUM);
    EXPECT_EQ(t.threadNum(), 100);

    struct SliceCase {
        SlicePolicy policy;
        long long value;
        // What the getter must return afterwards: a FixedSize of 0 becomes 10485760 (10 MiB), a
        // FixedNum of -3 becomes 1, and Auto drops its 999 to 0.
        long long stored;
    } slices[] = {{SlicePolicy::FixedSize, 0, 10485760},
                  {SlicePolicy::FixedSize, 4096, 4096},
                  {SlicePolicy::FixedNum, -3, 1},
                  {SlicePolicy::Auto, 999, 0}};
    for (const auto& c : slices) {
        EXPECT_EQ(t.setSlicePolicy(c.policy, c.value), SUCCESSED);
        SlicePolicy p;
        long long v;
        t.slicePolicy(p, v);
        EXPECT_EQ(p, c.policy);
        EXPECT_EQ(v, c.stored);
    }
    EXPECT_EQ(t.setSlicePolicy(static_cast<SlicePolicy>(3), 5), INVALID_SLICE_POLICY);
    SlicePolicy p;
    long long v;
    t.slicePolicy(p, v);
    // Auto is left over from the last table row, so the refused policy changed nothing.
    EXPECT_EQ(p, SlicePolicy::Auto);

    // The two arguments are handled apart: speed 0 turns into -1, the same as the default, while
    // the duration of 10 is kept.
    EXPECT_EQ(t.setMinDownloadSpeed(0, 10), SUCCESSED);
    EXPECT_EQ(t.minDownloadSpeed(), -1);
    EXPECT_EQ(t.minDownloadSpeedDuration(), 10);
    EXPECT_EQ(t.setNetworkConnectionTimeout(0), SUCCESSED);
    EXPECT_EQ(t.networkConnectionTimeout(), 3000);
    EXPECT_EQ(t.setDiskCacheSize(-1), SUCCESSED);
    // A negative cache size becomes 0, not the default of 20971520, whereas the timeout of 0 above
    // falls back to its default.
    EXPECT_EQ(t.diskCacheSize(), 0);
    EXPECT_EQ(t.setMaxDownloadSpeed(0), SUCCESSED);
    EXPECT_EQ(t.maxDownloadSpeed(), -1);
    EXPECT_EQ(t.setFetchFileInfoRetryTimes(-2), SUCCESSED);
    EXPECT_EQ(t.fetchFileInfoRetryTimes(), 1);
    EXPECT_EQ(t.setTmpFileExpiredTime(-7), SUCCESSED);
    // Negative values are stored as given here, with no clamping to -1.
    EXPECT_EQ(t.tmpFileExpiredTime(), -7);
    Event e(false);
    EXPECT_EQ(t.setStopEvent(&e), SUCCESSED);
    // The pointer itself is kept, not a copy of the event.
    EXPECT_EQ(t.stopEvent(), &e);
    HttpHeaders h{{"X-A", "1"}, {"X-A", "2"}};
    EXPECT_EQ(t.setHttpHeaders(h), SUCCESSED);
    EXPECT_EQ(t.httpHeaders(), h);
    // Unlike setSlicePolicy, this setter accepts a value outside the ones named here and stores it
    // unchanged.
    EXPECT_EQ(t.setUncompletedSliceSavePolicy(static_cast<UncompletedSliceSavePolicy>(7)), SUCCESSED);
    EXPECT_EQ(static_cast<int>(t.uncompletedSliceSavePolicy()), 7);
}

TEST(TrancheObject, RefusedStartsReportThroughFutureAndCallbackFromAnotherThread) {
    std::string root = qvtest::MakeScratchDir();
    struct Case {
        std::string url;
        std::string path;
        Result expected;
    } cases[] = {
        {"", root + "f.bin", INVALID_URL},
        {"http://127.0.0.1/x", root + "dir/", INVALID_TARGET_FILE_PATH},
        {"http://127.0.0.1/x", root + "dir\\", INVALID_TARGET_FILE_PATH},
        {"http://127.0.0.1/x", root + "a?b", INVALID_TARGET_FILE_PATH},
        {"http://127.0.0.1/x", root + "a:b", INVALID_TARGET_FILE_PATH},
    };
    for (const auto& c : cases) {
        Tranche t;
        std::atomic<int> calls{0};
        std::atomic<int> got{-1};
        std::thread::id cbThread;
        auto f = t.start(
            c.url, c.path,
            [&](Result r) {
                // cbThread is not atomic, so it has to be written before ++calls; the test reads
                // it only after loading calls, which orders the two accesses.
                cbThread = std::this_thread::get_id();
                got = r;
                ++calls;
            },
            nullptr, nullptr);
        ASSERT_TRUE(f.valid());
        EXPECT_EQ(f.get(), c.expected) << c.url << " " << c.path;
        // Read straight after get() with no further wait, so the callback must have finished
        // before the future becomes ready.
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(got.load(), c.expected);
        EXPECT_NE(cbThread, std::this_thread::get_id());
        EXPECT_EQ(t.url(), "");
        EXPECT_FALSE(t.futureResult().valid());  // a refusal replaces nothing
    }
}

TEST(TrancheObject, BlankUrlIsTrimmedAndFailsTheProbe) {
    std::string root = qvtest::MakeScratchDir();
    Tranche t;
    // Three spaces are not an empty URL, so start does not answer INVALID_URL. Trimming leaves "",
    // the fetch of the file info fails, and because the start was accepted, futureResult holds the
    // same code.
    auto f = t.start("   ", root + "f.bin", nullptr, nullptr, nullptr);
    EXPECT_EQ(f.get(), FETCH_FILE_INFO_FAILED);
    EXPECT_EQ(t.url(), "");
    EXPECT_EQ(t.futureResult().get(), FETCH_FILE_INFO_FAILED);
    EXPECT_EQ(t.state(), DownloadState::Stopped);
    // A path with forward slashes is accepted and stored absolute with the system's separator.
#ifdef _WIN32
    auto g = t.start(" http://127.0.0.1:1/x ", "d:/some/where/file.bin", nullptr, nullptr, nullptr);
    g.wait();
    EXPECT_EQ(t.targetFilePath(), "d:\\some\\where\\file.bin");
#else
    // The path is also normalized: "some/.." cancels out, and the test never creates that
    // directory.
    auto g = t.start(" http://127.0.0.1:1/x ", root + "some/../file.bin", nullptr, nullptr, nullptr);
    // Only the end of the run matters; its result is not checked, since URL and path stay readable
    // afterwards.
    g.wait();
    EXPECT_EQ(t.targetFilePath(), root + "file.bin");
#endif
    EXPECT_EQ(t.url(), "http://127.0.0.1:1/x");
}
