/*
 * Exercises a TargetFile against real files in a scratch directory: hashing, creating, writing and
 * renaming. The hash tests write a file first, pass an Options with a hash type and stop events to
 * CalcHash or CalcMd5, then compare the result code and the lowercase hex text. The write tests
 * open the file through Create, check what each Write returns, and read the bytes back from disk
 * through a separate stream.
 */
#include <gtest/gtest.h>

#include "target_file.h"
#include "test_env.h"
#include "test_files.h"

using namespace tranche;

namespace {

// Each call overwrites the same h.bin, so cases can share one root, which must end in a separator
// because the name is appended directly.
std::string HashOf(const std::string& root, const std::string& content, HashType type) {
    std::string path = root + "h.bin";
    trtest::WriteAll(path, content);
    TargetFile f(path);
    Options o;
    o.hash_type = type;
    // A set event would turn the hash of any non-empty input into CANCELED.
    o.internal_stop_event->unset();
    std::string out;
    EXPECT_EQ(f.CalcHash(&o, out), SUCCESSED);
    return out;
}

}  // namespace

TEST(TargetFileHash, KnownVectors) {
    std::string root = qvtest::MakeScratchDir();
    struct Case {
        HashType type;
        const char* input;
        const char* hex;
    } cases[] = {
        {HashType::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {HashType::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {HashType::SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {HashType::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HashType::SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {HashType::SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HashType::CRC32, "123456789", "cbf43926"},
        {HashType::CRC32, "k25", "00006d81"},  // leading zeros kept
        {HashType::CRC32, "", "00000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HashOf(root, c.input, c.type), c.hex) << static_cast<int>(c.type) << " " << c.input;
    }
    // More than one 1 KiB chunk.
    std::string big(3000, 'a');
    // 3000 bytes make two full chunks of 1024 and a tail of 952, so a partial last read is covered
    // too.
    EXPECT_EQ(HashOf(root, big, HashType::MD5), "6ca003d00c9bb4569a4a27d751db7a89");
}

TEST(TargetFileHash, UnknownTypeAndStops) {
    std::string root = qvtest::MakeScratchDir();
    TargetFile missing(root + "none.bin");
    Options o;
    o.hash_type = static_cast<HashType>(4);
    std::string out;
    EXPECT_EQ(missing.CalcHash(&o, out), CALCULATE_HASH_FAILED);
    o.hash_type = HashType::MD5;
    o.internal_stop_event->unset();
    EXPECT_EQ(missing.CalcHash(&o, out), CALCULATE_HASH_FAILED);

    trtest::WriteAll(root + "data.bin", std::string(5000, 'z'));
    TargetFile data(root + "data.bin");
    o.internal_stop_event->set();
    EXPECT_EQ(data.CalcHash(&o, out), CANCELED);
    o.internal_stop_event->unset();
    // The internal event is unset again, so only the user event can cause this CANCELED.
    Event user(true);
    o.user_stop_event = &user;
    EXPECT_EQ(data.CalcMd5(&o, out), CANCELED);
    // An empty file is hashed without any stop check.
    trtest::WriteAll(root + "empty.bin", "");
    TargetFile empty(root + "empty.bin");
    EXPECT_EQ(empty.CalcMd5(&o, out), SUCCESSED);
    EXPECT_EQ(out, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(TargetFile, CreateOpenAndWriteGuards) {
    std::string root = qvtest::MakeScratchDir();
    std::string path = root + "t.bin";
    trtest::WriteAll(path, "0123456789");
    {
        TargetFile f(path);
        // Create(4) cuts the ten bytes on disk to four.
        ASSERT_TRUE(f.Create(4));
        EXPECT_FALSE(f.Create(8));  // already open: the file is left alone
        EXPECT_FALSE(f.Open());
        EXPECT_EQ(f.Size(), 4);
        EXPECT_EQ(f.Write(0, "ab", 0), 0);
        EXPECT_EQ(f.Write(0, nullptr, 2), 0);
        EXPECT_EQ(f.Write(-1, "ab", 2), 0);
        EXPECT_EQ(f.Write(0, "ab", 2), 2);
        EXPECT_EQ(f.Size(), 4);  // does not move the write position
        // Four bytes at offset 2 end at 6, so a write may grow the file past its created size.
        EXPECT_EQ(f.Write(2, "cdef", 4), 4);
        f.Close();
        EXPECT_EQ(f.Write(0, "x", 1), 0);
        EXPECT_EQ(f.Size(), 6);
    }
    EXPECT_EQ(trtest::ReadAll(path), "abcdef");
    TargetFile grow(path);
    // Create on a longer size keeps the six existing bytes and pads with two zeros.
    ASSERT_TRUE(grow.Create(8));
    grow.Close();
    // The explicit length 8 is needed, since a plain literal would end at the first zero byte.
    EXPECT_EQ(trtest::ReadAll(path), std::string("abcdef\0\0", 8));
    TargetFile neg(root + "neg.bin");
    ASSERT_TRUE(neg.Create(-5));
    EXPECT_EQ(neg.Size(), 0);
    TargetFile none(root + "missing.bin");
    EXPECT_FALSE(none.Open());
    // -1 tells a missing file from an empty one, which gives 0.
    EXPECT_EQ(none.Size(), -1);
}

TEST(TargetFile, RenameReplacesAnExistingTarget) {
    std::string root = qvtest::MakeScratchDir();
    trtest::WriteAll(root + "target.bin", "old");
    TargetFile f(root + "tmp.bin");
    ASSERT_TRUE(f.Create(3));
    EXPECT_EQ(f.Write(0, "new", 3), 3);
    ASSERT_TRUE(f.RenameTo(root + "target.bin"));
    EXPECT_EQ(trtest::ReadAll(root + "target.bin"), "new");
    EXPECT_FALSE(trtest::Exists(root + "tmp.bin"));
    // Path still gives the old name after the rename.
    EXPECT_EQ(f.Path(), root + "tmp.bin");
}
