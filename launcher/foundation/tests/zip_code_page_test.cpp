// Both unpackers on a PC whose ANSI code page has two-byte letters: this program runs in code page
// 932, Japanese (CMakeLists.txt gives it a Japanese locale, which Wine takes for that code page).
// There the second byte of a letter may be 0x5C, the byte of the backslash.
#include <windows.h>

#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "foundation/string_util.h"
#include "foundation/zip_unpacker.h"
#include "test_env.h"

namespace {

// 表 and ソフト in code page 932, unmarked, as an archiver of a Japanese PC writes them.
const char kTable[] = "\x95\x5c";
const char kSoftware[] = "\x83\x5c\x83\x74\x83\x67";

void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, zip);
    for (const auto& entry : entries) {
        zip_fileinfo info = {};
        ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                              Z_DEFLATED, Z_DEFAULT_COMPRESSION));
        zipWriteInFileInZip(zip, entry.second.data(), static_cast<unsigned>(entry.second.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// A name whose last byte is 0x5C is a file of that name, not a folder: each unpacker judges the
// name as read, never its raw last byte.
TEST(ZipUnpackersInCodePage932, ANameEndingInTheByte0x5CIsAFile) {
    ASSERT_EQ(932u, GetACP()) << "the program must run in code page 932";
    const std::string dir = qvtest::MakeScratchDir();
    const std::string zip = dir + "japanese.zip";
    MakeZip(zip, {{kTable, "the table"}, {std::string(kSoftware) + "/" + kTable + ".txt", "in a folder"}});
    const std::wstring table = L"\u8868", software = L"\u30bd\u30d5\u30c8";

    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ListZipEntries(Utf8ToWide(dir) + L"japanese.zip", entries));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(table, entries[0].name);
    EXPECT_FALSE(entries[0].folder);
    EXPECT_EQ(software + L"\\" + table + L".txt", entries[1].name);

    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "UnzipFileToFloder" : "UnpackPackage");
        const std::string out = dir + (first ? "first" : "second");
        const std::wstring wide = Utf8ToWide(out) + L"\\";
        UnpackRecord record;
        testing::internal::CaptureStdout();
        const bool unpacked = first ? ZLIBZIP::UnzipFileToFloder(zip, out, nullptr, nullptr, &record) == 0
                                    : UnpackPackage(Utf8ToWide(zip), wide, nullptr, nullptr, &record);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(unpacked);
        EXPECT_FALSE(IsFolder(wide + table)) << "taken for a folder";
        EXPECT_EQ("the table", ReadFile(wide + table));
        EXPECT_EQ("in a folder", ReadFile(wide + software + L"\\" + table + L".txt"));
        ASSERT_EQ(2u, record.Files().size());
        EXPECT_EQ(table, record.Files()[0].rel);
    }
}
