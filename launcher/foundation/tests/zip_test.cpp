// Zip writing and both unpackers, with archives made here through minizip.
#include <windows.h>

#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "folder_links.h"
#include "foundation/drives.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"
#include "foundation/zip_read_buffer.h"
#include "foundation/zip_unpacker.h"
#include "foundation/zip_writer.h"
#include "test_env.h"

namespace {

// Tests fill this by position, as in {name, data, true}, so new fields belong at the end. MakeZip
// looks at badCrc first and utf8 second, and it passes extra on only when both are false.
struct Entry {
    std::string name;
    std::string data;
    bool badCrc = false;
    bool utf8 = false;  // the entry says its name is UTF-8 (flag bit 11)
    std::string extra = "";  // the central directory's extra field
};

// Writes an archive; a folder entry is a name ending in "/". A bad-CRC entry is stored raw with a
// wrong checksum.
void MakeZip(const std::string& path, const std::vector<Entry>& entries) {
    // An ASSERT here leaves this helper and not the test that called it. The test is marked as
    // failed but runs on with whatever archive there is.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, zip);
    for (const auto& e : entries) {
        zip_fileinfo info;
        // With dosDate zeroed, minizip takes the entry's time from tmz_date, which the next line
        // sets.
        std::memset(&info, 0, sizeof(info));
        info.tmz_date = {10, 8, 7, 6, 4, 2020};  // 2020-05-06 07:08:10 (months count from 0)
        if (e.badCrc) {
            // Method 0, level 0 and raw 1: minizip writes the bytes as they come and works out no
            // checksum of its own, so the close call below has to supply one.
            ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip2(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0,
                                                   0, 1));
            zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
            // A raw close takes the unpacked size and the CRC from the caller. The size is true
            // because the data is stored unpacked; only the checksum is wrong, so a reader gets
            // the right number of bytes and then a mismatch.
            ASSERT_EQ(ZIP_OK, zipCloseFileInZipRaw(zip, e.data.size(), 0x12345678u));
        } else if (e.utf8) {
            // The longer call is needed for its flagBase argument, here 1 << 11 = 2048, which the
            // plain call does not have. The null password leaves the entry unencrypted, and raw is
            // 0, so minizip deflates the data and computes the CRC itself.
            ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                                      Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1 << 11, 0));
            if (!e.data.empty()) zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
            zipCloseFileInZip(zip);
        } else {
            // The extra field goes into the central directory alone; the local header gets none. A
            // reader therefore sees it only if it takes the field from the central record.
            ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0,
                                                  e.extra.empty() ? nullptr : e.extra.data(),
                                                  static_cast<uInt>(e.extra.size()), nullptr, Z_DEFLATED,
                                                  Z_DEFAULT_COMPRESSION));
            if (!e.data.empty()) zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
            zipCloseFileInZip(zip);
        }
    }
    zipClose(zip, nullptr);
}

// Reads an archive back through minizip itself, so the writers are checked without the launcher's
// own unpackers. An archive that does not open gives an empty list, which is why callers assert
// the count before they index.
std::vector<std::pair<std::string, std::string>> ReadZip(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return out;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        // Names must stay below 260 bytes: minizip ends the name with a zero only when it fits the
        // buffer with room to spare.
        char name[260];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
        std::string data(static_cast<size_t>(info.uncompressed_size), '\0');
        unzOpenCurrentFile(zip);
        if (!data.empty()) unzReadCurrentFile(zip, &data[0], static_cast<unsigned>(data.size()));
        // minizip compares the CRC at this close, and only if the entry was read to its end.
        // Reading the full uncompressed_size above is what makes this a check of the data.
        EXPECT_EQ(UNZ_OK, unzCloseCurrentFile(zip));
        out.emplace_back(name, data);
    }
    unzClose(zip);
    return out;
}

// Binary mode keeps "\r\n" and zip bytes as given. The temporary stream closes at the end of the
// statement, so the file is complete before the next line of a test opens it.
void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// A file that is missing reads as an empty string, so an expected "" needs an Exists check beside
// it to prove that the file is there.
std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True for a folder as well as for a file.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring Wide(const std::string& s) { return Utf8ToWide(s); }

// Gives the same bytes for the same size and seed, so a test can build the expected content again
// instead of keeping it. Unsigned overflow wraps by rule. Seed 1 becomes 1103527590, shifted right
// by 16 that is 16838, and its low byte 0xC6 is the first character. Such data hardly compresses,
// so archives stay about as large as their content.
std::string Random(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Keeps what an unpacker reports. Both lists grow by one in each call, so calls[i] and texts[i]
// belong to the same report.
struct Progress {
    std::vector<std::pair<unsigned, unsigned>> calls;
    std::vector<std::wstring> texts;
    // A static function, since the unpackers take a plain callback; the Progress object travels as
    // the context pointer. The counts arrive as references and are copied at once, so later
    // changes to the caller's counters do not alter what was noted.
    static void Record(const unsigned& done, const unsigned& total, std::wstring text, void* context) {
        auto* self = static_cast<Progress*>(context);
        self->calls.emplace_back(done, total);
        self->texts.push_back(std::move(text));
    }
};

}  // namespace

TEST(ZipFiles, StoresBaseNamesAndEmptyFilesAndReportsTheCount) {
    std::string dir = qvtest::MakeScratchDir();
    CreateDirectoryA((dir + "a").c_str(), nullptr);
    CreateDirectoryA((dir + "b").c_str(), nullptr);
    WriteFile(dir + "a\\x.log", "first log");
    WriteFile(dir + "b\\y.log", Random(200000, 1));
    WriteFile(dir + "empty.log", "");
    std::string zip = dir + "logs.zip";
    testing::internal::CaptureStdout();
    // One path separates its folder with a backslash and the next with a forward slash. The base
    // name has to be cut at either, as the entry names x.log and y.log show below.
    ASSERT_EQ(0, ZipFiles(zip.c_str(), {dir + "a\\x.log", dir + "b/y.log", dir + "empty.log"}));
    EXPECT_EQ("3 files added to zip file '" + zip + "'.\n", testing::internal::GetCapturedStdout());
    auto entries = ReadZip(zip);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(std::make_pair(std::string("x.log"), std::string("first log")), entries[0]);
    EXPECT_EQ("y.log", entries[1].first);
    EXPECT_EQ(Random(200000, 1), entries[1].second);
    EXPECT_EQ(std::make_pair(std::string("empty.log"), std::string()), entries[2]);
}

TEST(ZipFiles, AMissingFileFailsWithItsMessage) {
    std::string dir = qvtest::MakeScratchDir();
    WriteFile(dir + "x.log", "x");
    std::string zip = dir + "logs.zip";
    testing::internal::CaptureStderr();
    // The readable file comes first, so the failure happens with the archive already begun.
    EXPECT_EQ(1, ZipFiles(zip.c_str(), {dir + "x.log", dir + "gone.log"}));
    EXPECT_EQ("Failed to open file '" + dir + "gone.log'\n", testing::internal::GetCapturedStderr());
    // The archive stays on the disk after the failure, so a caller has to go by the return value
    // and not by whether the file exists. ZipReadableFiles differs: it leaves no file when nothing
    // went in.
    EXPECT_TRUE(Exists(Wide(zip)));
}

// The log upload's zip: what can be read goes in, streamed (a file larger than one chunk arrives
// whole), a file that is gone or locked by its writer is left out, one still open for writing by
// a sharing writer is read; with nothing readable no archive is left.
TEST(ZipReadableFiles, ZipsWhatCanBeReadAndLeavesNoArchiveWithoutAny) {
    std::string dir = qvtest::MakeScratchDir();
    WriteFile(dir + "big.log", Random(300000, 3));
    WriteFile(dir + "open.log", "still written");
    WriteFile(dir + "locked.log", "locked");
    WriteFile(dir + "empty.log", "");
    // Share mode 0 makes further opens of the file fail until this handle is closed. It is held to
    // the end of the test because the call for none.zip relies on the lock too.
    HANDLE locked = CreateFileW(Wide(dir + "locked.log").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, locked);
    // This handle has write access, so a reader gets in only if its own open also shares writing.
    // An open that shares just reading would fail here and leave open.log out.
    HANDLE writer = CreateFileW(Wide(dir + "open.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);

    const std::wstring zip = Wide(dir + "some.zip");
    // Five paths go in and three files are counted: gone.log is missing and locked.log cannot be
    // opened. The others keep the order in which they were given.
    EXPECT_EQ(3u, ZipReadableFiles(zip, {Wide(dir + "big.log"), Wide(dir + "gone.log"), Wide(dir + "locked.log"),
                                         Wide(dir + "open.log"), Wide(dir + "empty.log")}));
    auto entries = ReadZip(dir + "some.zip");
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("big.log", entries[0].first);
    // Compared with == inside EXPECT_TRUE, so a failure prints the message and not 300000 bytes.
    EXPECT_TRUE(entries[0].second == Random(300000, 3)) << "the whole file, across chunks";
    EXPECT_EQ(std::make_pair(std::string("open.log"), std::string("still written")), entries[1]);
    EXPECT_EQ(std::make_pair(std::string("empty.log"), std::string()), entries[2]);

    const std::wstring none = Wide(dir + "none.zip");
    EXPECT_EQ(0u, ZipReadableFiles(none, {Wide(dir + "gone.log"), Wide(dir + "locked.log")}));
    EXPECT_FALSE(Exists(none)) << "no archive without a file in it";
    EXPECT_EQ(0u, ZipReadableFiles(none, {}));
    EXPECT_FALSE(Exists(none));
    // An archive that cannot be created.
    EXPECT_EQ(0u, ZipReadableFiles(Wide(dir + "no\\such\\folder\\x.zip"), {Wide(dir + "big.log")}));
    CloseHandle(writer);
    CloseHandle(locked);
}

TEST(ZipFiles, WideWriterAddsFilesAndFolders) {
    std::string dir = qvtest::MakeScratchDir();
    WriteFile(dir + "in.txt", Random(40000, 2));
    // Neither new nor sub exists yet, so a handle that is not null shows that OpenZipForWriting
    // made both. ZipReadableFiles, in the test above, returns 0 for an archive in a missing
    // folder.
    std::wstring zipPath = Wide(dir) + L"new\\sub\\w.zip";
    zipFile zip = OpenZipForWriting(zipPath);
    ASSERT_NE(nullptr, zip);
    // The entry name is the caller's and keeps its folder, where ZipFiles reduces a path to its
    // base name.
    EXPECT_EQ(ZIP_OK, AddFileToZip(zip, "data/in.txt", Wide(dir + "in.txt").c_str()));
    // A null source path asks for a folder entry. The slash that marks it is added on the way:
    // "folder" is stored as "folder/".
    EXPECT_EQ(ZIP_OK, AddFileToZip(zip, "folder", nullptr));
    // Closing writes the central directory, without which ReadZip could not open the archive. The
    // null handle in the next line must be accepted quietly.
    CloseZip(zip);
    CloseZip(nullptr);
    auto entries = ReadZip(dir + "new\\sub\\w.zip");
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("data/in.txt", entries[0].first);
    EXPECT_EQ(Random(40000, 2), entries[0].second);
    EXPECT_EQ("folder/", entries[1].first);
}

TEST(UnzipFileToFloder, ExtractsWithFoldersTimesAndProgress) {
    std::string dir = qvtest::MakeScratchDir();
    std::string zip = dir + "p.zip";
    // No entry stands for data or data/deep, so the unpacker has to make both folders from the
    // file's name. The entry "dir/" covers the other way, a folder with an entry of its own.
    MakeZip(zip, {{"data/deep/a.txt", Random(300000, 3)}, {"dir/", ""}, {"b.txt", "bee"}});
    std::string out = dir + "out";
    CreateDirectoryA(out.c_str(), nullptr);
    Progress progress;
    ASSERT_EQ(0, ZLIBZIP::UnzipFileToFloder(zip, out, &Progress::Record, &progress));
    EXPECT_EQ(Random(300000, 3), ReadFile(Wide(out + "\\data\\deep\\a.txt")));
    EXPECT_EQ("bee", ReadFile(Wide(out + "\\b.txt")));
    EXPECT_TRUE(Exists(Wide(out + "\\dir")));
    // Three entries bring four calls: one for each, then a closing call with the full count, which
    // comes even though the last entry has just reported 3 of 3.
    std::vector<std::pair<unsigned, unsigned>> expected = {{1, 3}, {2, 3}, {3, 3}, {3, 3}};
    EXPECT_EQ(expected, progress.calls);
    // This unpacker sends an empty text here, while UnpackPackage sends the target path of the
    // entry.
    EXPECT_EQ(std::wstring(), progress.texts[0]);

    // The entry's date and time become the file's last-write and creation time, also of a file
    // written in several pieces.
    for (const char* rel : {"\\b.txt", "\\data\\deep\\a.txt"}) {
        SCOPED_TRACE(rel);
        WIN32_FILE_ATTRIBUTE_DATA attributes;
        ASSERT_TRUE(GetFileAttributesExA((out + rel).c_str(), GetFileExInfoStandard, &attributes));
        FILETIME local;
        SYSTEMTIME when;
        // Zip times are local times without a zone and file times are UTC, so the value is turned
        // back to local time before its parts are compared. That lets the expected hour hold in
        // whatever zone the PC is set to.
        FileTimeToLocalFileTime(&attributes.ftLastWriteTime, &local);
        FileTimeToSystemTime(&local, &when);
        EXPECT_EQ(2020, when.wYear);
        // MakeZip wrote month 4, counted from 0; SYSTEMTIME counts from 1, so May is 5 here.
        EXPECT_EQ(5, when.wMonth);
        EXPECT_EQ(6, when.wDay);
        EXPECT_EQ(7, when.wHour);
        EXPECT_EQ(8, when.wMinute);
        EXPECT_EQ(0, CompareFileTime(&attributes.ftLastWriteTime, &attributes.ftCreationTime));
    }

    EXPECT_EQ(-1, ZLIBZIP::UnzipFileToFloder(dir + "missing.zip", out, nullptr, nullptr));
}

TEST(UnzipFileToFloder, LargeArchivesReportEveryStepEntries) {
    std::string dir = qvtest::MakeScratchDir();
    std::string zip = dir + "many.zip";
    std::vector<Entry> entries;
    for (int i = 0; i < 1200; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", "x"});
    MakeZip(zip, entries);
    Progress progress;
    // The scratch folder's name ends in a separator, which is cut off because this unpacker is
    // given its folder without one. UnpackPackage is given its folder with one.
    ASSERT_EQ(0, ZLIBZIP::UnzipFileToFloder(zip, dir.substr(0, dir.size() - 1), &Progress::Record, &progress));
    // With 1200 entries a call comes at every second one: 1, 3, 5 and so on to 1199, which makes
    // 600 calls. The closing call with 1200 is number 601.
    ASSERT_EQ(601u, progress.calls.size());
    EXPECT_EQ(1u, progress.calls[0].first);
    EXPECT_EQ(3u, progress.calls[1].first);
    EXPECT_EQ(1199u, progress.calls[599].first);
    EXPECT_EQ(1200u, progress.calls[600].first);
}

TEST(UnpackPackage, ExtractsUtf8NamesFoldersAndEmptyFilesWithProgress) {
    std::string dir = qvtest::MakeScratchDir();
    std::string zip = dir + "p.zip";
    // 3145745 bytes: the odd 17 keep the size from being a multiple of any round buffer size, so
    // the last piece is a partial one.
    std::string big = Random(3 * 1024 * 1024 + 17, 4);
    MakeZip(zip, {{"res/", ""}, {"res/ü€.txt", "unicode"}, {"bin/big.dat", big}, {"empty.txt", ""}});
    // This folder is not made beforehand, so UnpackPackage has to create it.
    std::wstring out = Wide(dir) + L"game\\";
    Progress progress;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(UnpackPackage(Wide(zip), out, &Progress::Record, &progress));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("End unpacking the package... "));
    EXPECT_EQ("unicode", ReadFile(out + L"res\\ü€.txt"));
    EXPECT_EQ(big, ReadFile(out + L"bin\\big.dat"));
    EXPECT_TRUE(Exists(out + L"empty.txt"));
    EXPECT_EQ("", ReadFile(out + L"empty.txt"));
    // Three calls for four entries, and the first of them names the second entry, the file in res.
    // No call with 4 of 4 closes the run, unlike in UnzipFileToFloder, so a display must not wait
    // for the full count.
    std::vector<std::pair<unsigned, unsigned>> expected = {{1, 4}, {2, 4}, {3, 4}};
    EXPECT_EQ(expected, progress.calls);
    // The text is the target folder plus the name as stored, forward slash included. It is meant
    // for showing; the file itself lies under res\ü€.txt.
    EXPECT_EQ(out + L"res/ü€.txt", progress.texts[0]);

    EXPECT_FALSE(UnpackPackage(Wide(dir) + L"missing.zip", out, nullptr, nullptr));
}

// Both unpackers note what they wrote, for a caller that checks and moves the files without a walk
// of the folder: every folder once, parents first, in the spelling first written; every file once
// (a name given twice in another letter case is the one file, with the later bytes), its bytes,
// and whether it went to the disk through its own handle.
TEST(ZipUnpackers, RecordWhatTheyWrote) {
    const std::string dir = qvtest::MakeScratchDir();
    const std::string zip = dir + "r.zip";
    // Six entries that come to four files. "Res/" comes first and so fixes the spelling for the
    // later res and RES; "./top.txt" loses its "." step; RES/UI/A.TXT falls on the a.txt already
    // written.
    MakeZip(zip, {{"Res/", ""},
                  {"res/ui/a.txt", "first"},
                  {"./top.txt", "t"},
                  {"RES/UI/A.TXT", "second"},
                  {"deep/x/y/z.bin", Random(100, 7)},
                  {"empty.txt", ""}});
    const std::vector<std::wstring> folders = {L"Res", L"Res\\ui", L"deep", L"deep\\x", L"deep\\x\\y"};
    // a.txt keeps its first place in the list but has 6 bytes, the length of "second", and not the
    // 5 of "first".
    const std::vector<std::pair<std::wstring, uint64_t>> files = {
        {L"Res\\ui\\a.txt", 6}, {L"top.txt", 1}, {L"deep\\x\\y\\z.bin", 100}, {L"empty.txt", 0}};
    int run = 0;
    for (const bool first : {true, false}) {
        for (const bool flush : {true, false}) {
            SCOPED_TRACE(std::string(first ? "UnzipFileToFloder" : "UnpackPackage") + (flush ? ", flushed" : ""));
            // Each of the four runs gets a folder of its own, out1 to out4, so no file of an
            // earlier run can pass for one of this run.
            const std::string out = dir + "out" + std::to_string(++run);
            CreateDirectoryA(out.c_str(), nullptr);
            UnpackRecord record;
            // The one field the caller sets before the unpack; the rest of the record is read
            // afterwards.
            record.flush = flush;
            testing::internal::CaptureStdout();
            // The two report success in opposite ways: UnzipFileToFloder returns 0 and
            // UnpackPackage returns true. The comparison with 0 brings both to one bool.
            const bool unpacked = first ? ZLIBZIP::UnzipFileToFloder(zip, out, nullptr, nullptr, &record) == 0
                                        : UnpackPackage(Wide(zip), Wide(out) + L"\\", nullptr, nullptr, &record);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(unpacked);
            EXPECT_EQ(folders, record.Folders());
            std::vector<std::pair<std::wstring, uint64_t>> written;
            for (const UnpackRecord::File& f : record.Files()) {
                written.emplace_back(f.rel, f.bytes);
                EXPECT_EQ(flush, f.flushed) << WideToUtf8(f.rel);
            }
            EXPECT_EQ(files, written);
            EXPECT_EQ("second", ReadFile(Wide(out) + L"\\Res\\ui\\a.txt"));
            EXPECT_FALSE(record.diskFull);
        }
    }
}

// A drive that fills up during the unpack (a small host file system mounted into the scratch tree;
// the mount takes the host's administrator): both unpackers say so, the first with its own code.
TEST(ZipUnpackers, AFullDriveIsSaidToBeFull) {
    const std::string dir = qvtest::MakeScratchDir();
    const std::string zip = dir + "big.zip";
    std::vector<Entry> entries;
    // 40 files of 20000 bytes make 800000 bytes, about three times the 262144 of the small drive,
    // so it runs full partway. The files spread over four folders; for i = 5 the name is "d1/f5".
    for (int i = 0; i < 40; ++i) entries.push_back({"d" + std::to_string(i % 4) + "/f" + std::to_string(i), Random(20000, i)});
    MakeZip(zip, entries);
    const std::wstring small = Wide(dir) + L"small";
    CreateDirectoryW(small.c_str(), nullptr);
    const std::wstring host = qvtest::HostPath(small);
    // Without a host, or if the command cannot be started, the test is skipped and not failed.
    if (host.empty() || !qvtest::StartOnHost(L"mount", L"-t tmpfs -o size=256k,nr_inodes=1000 tmpfs", {host}))
        GTEST_SKIP() << "no host to mount a small drive on";
    // The mount may take effect after the command has started, so its arrival is seen by free
    // space falling to 256 KB or less. 250 rounds of 20 ms wait about five seconds at most.
    for (int i = 0; i < 250 && GetDiskFreeBytes(small + L"\\") > (256u << 10); ++i) Sleep(20);
    if (GetDiskFreeBytes(small + L"\\") > (256u << 10)) GTEST_SKIP() << "the host did not mount a small drive";
    // Takes the mount away when the test ends, also when a failed assertion leaves it early. It is
    // created only after the skips above, so it runs only where a mount was seen, and it waits up
    // to about five seconds for the larger free space to return.
    struct Unmount {
        std::wstring folder, host;
        ~Unmount() {
            qvtest::StartOnHost(L"umount", L"-l", {host});
            for (int i = 0; i < 250 && GetDiskFreeBytes(folder + L"\\") <= (256u << 10); ++i) Sleep(20);
        }
    } unmount{small, host};
    {
        UnpackRecord record;
        // This unpacker takes narrow paths, hence the conversion to the ANSI code page.
        EXPECT_EQ(ZLIBZIP::kDiskFull, ZLIBZIP::UnzipFileToFloder(zip, WideToAnsi(small), nullptr, nullptr, &record));
        EXPECT_TRUE(record.diskFull);
        // The record lists fewer files than the archive holds, since the unpack stopped at the
        // full drive.
        EXPECT_LT(record.Files().size(), entries.size());
    }
    // The second run needs no emptied drive: the archive is larger than the whole of it, so it
    // runs full whether or not files of the first run are still there.
    CreateDirectoryW((small + L"\\second").c_str(), nullptr);
    {
        UnpackRecord record;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(UnpackPackage(Wide(zip), small + L"\\second\\", nullptr, nullptr, &record));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(record.diskFull);
    }
}

// A downloaded package whose entry would land outside the game folder is refused as a whole.
TEST(ZipUnpackers, RefuseEntriesThatLeaveTheTargetFolder) {
    const char* names[] = {"../evil.txt", "sub/../../evil.txt", "..\\evil.txt", "/evil.txt",
                           "\\evil.txt",  "C:/evil.txt",        "c:evil.txt",   "ok/.../evil.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string dir = qvtest::MakeScratchDir();
        std::string zip = dir + "slip.zip";
        // The harmless entry comes first, so the refusal cannot depend on the bad name being the
        // first one read.
        MakeZip(zip, {{"fine.txt", "fine"}, {name, "evil"}});
        // Two levels deep, so that a name climbing out still lands inside the scratch tree where
        // the test can look. From game\inner both "../evil.txt" and "sub/../../evil.txt" would
        // reach game\evil.txt.
        std::string out = dir + "game\\inner";
        CreateDirectoryA((dir + "game").c_str(), nullptr);
        CreateDirectoryA(out.c_str(), nullptr);
        EXPECT_EQ(ZLIBZIP::kUnsafeEntry, ZLIBZIP::UnzipFileToFloder(zip, out, nullptr, nullptr));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(UnpackPackage(Wide(zip), Wide(out) + L"\\", nullptr, nullptr));
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(Exists(Wide(dir + "evil.txt")));
        EXPECT_FALSE(Exists(Wide(dir + "game\\evil.txt")));
    }
    EXPECT_TRUE(IsSafeZipEntryName(L"a/./b.txt"));
    EXPECT_TRUE(IsSafeZipEntryName(L"dir/"));
    // Dots inside a step are ordinary characters; it is a step made up of dots, such as ".." or
    // "...", that is refused.
    EXPECT_TRUE(IsSafeZipEntryName(L"a..b/c..txt"));
}

// Device names lead out of any folder; Windows matches them in any letter case and with any
// extension.
TEST(ZipUnpackers, DeviceNamesAreUnsafeInAnyCase) {
    // The name is judged up to its first dot, with trailing blanks dropped: "aux .txt" counts as
    // AUX. COM and LPT need exactly one digit after them, 0 and the superscript two included, so
    // com10 and lpt below are plain files.
    const wchar_t* devices[] = {L"NUL", L"nul.txt", L"Con", L"sub/AUX/x.dat", L"com1.dat", L"LPT9", L"aux .txt",
                                L"CONOUT$", L"prn.a.b", L"com0", L"LPT\u00B2.txt"};
    for (const wchar_t* name : devices) EXPECT_FALSE(IsSafeZipEntryName(name)) << WideToUtf8(name);
    const wchar_t* files[] = {L"console.txt", L"com10", L"nul_file", L"sub/connect/x.dat", L"lpt"};
    for (const wchar_t* name : files) EXPECT_TRUE(IsSafeZipEntryName(name)) << WideToUtf8(name);
    // Characters that Windows does not allow are the business of this second check. The unpackers
    // keep the two apart as well: kUnsafeEntry for the one and kUncreatableName for the other.
    EXPECT_FALSE(IsCreatableZipEntryName(L"a|b.txt"));
    EXPECT_FALSE(IsCreatableZipEntryName(L"a\x01.txt"));
    EXPECT_TRUE(IsCreatableZipEntryName(L"dir/a b.txt"));
}

// Every name is read before the first byte is written: a package refused for a later entry
// leaves the folder as it was, the version record named in other letters included.
TEST(ZipUnpackers, ARefusedPackageWritesNothing) {
    struct Case {
        const char* second;
        // Only UnzipFileToFloder returns a code; UnpackPackage gives false in each of these cases.
        int firstCode;
    } cases[] = {
        {"sub/../../evil.txt", ZLIBZIP::kUnsafeEntry},
        {"NUL.txt", ZLIBZIP::kUnsafeEntry},
        {"a|b.txt", ZLIBZIP::kUncreatableName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        std::string dir = qvtest::MakeScratchDir();
        std::string zip = dir + "hostile.zip";
        // The refused name stands last, behind two entries that could be written. An unpacker that
        // wrote as it read would have replaced ver.ini, since Windows ignores the case of VER.INI,
        // and left new.dat behind.
        MakeZip(zip, {{"VER.INI", "[General]\r\nver_code=999\r\n"}, {"new.dat", "new"}, {c.second, "evil"}});
        std::string out = dir + "game";
        CreateDirectoryA(out.c_str(), nullptr);
        const std::string verIni = "[General]\r\nversion=1.0\r\nver_code=100\r\n";
        WriteFile(out + "\\ver.ini", verIni);
        EXPECT_EQ(c.firstCode, ZLIBZIP::UnzipFileToFloder(zip, out, nullptr, nullptr));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(UnpackPackage(Wide(zip), Wide(out) + L"\\", nullptr, nullptr));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(verIni, ReadFile(Wide(out + "\\ver.ini")));
        EXPECT_FALSE(Exists(Wide(out + "\\new.dat")));
        EXPECT_FALSE(Exists(Wide(dir + "evil.txt")));
    }
}

TEST(ZipUnpackers, ACrcMismatchFailsBoth) {
    std::string dir = qvtest::MakeScratchDir();
    std::string zip = dir + "crc.zip";
    MakeZip(zip, {{"good.txt", "good"}, {"bad.txt", "damaged data", true}});
    // The code is minizip's own, passed on, and not one of the ZLIBZIP constants.
    EXPECT_EQ(UNZ_CRCERROR, ZLIBZIP::UnzipFileToFloder(zip, dir.substr(0, dir.size() - 1), nullptr, nullptr));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(UnpackPackage(Wide(zip), Wide(dir) + L"pkg\\", nullptr, nullptr));
    // The "End unpacking" line is printed on success, so its absence shows that the run did not
    // get to its end.
    EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStdout().find("End unpacking"));
}

// Global because the log's sink is a plain function pointer with no context to carry a list. The
// test clears it before each method, so the count at the end covers one archive.
std::vector<std::wstring> g_logLines;
void KeepLogLine(const wchar_t* text) { g_logLines.emplace_back(text); }

// An entry of a compression method the unpackers do not read (the zip library would hand out a
// bzip2 entry's compressed bytes as its data): both refuse the archive before writing anything,
// with a log line naming the entry and its method; the first unpacker with its own code.
TEST(ZipUnpackers, AMethodTheyDoNotReadIsNamedAndNothingIsWritten) {
    const std::pair<unsigned, const wchar_t*> methods[] = {
        {12, L"12 (bzip2)"}, {14, L"14 (LZMA)"}, {9, L"9 (Deflate64)"}, {93, L"93 (Zstandard)"}, {77, L"77 (unknown)"}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.first);
        std::string dir = qvtest::MakeScratchDir();
        std::string zip = dir + "method.zip";
        MakeZip(zip, {{"new.dat", "new"}, {"data/x.pak", "packed"}});
        // The second entry's method, in its local header and in the central directory.
        std::string bytes = ReadFile(Wide(zip));
        // The search for the local header starts at 4 to pass over the first entry's, which opens
        // the file at 0. The central directory holds one record for each entry, so its second
        // match below is data/x.pak too.
        const size_t local = bytes.find("PK\x03\x04", 4), central = bytes.find("PK\x01\x02");
        ASSERT_NE(std::string::npos, local);
        ASSERT_NE(std::string::npos, central);
        const size_t second = bytes.find("PK\x01\x02", central + 4);
        ASSERT_NE(std::string::npos, second);
        // The method is a two-byte little-endian number, at offset 8 of a local header and at
        // offset 10 of a central record. Changing the low byte is enough, because 8 for Deflate
        // and the numbers above are all below 256. Both places must agree, or minizip would take
        // the archive for a damaged one.
        bytes[local + 8] = static_cast<char>(m.first);
        bytes[second + 10] = static_cast<char>(m.first);
        WriteFile(zip, bytes);
        std::string out = dir + "game";
        CreateDirectoryA(out.c_str(), nullptr);
        g_logLines.clear();
        // The sink is set before the log is opened and taken away after it is closed, so the lines
        // of both unpackers are caught and none of a later test.
        SetLogDebugSink(&KeepLogLine);
        OpenLog(true, false, nullptr);
        EXPECT_EQ(ZLIBZIP::kUnsupportedMethod, ZLIBZIP::UnzipFileToFloder(zip, out, nullptr, nullptr));
        UnpackRecord record;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(UnpackPackage(Wide(zip), Wide(out) + L"\\", nullptr, nullptr, &record));
        testing::internal::GetCapturedStdout();
        OpenLog(false, false, nullptr);
        SetLogDebugSink(nullptr);
        // UnpackPackage returns just true or false, so the reason for the refusal comes back
        // through the record.
        EXPECT_EQ(ZLIBZIP::kUnsupportedMethod, record.refused);
        EXPECT_FALSE(Exists(Wide(out + "\\new.dat")));
        const std::wstring line =
            L"[unpack] data/x.pak uses compression method " + std::wstring(m.second) + L", which this launcher does not unpack";
        // Two matches, one from each unpacker. The text is searched for within the line, so
        // whatever the log puts around it does not matter.
        EXPECT_EQ(2, std::count_if(g_logLines.begin(), g_logLines.end(),
                                   [&](const std::wstring& l) { return l.find(line) != std::wstring::npos; }));
    }
}

// The entries of an archive as the unpackers will write them, read before anything is unpacked:
// names in UTF-8 where the entry says so, else in the ANSI code page, of any length; the sizes
// unpacked. What is not an archive cannot be read.
TEST(ListZipEntries, NamesAsTheUnpackersReadThemAndTheirSizes) {
    const std::string dir = qvtest::MakeScratchDir();
    const std::string zip = dir + "entries.zip";
    // 309 characters, longer than the 260 of a usual Windows path buffer. The archive is listed
    // and never unpacked, so no such file has to be created.
    const std::string longName = "deep/" + std::string(300, 'n') + ".dat";
    MakeZip(zip, {{"res/", ""},
                  {"res/\xC3\xBC.txt", "flagged", false, true},
                  {"plain\xE9.txt", "not flagged"},
                  {longName, Random(70000, 9)},
                  {"empty.txt", ""}});
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ListZipEntries(Wide(zip), entries));
    ASSERT_EQ(5u, entries.size());
    EXPECT_EQ(L"res/", entries[0].read);
    // read keeps the name with the separators of the archive, and name has them as backslashes. A
    // folder keeps its trailing one in both.
    EXPECT_EQ(L"res\\", entries[0].name);
    EXPECT_TRUE(entries[0].folder);
    EXPECT_EQ(L"res/\u00FC.txt", entries[1].read);
    EXPECT_EQ(L"res\\\u00FC.txt", entries[1].name);
    EXPECT_EQ(7u, entries[1].size);
    // The byte 0xE9 followed by a dot is not valid UTF-8 and the entry has no mark, so the ANSI
    // code page decides. The expected name goes through AnsiToWide because the letter depends on
    // the PC's code page.
    EXPECT_EQ(AnsiToWide("plain\xE9.txt"), entries[2].name);
    EXPECT_EQ(Wide(longName), entries[3].read);
    EXPECT_EQ(70000u, entries[3].size);
    EXPECT_EQ(0u, entries[4].size);
    uint64_t bytes = 0;
    EXPECT_TRUE(GetZipUnpackedSize(Wide(zip), bytes));
    // "flagged" has 7 bytes and "not flagged" 11, which with the 70000 makes 70018; the folder and
    // the empty file add nothing.
    EXPECT_EQ(7u + 11u + 70000u, bytes);

    WriteFile(dir + "not.zip", Random(5000, 3));
    EXPECT_FALSE(ListZipEntries(Wide(dir + "not.zip"), entries));
    EXPECT_FALSE(ListZipEntries(Wide(dir + "missing.zip"), entries));
}

// A Unicode path extra field (0x7075) written for the stored name gives the name both the listing
// and the second unpacker use; one written for another name is stale and the stored name stays.
TEST(ZipUnpackers, TheUnicodePathFieldNamesTheEntry) {
    // Builds the field by hand: the id 0x7075 with its low byte first, a two-byte size, then
    // version 1, the CRC-32 of the stored name and the UTF-8 name. The size's high byte is fixed
    // at 0, so the data must stay below 256 bytes. For donnees.txt with its accent the data is 1 +
    // 4 + 12 = 17 bytes.
    auto field = [](const std::string& stored, const std::string& utf8) {
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size()));
        std::string data = "\x01";
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
        data += utf8;
        return std::string("\x75\x70", 2) + static_cast<char>(data.size()) + '\0' + data;
    };
    const std::string oem = "donn\x82" "es.txt";  // code page 850, as an archiver of a Windows PC writes it
    const std::string dir = qvtest::MakeScratchDir();
    const std::string zip = dir + "field.zip";
    MakeZip(zip, {{oem, "field", false, false, field(oem, "donn\xC3\xA9" "es.txt")},
                  {"Xrger.ini", "stale", false, false, field("\xC4rger.ini", "\xC3\x84rger.ini")}});
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ListZipEntries(Wide(zip), entries));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(L"donn\u00E9es.txt", entries[0].name);
    EXPECT_EQ(ZipNameCoding::UnicodePathField, entries[0].coding);
    EXPECT_EQ(L"Xrger.ini", entries[1].name);
    EXPECT_EQ(ZipNameCoding::Ascii, entries[1].coding);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(UnpackPackage(Wide(zip), Wide(dir) + L"out\\", nullptr, nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("field", ReadFile(Wide(dir) + L"out\\donn\u00E9es.txt"));
    EXPECT_EQ("stale", ReadFile(Wide(dir) + L"out\\Xrger.ini"));
}

// The archive's read layer serves every read and seek the zip library makes with the file's own
// bytes: within its buffer, across its edge, larger than it, at and past the end.
TEST(ZipReadBuffer, ReadsAndSeeksGiveTheFilesBytes) {
    const std::string dir = qvtest::MakeScratchDir();
    const std::string path = dir + "\\data.bin";
    std::string bytes(200 * 1024 + 17, '\0');
    // The i / 251 part keeps the pattern from repeating every 256 bytes. Byte 0 is 0, while byte
    // 65536 is 261 & 0xFF = 5, so data taken from the wrong buffer load does not match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    struct Step {
        int origin;       // ZLIB_FILEFUNC_SEEK_*, or -1: no seek
        uint64_t offset;  // of the seek
        size_t read;
        uint64_t at;      // where the read starts
        size_t got;       // bytes it gives
    };
    const uint64_t size = bytes.size();
    // The steps run in this order on one open file, and those without a seek or with a relative
    // one start where the step before ended. The read at 65530 crosses 65536 and ends at 65542, so
    // the seek by 10 lands on 65552.
    const Step steps[] = {
        {-1, 0, 4, 0, 4},                                       // the first bytes
        {-1, 0, 46, 4, 46},                                     // on in the buffer
        {ZLIB_FILEFUNC_SEEK_SET, 65530, 12, 65530, 12},         // across the buffer's edge
        {ZLIB_FILEFUNC_SEEK_CUR, 10, 3, 65552, 3},              // on from there
        {ZLIB_FILEFUNC_SEEK_SET, 1000, 100 * 1024, 1000, 100 * 1024},  // larger than the buffer
        {ZLIB_FILEFUNC_SEEK_SET, 10, 1, 10, 1},                 // back, before what was read
        {ZLIB_FILEFUNC_SEEK_END, 0, 8, size, 0},                // at the end: nothing
        {ZLIB_FILEFUNC_SEEK_SET, size - 5, 16, size - 5, 5},    // over the end: what there is
        {ZLIB_FILEFUNC_SEEK_SET, size + 100, 4, size + 100, 0}, // past the end: nothing
        {ZLIB_FILEFUNC_SEEK_SET, 0, 0, 0, 0},                   // nothing asked
    };
    for (bool wide : {false, true}) {
        zlib_filefunc64_def io;
        FillBufferedZipReadFunctions(&io, wide);
        const std::wstring widePath = Utf8ToWide(path);
        const void* name = wide ? static_cast<const void*>(widePath.c_str()) : static_cast<const void*>(path.c_str());
        // The functions serve reading only, so an open that asks to create or write must give
        // null.
        EXPECT_EQ(nullptr, io.zopen64_file(io.opaque, name, ZLIB_FILEFUNC_MODE_CREATE | ZLIB_FILEFUNC_MODE_WRITE))
            << "opened for writing";
        voidpf file = io.zopen64_file(io.opaque, name, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
        ASSERT_NE(nullptr, file) << wide;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::to_string(step.at) + " " + std::to_string(step.read) + (wide ? " wide" : " ansi"));
            if (step.origin >= 0) {
                // A seek past the end succeeds as well; it is the read after it that gives
                // nothing.
                ASSERT_EQ(0, io.zseek64_file(io.opaque, file, step.offset, step.origin));
            }
            EXPECT_EQ(step.at, io.ztell64_file(io.opaque, file));
            // Filled beforehand, so bytes that were counted as read but never written would show
            // up in the comparison.
            std::string out(step.read, '\x7F');
            const uLong got = io.zread_file(io.opaque, file, &out[0], static_cast<uLong>(step.read));
            ASSERT_EQ(step.got, got);
            if (step.got > 0) {
                EXPECT_EQ(bytes.substr(static_cast<size_t>(step.at), step.got), out.substr(0, got));
            }
            // The position moves by the bytes given and not by those asked for: after the read of
            // 16 at size - 5 it stands at size. Past the end it stays at size + 100.
            EXPECT_EQ(step.at + step.got, io.ztell64_file(io.opaque, file));
        }
        // Reads that came up short at the end of the file must not count as errors, because
        // minizip asks this function to tell a read error from the end.
        EXPECT_EQ(0, io.zerror_file(io.opaque, file));
        EXPECT_EQ(0, io.zclose_file(io.opaque, file));
    }
    zlib_filefunc64_def io;
    FillBufferedZipReadFunctions(&io, true);
    EXPECT_EQ(nullptr, io.zopen64_file(io.opaque, Utf8ToWide(dir + "\\none.zip").c_str(), ZLIB_FILEFUNC_MODE_READ))
        << "a missing file";
}
