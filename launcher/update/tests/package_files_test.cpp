#include "package_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/file_logger.h"
#include "foundation/string_util.h"
#include "foundation/zip_writer.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A package of two game files (one in a subfolder), with entry names as given.
std::wstring MakePackage(const std::wstring& dir, const std::wstring& name, const char* first = "bin/game.dat") {
    std::string big;
    for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>((i * 7919) >> 3));
    WriteAll(dir + L"src1", big);
    WriteAll(dir + L"src2", "settings=1\n");
    const std::wstring zipPath = dir + name;
    zipFile zip = OpenZipForWriting(zipPath);
    EXPECT_NE(nullptr, zip);
    EXPECT_EQ(0, AddFileToZip(zip, first, (dir + L"src1").c_str()));
    EXPECT_EQ(0, AddFileToZip(zip, "game.ini", (dir + L"src2").c_str()));
    CloseZip(zip);
    return zipPath;
}

std::vector<std::wstring> g_logLines;
void KeepLogLine(const wchar_t* text) { g_logLines.emplace_back(text); }

// The log lines of the calls made meanwhile.
class LogLines {
public:
    LogLines() {
        g_logLines.clear();
        SetLogDebugSink(&KeepLogLine);
        OpenLog(true, false, nullptr);
    }
    ~LogLines() {
        OpenLog(false, false, nullptr);
        SetLogDebugSink(nullptr);
    }
    size_t Count(const std::wstring& part) const {
        return std::count_if(g_logLines.begin(), g_logLines.end(),
                             [&](const std::wstring& l) { return l.find(part) != std::wstring::npos; });
    }
};

std::set<std::wstring> NamesIn(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) names.insert(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

// What an unpack put below a folder: each file's path ("\\" between steps) and bytes, and the folders.
struct Unpacked {
    std::map<std::wstring, std::string> files;
    std::set<std::wstring> folders;
};

Unpacked UnpackedBelow(const std::wstring& folder) {
    Unpacked found;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::wstring rel = it->path().wstring().substr(folder.size());
        std::replace(rel.begin(), rel.end(), L'/', L'\\');
        if (it->is_directory()) {
            found.folders.insert(rel);
        } else {
            found.files[rel] = ReadAll(it->path().wstring());
        }
    }
    return found;
}

// The bytes of a text of the table: each character one byte (Latin-1).
std::string Bytes(const std::string& utf8) {
    std::string bytes;
    for (wchar_t c : Utf8ToWide(utf8)) bytes.push_back(static_cast<char>(c));
    return bytes;
}

}  // namespace

// The table of packages that scripts/check-package is held to as well (tests/packages/
// name_packages.py, made by fixture.namepackages.make): the update's unpack, and each unpacker
// alone, give each package the table's install code; a package refused for a name or a method
// writes nothing; one installed puts its files where the table says, with their bytes.
TEST(PackageFiles, TheUnpackersGiveEachPackageOfTheTableItsCode) {
    const std::wstring packages = Utf8ToWide(qvtest::ScratchRoot()) + L"name_packages\\";
    const std::string text = ReadAll(packages + L"table.json");
    ASSERT_FALSE(text.empty()) << "made by fixture.namepackages.make";
    const nlohmann::json table = nlohmann::json::parse(text);
    ASSERT_GT(table.size(), 40u);
    for (const nlohmann::json& row : table) {
        const std::string package = row["package"];
        SCOPED_TRACE(package + ": " + row["what"].get<std::string>());
        const std::wstring archive = packages + Utf8ToWide(package);
        const int code = row["code"];
        const std::wstring dir = Widen(qvtest::MakeScratchDir());
        const std::wstring fallback = dir + L"fallback\\", first = dir + L"first\\", second = dir + L"second\\";
        UnpackRecord written;
        EXPECT_EQ(code, UnzipPackageWithFallback(archive, fallback, nullptr, nullptr, &written));
        EXPECT_EQ(code, ZLIBZIP::UnzipFileToFloder(WideToAnsi(archive), WideToAnsi(dir + L"first"), nullptr, nullptr));
        UnpackRecord record;
        testing::internal::CaptureStdout();
        const bool unpacked = UnpackPackage(archive, second, nullptr, nullptr, &record);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, unpacked ? 0 : record.refused != 0 ? record.refused : record.zipError != 0 ? record.zipError : -1);
        for (const std::wstring& folder : {fallback, first, second}) {
            SCOPED_TRACE(WideToUtf8(folder));
            const Unpacked found = UnpackedBelow(folder);
            if (code == ZLIBZIP::kUnsafeEntry || code == ZLIBZIP::kUncreatableName || code == ZLIBZIP::kUnsupportedMethod) {
                EXPECT_TRUE(found.files.empty() && found.folders.empty()) << "a refused package wrote something";
            }
            if (code != 0 || row["files"].is_null()) continue;
            std::map<std::wstring, std::string> expected;
            for (const auto& file : row["files"].items()) expected[Utf8ToWide(file.key())] = Bytes(file.value());
            EXPECT_TRUE(found.files == expected) << found.files.size() << " files";
            if (folder == fallback) {
                // What the install moves in afterwards: the record's files, one for each file.
                std::map<std::wstring, uint64_t> recorded, sizes;
                for (const UnpackRecord::File& file : written.Files()) recorded[file.rel] = file.bytes;
                for (const auto& file : expected) sizes[file.first] = file.second.size();
                EXPECT_TRUE(recorded == sizes) << recorded.size() << " files recorded";
            }
            for (const auto& name : row.value("folders", nlohmann::json::array()))
                EXPECT_EQ(1u, found.folders.count(Utf8ToWide(name.get<std::string>())));
        }
    }
}

// The zip command stores UTF-8 names without marking them: they install under their own names (not
// their bytes read in the ANSI code page), and the log names the first of them and how it was read.
TEST(PackageFiles, UnmarkedUtf8NamesOfTheZipCommandInstallAsNamed) {
    const std::wstring archive = Utf8ToWide(qvtest::ScratchRoot()) + L"zip_command\\zipped.zip";
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(archive.c_str())) << "made by fixture.zipcommand.make";
    const std::wstring game = Widen(qvtest::MakeScratchDir()) + L"game\\";
    LogLines log;
    ASSERT_EQ(0, UnzipPackageWithFallback(archive, game, nullptr, nullptr));
    EXPECT_EQ((std::set<std::wstring>{L"donn\u00E9es", L"\u6570\u636E", L"\u00C4rger.ini", L"readme.txt"}), NamesIn(game));
    EXPECT_EQ("\xC3\xA9nigme", ReadAll(game + L"donn\u00E9es\\\u00E9nigme.txt"));
    EXPECT_EQ("level one", ReadAll(game + L"\u6570\u636E\\\u5173\u5361\u4E00.txt"));
    EXPECT_EQ("[\xC3\xA4rger]\n", ReadAll(game + L"\u00C4rger.ini"));
    EXPECT_EQ(1u, log.Count(L"without marking it UTF-8: read as UTF-8, as its bytes are"));
}

// A name in a code page, unmarked (an archiver of a Windows PC): read in the ANSI code page as
// before, and said so in the log.
TEST(PackageFiles, UnmarkedCodePageNamesAreReadInTheAnsiCodePage) {
    const std::wstring dir = Widen(qvtest::MakeScratchDir());
    const std::wstring archive = MakePackage(dir, L"code_page.zip", "\xC4rger.ini");
    const std::wstring game = dir + L"game\\";
    LogLines log;
    ASSERT_EQ(0, UnzipPackageWithFallback(archive, game, nullptr, nullptr));
    EXPECT_EQ((std::set<std::wstring>{AnsiToWide("\xC4rger.ini"), L"game.ini"}), NamesIn(game));
    EXPECT_EQ(1u, log.Count(L"names entry " + AnsiToWide("\xC4rger.ini") +
                            L" without marking it UTF-8: read in the ANSI code page, as its bytes are not UTF-8"));
}

TEST(PackageFiles, SubPackagesJoinByteExactAndUnpack) {
    const std::wstring dir = Widen(qvtest::MakeScratchDir());
    const std::string whole = ReadAll(MakePackage(dir, L"full.zip"));
    ASSERT_GT(whole.size(), 1000u);
    // Byte-split into three uneven parts, as the service offers sub-packages.
    const size_t a = whole.size() / 3, b = whole.size() / 2 + 17;
    const std::vector<std::wstring> parts = {dir + L"game_package_0", dir + L"game_package_1", dir + L"game_package_2"};
    WriteAll(parts[0], whole.substr(0, a));
    WriteAll(parts[1], whole.substr(a, b - a));
    WriteAll(parts[2], whole.substr(b));
    const std::wstring joined = dir + L"tmpGamePackageData.zip";
    WriteAll(joined, "stale bytes of an earlier run");
    std::string description;
    ASSERT_TRUE(JoinSubPackages(parts, joined, description)) << description;
    EXPECT_TRUE(ReadAll(joined) == whole);

    const std::wstring game = dir + L"game\\";
    CreateDirectoryW(game.c_str(), nullptr);
    ASSERT_EQ(0, UnzipPackageWithFallback(joined, game, nullptr, nullptr));
    EXPECT_EQ(ReadAll(dir + L"src1"), ReadAll(game + L"bin\\game.dat"));
    EXPECT_EQ("settings=1\n", ReadAll(game + L"game.ini"));
}

// The join copies through one block of a fixed size: parts many times its size (and of sizes that
// are no multiple of it) come out byte-exact, so no part has to fit the 32-bit address space.
TEST(PackageFiles, JoinStreamsPartsLargerThanItsBlock) {
    const std::wstring dir = Widen(qvtest::MakeScratchDir());
    const size_t block = 4096;
    std::string whole;
    std::vector<std::wstring> parts;
    const size_t sizes[] = {block * 7 + 13, block, 1, block * 3 - 1};
    for (size_t i = 0; i < 4; ++i) {
        std::string part;
        for (size_t j = 0; j < sizes[i]; ++j) part.push_back(static_cast<char>((j * 131 + i * 17) >> 2));
        parts.push_back(dir + L"game_package_" + std::to_wstring(i));
        WriteAll(parts.back(), part);
        whole += part;
    }
    std::string description;
    ASSERT_TRUE(JoinSubPackages(parts, dir + L"joined.zip", description, block)) << description;
    EXPECT_TRUE(ReadAll(dir + L"joined.zip") == whole);
    EXPECT_GE(kJoinBlockSize, 1u << 16);
    EXPECT_LE(kJoinBlockSize, 16u << 20);
}

TEST(PackageFiles, JoinFailuresDescribeThemselvesAndLeaveNoHalfArchive) {
    const std::wstring dir = Widen(qvtest::MakeScratchDir());
    WriteAll(dir + L"p0", "abc");
    std::string description;
    EXPECT_FALSE(JoinSubPackages({}, dir + L"j.zip", description));
    EXPECT_EQ("uzip package of no vector data!", description);
    EXPECT_FALSE(JoinSubPackages({dir + L"p0", dir + L"missing"}, dir + L"j.zip", description));
    EXPECT_EQ(0u, description.find("uzip package of file not exist:")) << description;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((dir + L"j.zip").c_str()));
}

TEST(PackageFiles, BrokenOrClimbingArchivesAreRefused) {
    const std::wstring dir = Widen(qvtest::MakeScratchDir());
    const std::wstring game = dir + L"game\\";
    CreateDirectoryW(game.c_str(), nullptr);
    WriteAll(dir + L"notzip.zip", "this is not a zip archive");
    EXPECT_NE(0, UnzipPackageWithFallback(dir + L"notzip.zip", game, nullptr, nullptr));
    const std::wstring evil = MakePackage(dir, L"evil.zip", "../outside.dat");
    EXPECT_NE(0, UnzipPackageWithFallback(evil, game, nullptr, nullptr));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((dir + L"outside.dat").c_str()));
}
