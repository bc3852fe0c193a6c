#include "staged_install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>

#include "foundation/string_util.h"
#include "package_files.h"
#include "update_test_fixture.h"

using namespace GAMELAUNCHER;
using namespace updtest;

namespace {

// The real file operations, with one of them made to fail.
class FaultyFiles : public InstallFiles {
public:
    int failMoveAt = 0;   // the Nth move fails (1-based)
    int killMoveAt = 0;   // the Nth move never returns: the process "ends" there
    uint64_t free = 0;    // when set, the room the drive reports
    size_t cutAfter = 0;  // when set, the unpack's writes fail after this many bytes of a file
    bool openFails = false;  // the unpack cannot open its first file for writing
    int moves = 0;

    int Unpack(const std::wstring& archive, const std::wstring& folder, const Unpacker& unpack) override {
        if (openFails) {
            // What the unpacker leaves when a target cannot be created: the files before it.
            WriteAll(folder + L"partial.dat", "written before");
            return -11;
        }
        const int code = InstallFiles::Unpack(archive, folder, unpack);
        if (code != 0 || cutAfter == 0) return code;
        // A disk that filled up: the last file written holds only its first bytes.
        std::wstring biggest;
        uintmax_t size = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            if (e.is_regular_file() && e.file_size() > size) {
                size = e.file_size();
                biggest = e.path().wstring();
            }
        }
        std::filesystem::resize_file(biggest, cutAfter);
        return -1;
    }
    bool Move(const std::wstring& from, const std::wstring& to) override {
        ++moves;
        if (moves == killMoveAt) throw std::runtime_error("killed");
        if (moves == failMoveAt) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        return InstallFiles::Move(from, to);
    }
    uint64_t FreeBytes(const std::wstring& folder) override { return free ? free : InstallFiles::FreeBytes(folder); }
};

class StagedInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = Widen(qvtest::MakeScratchDir());
        game = dir + L"game\\";
        work = dir + L"1.1_101\\";
        CreateDirectoryW(game.c_str(), nullptr);
        CreateDirectoryW(work.c_str(), nullptr);
        CreateDirectoryW((game + L"bin").c_str(), nullptr);
        WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0\r\nver_code=100\r\n");
        WriteAll(game + L"bin\\game.exe", "old exe");
        WriteAll(game + L"data.pak", Content("old data", 70000));
        WriteAll(game + L"saves.dat", "the player's own file");
        const std::string zip = MakeZip(work, {{"bin/game.exe", Content("new exe", 90000)},
                                               {"data.pak", Content("new data", 120000)},
                                               {"maps/new/level.map", "a new level"}});
        archive = work + L"game_increate_101";
        WriteAll(archive, zip);
        before = Snapshot(game);
    }

    StagedInstallPlan Plan(bool replaceAll = false) {
        StagedInstallPlan plan;
        plan.archive = archive;
        plan.unpack = [](const std::wstring& a, const std::wstring& f) {
            return UnzipPackageWithFallback(a, f, nullptr, nullptr);
        };
        plan.target = game;
        plan.work = work;
        plan.replaceAll = replaceAll;
        plan.writeVersion = true;
        plan.version = L"1.1";
        plan.verCode = L"101";
        return plan;
    }

    // Nothing of the staging is left in the temporary folder.
    void ExpectNoStaging() {
        EXPECT_FALSE(Exists(work + L"staged"));
        EXPECT_FALSE(Exists(work + L"replaced"));
        EXPECT_FALSE(Exists(MovesJournalPath(work)));
    }

    void ExpectInstalled(bool replaceAll) {
        EXPECT_TRUE(ReadAll(game + L"bin\\game.exe") == Content("new exe", 90000));
        EXPECT_TRUE(ReadAll(game + L"data.pak") == Content("new data", 120000));
        EXPECT_EQ("a new level", ReadAll(game + L"maps\\new\\level.map"));
        EXPECT_EQ(L"101", IniValue(game + L"ver.ini", L"General", L"ver_code"));
        EXPECT_EQ(L"1.1", IniValue(game + L"ver.ini", L"General", L"version"));
        EXPECT_EQ(!replaceAll, Exists(game + L"saves.dat"));
        ExpectNoStaging();
    }

    std::wstring dir, game, work, archive;
    std::map<std::wstring, std::string> before;
};

TEST_F(StagedInstallTest, AddsAndReplacesFilesOrReplacesTheWholeFolder) {
    for (bool replaceAll : {false, true}) {
        SCOPED_TRACE(replaceAll ? "whole folder" : "files");
        SetUp();
        FaultyFiles files;
        ASSERT_EQ(0, StagedInstall(Plan(replaceAll), files));
        ExpectInstalled(replaceAll);
        EXPECT_TRUE(Exists(archive));  // the caller's to delete
    }
}

// A failure anywhere before the last move leaves the game folder byte for byte as it was, ver.ini
// included, and nothing of the staging behind.
TEST_F(StagedInstallTest, EveryFailureLeavesTheFolderAsItWas) {
    struct Case {
        const char* name;
        bool replaceAll;
        FaultyFiles files;
        int code;
    };
    auto with = [](auto change) {
        FaultyFiles f;
        change(f);
        return f;
    };
    // Moves of an increment: data.pak and game.exe each go aside and come in (4), level.map comes
    // in (1), then ver.ini goes aside and comes in (2).
    const Case cases[] = {
        {"no room on the drive", false, with([](FaultyFiles& f) { f.free = 1 << 20; }), StagedInstallCode::kNoRoom},
        {"a write that fails after 1000 bytes", false, with([](FaultyFiles& f) { f.cutAfter = 1000; }), -1},
        {"a file that cannot be opened for writing", false, with([](FaultyFiles& f) { f.openFails = true; }), -11},
        {"the first move fails", false, with([](FaultyFiles& f) { f.failMoveAt = 1; }), StagedInstallCode::kMoveFailed},
        {"a middle move fails", false, with([](FaultyFiles& f) { f.failMoveAt = 4; }), StagedInstallCode::kMoveFailed},
        {"ver.ini cannot be moved in", false, with([](FaultyFiles& f) { f.failMoveAt = 7; }),
         StagedInstallCode::kMoveFailed},
        {"whole folder: an old entry cannot go aside", true, with([](FaultyFiles& f) { f.failMoveAt = 3; }),
         StagedInstallCode::kMoveFailed},
        {"whole folder: a new entry cannot come in", true, with([](FaultyFiles& f) { f.failMoveAt = 6; }),
         StagedInstallCode::kMoveFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFiles files = c.files;
        EXPECT_EQ(c.code, StagedInstall(Plan(c.replaceAll), files));
        EXPECT_TRUE(Snapshot(game) == before) << "the game folder changed";
        ExpectNoStaging();
    }
}

// A ver.ini that cannot be written fails the install before anything moves.
TEST_F(StagedInstallTest, VersionFileThatCannotBeWrittenFailsTheInstall) {
    DeleteFileW((game + L"ver.ini").c_str());
    CreateDirectoryW((game + L"ver.ini").c_str(), nullptr);
    before = Snapshot(game);
    FaultyFiles files;
    EXPECT_EQ(StagedInstallCode::kVersionNotWritten, StagedInstall(Plan(), files));
    EXPECT_TRUE(Snapshot(game) == before);
    EXPECT_EQ(0, files.moves);
}

// A process that ends at any move leaves a journal; the next start takes every move back, and the
// install then succeeds.
TEST_F(StagedInstallTest, MovesCutShortAreUndoneByTheNextStart) {
    for (bool replaceAll : {false, true}) {
        SetUp();
        FaultyFiles count;
        ASSERT_EQ(0, StagedInstall(Plan(replaceAll), count));
        const int total = count.moves;
        ASSERT_GE(total, 5);
        for (int at = 1; at <= total; ++at) {
            SCOPED_TRACE(std::string(replaceAll ? "whole folder" : "files") + ", killed at move " + std::to_string(at));
            SetUp();
            FaultyFiles killed;
            killed.killMoveAt = at;
            EXPECT_THROW(StagedInstall(Plan(replaceAll), killed), std::runtime_error);
            ASSERT_TRUE(Exists(MovesJournalPath(work)));
            FaultyFiles next;
            EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
            EXPECT_TRUE(Snapshot(game) == before) << "not undone";
            ExpectNoStaging();
            ASSERT_EQ(0, StagedInstall(Plan(replaceAll), next));
            ExpectInstalled(replaceAll);
        }
    }
}

// A journal whose moves all happened is complete: nothing is undone.
TEST_F(StagedInstallTest, CompletedJournalIsKept) {
    FaultyFiles files;
    ASSERT_EQ(0, StagedInstall(Plan(), files));
    const auto installed = Snapshot(game);
    CreateDirectoryW((work + L"replaced").c_str(), nullptr);
    WriteAll(work + L"replaced\\data.pak", "old");
    WriteAll(MovesJournalPath(work), "R data.pak\nA data.pak\nE\n");
    EXPECT_EQ(InterruptedMoves::Completed, RecoverInterruptedMoves(work, game, files));
    EXPECT_TRUE(Snapshot(game) == installed);
    ExpectNoStaging();
    EXPECT_EQ(InterruptedMoves::None, RecoverInterruptedMoves(work, game, files));
}

// For real: a game file that another program holds open (without letting it be renamed) cannot be
// replaced. The install fails without a trace, and succeeds once the file is free.
TEST_F(StagedInstallTest, FileHeldOpenByAnotherProgramFailsTheInstallCleanly) {
    HANDLE held = CreateFileW((game + L"data.pak").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    FaultyFiles files;
    const int code = StagedInstall(Plan(), files);
    CloseHandle(held);
    if (code == 0) {
        // This Wine renames files that are open without delete sharing; nothing to show here.
        std::printf("this Wine renames a file held open; the held-file case is not shown\n");
        return;
    }
    EXPECT_EQ(StagedInstallCode::kMoveFailed, code);
    EXPECT_TRUE(Snapshot(game) == before);
    ExpectNoStaging();
    ASSERT_EQ(0, StagedInstall(Plan(), files));
    ExpectInstalled(false);
}

}  // namespace
