#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "disk_writer.h"
#include "slice.h"
#include "slice_manager.h"
#include "target_file.h"
#include "test_env.h"
#include "test_files.h"

using namespace tranche;

namespace {

struct Multi {
    CURLM* handle = curl_multi_init();
    ~Multi() { curl_multi_cleanup(handle); }
};

// A slice of a 40-byte file, [10, 29], receiving a 206 for its range.
struct SliceFixture {
    Options options;
    std::string root = qvtest::MakeScratchDir();
    std::shared_ptr<SliceManager> manager;
    std::shared_ptr<Slice> slice;
    Multi multi;
    SliceFixture() {
        options.target_file_path = root + "pkg.bin";
        options.url = "http://127.0.0.1:9/pkg.bin";
        options.internal_stop_event->unset();
        options.slice_policy = SlicePolicy::FixedSize;
        options.slice_policy_value = 10;
        options.uncompleted_slice_save_policy = UncompletedSliceSavePolicy::SaveExceptFailed;
        manager = std::make_shared<SliceManager>(&options, "");
        manager->SetFileSize(40);
        EXPECT_EQ(manager->MakeSlices(true), SUCCESSED);
        slice = manager->slices()[1];
        // Each buffer holds 4 bytes: a store of 20 bytes hands several of them to the writer.
        EXPECT_EQ(slice->Start(multi.handle, 8, -1), SUCCESSED);
        const char status[] = "HTTP/1.1 206 Partial Content\r\n";
        const char range[] = "Content-Range: bytes 10-19/40\r\n";
        slice->OnHeaderLine(status, sizeof(status) - 1);
        slice->OnHeaderLine(range, sizeof(range) - 1);
    }
    // The slices hold their manager: Reset breaks the cycle, as a download's end does.
    ~SliceFixture() {
        slice.reset();
        manager->Reset();
    }
};

}  // namespace

// The writer's jobs run in turn, and WaitIdle returns only once every job posted is done: the
// slices rely on it to bound the bytes in flight and to read a write's outcome.
TEST(DiskWriter, WaitIdleWaitsForEveryPostedJob) {
    DiskWriter writer;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::string order;
    writer.Post([gate] { gate.wait(); }, [&order] { order += "a"; });
    writer.Post([] {}, [&order] { order += "b"; });
    std::atomic<bool> idle{false};
    std::thread waiter([&] {
        writer.WaitIdle();
        idle = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(idle.load()) << "WaitIdle returned while a job was still held";
    release.set_value();
    waiter.join();
    EXPECT_TRUE(idle.load());
    EXPECT_EQ(order, "ab");
}

// Bytes handed to the writer count as received at once, but as on disk (what the index records)
// only once written, and they land at the slice's own offsets.
TEST(DiskWriter, SliceBytesReachTheirOffsetsThroughTheWriter) {
    SliceFixture f;
    const std::string bytes = "ABCDEFGHIJ";
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const std::string part = bytes.substr(i, 3);
        ASSERT_TRUE(f.slice->OnNewData(part.data(), static_cast<long long>(part.size())));
    }
    EXPECT_EQ(f.slice->received(), 10);
    EXPECT_TRUE(f.slice->IsDone());
    EXPECT_LE(f.slice->capacity(), 10);
    f.manager->Writer().WaitIdle();
    EXPECT_EQ(f.slice->capacity(), 8) << "two full buffers written, the last two bytes still cached";
    EXPECT_TRUE(f.manager->TakeSliceCompleted() == false);
    ASSERT_TRUE(f.slice->FlushToDisk());
    EXPECT_EQ(f.slice->capacity(), 10);
    EXPECT_TRUE(f.manager->TakeSliceCompleted()) << "a slice whose last byte is on disk is recorded";
    EXPECT_EQ(f.slice->Stop(f.multi.handle), SUCCESSED);
    f.manager->TempFile()->Close();
    EXPECT_EQ(trtest::ReadAll(f.options.target_file_path + ".tranche").substr(10, 10), bytes);
}

// A write that fails on the writer thread fails the slice's next store or flush, and the bytes it
// lost no longer count as received.
TEST(DiskWriter, FailedBackgroundWriteFailsTheSlice) {
    SliceFixture f;
    ASSERT_TRUE(f.slice->OnNewData("ABCD", 4));
    f.manager->TempFile()->Close();  // every write from now on fails
    EXPECT_TRUE(f.slice->OnNewData("EFGH", 4));  // the full buffer goes to the writer
    // The next hand-over finds "ABCD" failed: the store fails, so the transfer ends at once.
    EXPECT_FALSE(f.slice->OnNewData("IJ", 2));
    EXPECT_EQ(f.slice->capacity(), 0);
    EXPECT_EQ(f.slice->received(), 4) << "only the cached EFGH is left";
    f.slice->Stop(f.multi.handle);
}

// A complete slice's last bytes go to the writer when its transfer ends; the download's end
// waits for them, so a write that fails there fails the download instead of leaving a hole in
// a file that is then moved to the target.
TEST(DiskWriter, LastWriteOfACompleteSliceIsAwaitedAtTheEnd) {
    SliceFixture f;
    ASSERT_TRUE(f.slice->OnNewData("ABCDEFGHIJ", 10));
    f.manager->Writer().WaitIdle();
    f.manager->TempFile()->Close();  // the cached "IJ" can no longer be written
    // Ending the slice hands "IJ" to the writer; the other slices' ends do not wait for it.
    EXPECT_EQ(f.manager->Finish(false, f.multi.handle), FLUSH_TMP_FILE_FAILED);
    EXPECT_FALSE(trtest::Exists(f.options.target_file_path));
}
