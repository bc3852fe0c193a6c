#include "staged_install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "folder_links.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "install_journal.h"
#include "package_files.h"
#include "update_test_fixture.h"

using namespace GAMELAUNCHER;
using namespace updtest;

namespace {

// The real file operations, with one of them made to fail.
class FaultyFiles : public InstallFiles {
public:
    int failMoveAt = 0;      // the Nth move fails (1-based): the disk refuses it for good
    // Moves whose source path ends in refuseFrom are refused for sharing (something holds a file
    // open) this many times, -1 for always.
    std::wstring refuseFrom;
    int refusals = 0;
    int pauses = 0;  // waits before a refused rename was tried again (none really waited)
    // When set: a listing of a folder it names ends early (a network share).
    std::function<bool(const std::wstring& folder)> listFails;
    // When set: called before each move (a probe that writes a file, or holds one open, there).
    std::function<void(const std::wstring& from, const std::wstring& to)> beforeMove;
    int failTransferAt = 0;  // the Nth transfer finds its drive full
    int killAt = 0;          // the Nth move or transfer never returns: the process "ends" there
    uint64_t free = 0;       // when set, the room the drive reports
    size_t cutAfter = 0;     // when set, the unpack's writes fail after this many bytes of a file
    bool openFails = false;  // the unpack cannot open its first file for writing
    size_t pathLimit = 0;    // when set, the longest path the operations take (a folder's 12 less)
    bool dropOne = false;    // the unpack says it succeeded, one file short
    uint64_t cluster = 0;    // when set, the drive's allocation unit
    size_t diskFullAfter = 0;  // when set, the unpack finds the drive full after this many bytes
    uint64_t freeNow = 0;      // the room left once it did
    int moves = 0, transfers = 0, unpacks = 0;
    // Flushes and moves in their order: "F <path>", "M <from>". Flushes come from several threads.
    std::vector<std::wstring> steps;
    std::shared_ptr<std::mutex> stepsLock = std::make_shared<std::mutex>();

    int Unpack(const std::wstring& archive, const std::wstring& folder, const Unpacker& unpack,
               UnpackRecord& record) override {
        ++unpacks;
        if (openFails) {
            // What the unpacker leaves when a target cannot be created: the files before it.
            WriteAll(folder + L"partial.dat", "written before");
            return -11;
        }
        if (diskFullAfter) {
            // The drive fills up with the first file's bytes: what the unpacker says then.
            WriteAll(folder + L"partial.dat", std::string(diskFullAfter, 'x'));
            record.AddFile(L"partial.dat", diskFullAfter);
            freeNow = free > diskFullAfter ? free - diskFullAfter : 0;
            record.diskFull = true;
            return -1;
        }
        UnpackRecord written;
        written.flush = record.flush;
        const int code = InstallFiles::Unpack(archive, folder, unpack, dropOne ? written : record);
        {
            // The unpacker flushed these through the handles that wrote them.
            std::lock_guard<std::mutex> hold(*stepsLock);
            for (const auto& file : (dropOne ? written : record).Files())
                if (file.flushed) steps.push_back(L"F " + folder + file.rel);
        }
        if (code != 0) return code;
        // Wine takes paths of any length: the limit a Windows program meets is checked on what
        // the unpack wrote, as the unpacker would have failed to write it.
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            if (TooLong(e.path().wstring(), e.is_directory())) return -11;
        }
        if (dropOne) {
            // Its record lacks the file it did not write.
            std::filesystem::remove(folder + L"data.pak");
            for (const auto& file : written.Files())
                if (file.rel != L"data.pak") record.AddFile(file.rel, file.bytes);
            return 0;
        }
        if (cutAfter == 0) return 0;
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
        steps.push_back(L"M " + from);
        if (moves + transfers == killAt) throw std::runtime_error("killed");
        if (beforeMove) beforeMove(from, to);
        if (moves == failMoveAt) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        if (refusals != 0 && !refuseFrom.empty() && from.size() >= refuseFrom.size() &&
            _wcsicmp(from.c_str() + from.size() - refuseFrom.size(), refuseFrom.c_str()) == 0) {
            if (refusals > 0) --refusals;
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        if (TooLong(from, false) || TooLong(to, false)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        return InstallFiles::Move(from, to);
    }
    bool Transfer(const std::wstring& from, const std::wstring& to) override {
        ++transfers;
        if (moves + transfers == killAt) throw std::runtime_error("killed");
        if (transfers == failTransferAt) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        return InstallFiles::Transfer(from, to);
    }
    uint64_t FreeBytes(const std::wstring& folder) override {
        if (freeNow) return freeNow;
        return free ? free : InstallFiles::FreeBytes(folder);
    }
    uint64_t ClusterBytes(const std::wstring& folder) override {
        return cluster ? cluster : InstallFiles::ClusterBytes(folder);
    }
    bool List(const std::wstring& folder, std::vector<FolderEntry>& entries) override {
        const bool listed = InstallFiles::List(folder, entries);
        if (listFails && listFails(folder)) {
            if (!entries.empty()) entries.pop_back();
            return false;
        }
        return listed;
    }
    void Pause(unsigned) override { ++pauses; }
    size_t PathLimit() override { return pathLimit ? pathLimit : InstallFiles::PathLimit(); }
    // What the journal held on the disk at its last flush.
    std::string journalOnDisk;
    bool FlushOpen(void* handle, const std::wstring& path) override {
        const bool flushed = InstallFiles::FlushOpen(handle, path);
        journalOnDisk = ReadAll(path);
        return flushed;
    }
    // When set: the journal's write that begins with cutWrite puts only its first cutAt bytes on the
    // disk; then the process ends there (cutKills) or the write comes out short (a full drive).
    std::string cutWrite;
    size_t cutAt = 0;
    bool cutKills = false;
    size_t cutLength = 0;  // the length of that write, as asked
    size_t WriteOpen(void* handle, const std::string& bytes, const std::wstring& path) override {
        if (cutWrite.empty() || bytes.compare(0, cutWrite.size(), cutWrite) != 0)
            return InstallFiles::WriteOpen(handle, bytes, path);
        cutLength = bytes.size();
        if (cutAt >= bytes.size()) return InstallFiles::WriteOpen(handle, bytes, path);
        const size_t written = InstallFiles::WriteOpen(handle, bytes.substr(0, cutAt), path);
        if (cutKills) throw std::runtime_error("killed");
        SetLastError(ERROR_DISK_FULL);
        return written;
    }
    bool Flush(const std::wstring& file) override {
        {
            std::lock_guard<std::mutex> hold(*stepsLock);
            steps.push_back(L"F " + file);
        }
        return InstallFiles::Flush(file);
    }

private:
    bool TooLong(const std::wstring& path, bool folder) const {
        return pathLimit && path.size() + (folder ? 12 : 0) > pathLimit;
    }
};

// The names of the staging folders ("~...") in a folder.
std::string StagingFoldersIn(const std::wstring& folder) {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::wstring name = e.path().filename().wstring();
        if (!name.empty() && name[0] == L'~') names += Narrow(name) + " ";
    }
    return names;
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && _wcsicmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

using Snapshots = std::vector<std::map<std::wstring, std::string>>;

// Where a game has a part on another volume: a subfolder of it is a link there, or the whole game
// folder is.
enum class Linked { Subfolder, GameFolder };

class StagedInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshScratch();
        CreateDirectoryW(game.c_str(), nullptr);
        CreateDirectoryW((game + L"bin").c_str(), nullptr);
        WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0\r\nver_code=100\r\n");
        WriteAll(game + L"bin\\game.exe", "old exe");
        WriteAll(game + L"data.pak", Content("old data", 70000));
        WriteAll(game + L"saves.dat", "the player's own file");
        UseArchive({{"bin/game.exe", Content("new exe", 90000)},
                    {"data.pak", Content("new data", 120000)},
                    {"maps/new/level.map", "a new level"}});
    }

    // The archive to install holds these entries; the game as it stands is the state to keep.
    void UseArchive(const std::map<std::string, std::string>& entries) {
        archive = work + L"game_increate_101";
        WriteAll(archive, MakeZip(work, entries));
        before = Look();
    }

    // An empty scratch tree with the work folder, no game folder yet, and no link left from before.
    void FreshScratch() {
        link.reset();
        linked.clear();
        dir = Widen(qvtest::MakeScratchDir());
        game = dir + L"game\\";
        work = dir + L"1.1_101\\";
        CreateDirectoryW(work.c_str(), nullptr);
    }

    // The game of SetUp with a part on another volume: its folder data\linked (with the player's
    // saves in it) is a link to a folder there, or the whole game folder is.
    void LayOutLinked(Linked where) {
        FreshScratch();
        // One folder on the other volume for the whole test (under Wine each one made and removed
        // costs a host process), with a new folder in it for each layout.
        if (!other) other = std::make_unique<qvtest::OtherVolumeFolder>();
        ASSERT_FALSE(other->Path().empty()) << "no folder on another file system";
        const std::wstring there = other->Path() + L"game" + std::to_wstring(++layouts);
        linkedThere = there + L"\\";
        CreateDirectoryW(there.c_str(), nullptr);
        if (where == Linked::GameFolder) {
            link = std::make_unique<qvtest::FolderLink>(WithoutSlash(game), there);
            CreateDirectoryW((game + L"data").c_str(), nullptr);
            CreateDirectoryW((game + L"data\\linked").c_str(), nullptr);
        } else {
            CreateDirectoryW(game.c_str(), nullptr);
            CreateDirectoryW((game + L"data").c_str(), nullptr);
            link = std::make_unique<qvtest::FolderLink>(game + L"data\\linked", there);
        }
        ASSERT_TRUE(link->Made());
        linked = game + L"data\\linked\\";
        CreateDirectoryW((game + L"bin").c_str(), nullptr);
        CreateDirectoryW((linked + L"saves").c_str(), nullptr);
        WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0\r\nver_code=100\r\n");
        WriteAll(game + L"bin\\game.exe", "old exe");
        WriteAll(linked + L"old.pak", Content("old pak", 60000));
        WriteAll(linked + L"saves\\slot1.sav", "the player's save");
        // Really another volume: a rename from beside the game into the linked folder fails.
        WriteAll(work + L"probe", "p");
        EXPECT_FALSE(MoveFileExW((work + L"probe").c_str(), (linked + L"probe").c_str(), 0));
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE), GetLastError());
        DeleteFileW((work + L"probe").c_str());
        UseArchive({{"bin/game.exe", Content("new exe", 90000)},
                    {"data/local.dat", "beside the link"},
                    {"data/linked/old.pak", Content("new pak", 80000)},
                    {"data/linked/maps/level.map", "a new level"}});
    }

    static std::wstring WithoutSlash(const std::wstring& folder) { return folder.substr(0, folder.size() - 1); }

    StagedInstallPlan Plan(bool replaceAll = false) {
        StagedInstallPlan plan;
        plan.archive = archive;
        plan.unpack = [](const std::wstring& a, const std::wstring& f, UnpackRecord& record) {
            return UnzipPackageWithFallback(a, f, nullptr, nullptr, &record);
        };
        plan.target = game;
        plan.work = work;
        plan.replaceAll = replaceAll;
        plan.writeVersion = true;
        plan.version = L"1.1";
        plan.verCode = L"101";
        return plan;
    }

    // The game folder, and the linked folder (through its link) when there is one.
    Snapshots Look() const {
        Snapshots looks = {Snapshot(game)};
        if (!linked.empty()) looks.push_back(Snapshot(linked));
        return looks;
    }

    // Nothing of the staging is left: no journal, no staging folder beside the game or in it.
    void ExpectNoStaging() {
        EXPECT_FALSE(Exists(work + L"staged"));
        EXPECT_FALSE(Exists(work + L"replaced"));
        EXPECT_FALSE(Exists(MovesJournalPath(work)));
        EXPECT_EQ("", StagingFoldersIn(dir));
        EXPECT_EQ("", StagingFoldersIn(game));
        if (!linked.empty()) {
            EXPECT_EQ("", StagingFoldersIn(linked));
        }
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

    void ExpectLinkedInstalled(bool replaceAll) {
        EXPECT_TRUE(ReadAll(game + L"bin\\game.exe") == Content("new exe", 90000));
        EXPECT_EQ("beside the link", ReadAll(game + L"data\\local.dat"));
        EXPECT_TRUE(ReadAll(linked + L"old.pak") == Content("new pak", 80000));
        EXPECT_EQ("a new level", ReadAll(linked + L"maps\\level.map"));
        EXPECT_EQ(L"101", IniValue(game + L"ver.ini", L"General", L"ver_code"));
        EXPECT_EQ(!replaceAll, Exists(linked + L"saves\\slot1.sav"));
        ExpectNoStaging();
    }

    // Ends the install at each of its moves and transfers in turn, as a killed process would: the
    // next start puts everything back as it was, and the install then completes.
    void ExpectEveryEndRecovered(const std::function<void()>& layOut, bool replaceAll,
                                 const std::function<void()>& expectInstalled) {
        layOut();
        FaultyFiles count;
        ASSERT_EQ(0, StagedInstall(Plan(replaceAll), count));
        const int steps = count.moves + count.transfers;
        ASSERT_GE(steps, 2);
        for (int at = 1; at <= steps; ++at) {
            SCOPED_TRACE("ended at step " + std::to_string(at) + " of " + std::to_string(steps));
            layOut();
            FaultyFiles killed;
            killed.killAt = at;
            EXPECT_THROW(StagedInstall(Plan(replaceAll), killed), std::runtime_error);
            ASSERT_TRUE(Exists(MovesJournalPath(work)));
            FaultyFiles next;
            EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
            EXPECT_TRUE(Look() == before) << "not undone";
            ExpectNoStaging();
            ASSERT_EQ(0, StagedInstall(Plan(replaceAll), next));
            expectInstalled();
        }
    }

    // Plan's increment over the layout with whole folders, killed just before the move whose
    // source ends in tail.
    void KilledWithWholeFoldersBeforeTheMoveOf(const wchar_t* tail);

    // The increment of Plan ends at ver.ini's move in, the last of its moves: killed there, then
    // undone by the next start, or refused there for good (-203, undone at once).
    void EndAtTheVersionFilesMoveIn(FaultyFiles& files, bool killed) {
        if (!killed) {
            files.refuseFrom = L"~\\ver.ini";
            files.refusals = -1;
            EXPECT_EQ(StagedInstallCode::kMoveFailed, StagedInstall(Plan(), files));
            return;
        }
        const auto writer = files.beforeMove;
        files.beforeMove = [&, writer](const std::wstring& from, const std::wstring& to) {
            if (writer) writer(from, to);
            if (_wcsnicmp(from.c_str(), game.c_str(), game.size()) != 0 && EndsWithNoCase(from, L"\\ver.ini"))
                throw std::runtime_error("killed");
        };
        EXPECT_THROW(StagedInstall(Plan(), files), std::runtime_error);
        FaultyFiles next;
        EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
    }

    std::wstring dir, game, work, archive, linked;
    std::wstring linkedThere;  // the folder on the other volume that the link leads to
    int layouts = 0;
    Snapshots before;
    std::unique_ptr<qvtest::OtherVolumeFolder> other;
    std::unique_ptr<qvtest::FolderLink> link;  // goes before the folder it leads to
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

// The moves and the clean-up after them report as they go: each move sees the report of the one
// before, the count never goes back and reaches the total at the end, after the clean-up.
TEST_F(StagedInstallTest, MovesAndCleanUpReportTheirProgress) {
    for (bool replaceAll : {false, true}) {
        SCOPED_TRACE(replaceAll ? "whole folder" : "files");
        SetUp();
        std::vector<std::pair<uint64_t, uint64_t>> reports;
        struct CountingFiles : FaultyFiles {
            const std::vector<std::pair<uint64_t, uint64_t>>* reports = nullptr;
            std::vector<size_t> reportsAtMove;
            bool Move(const std::wstring& from, const std::wstring& to) override {
                reportsAtMove.push_back(reports->size());
                return FaultyFiles::Move(from, to);
            }
        } files;
        files.reports = &reports;
        StagedInstallPlan plan = Plan(replaceAll);
        size_t reportsWithStaging = 0;
        plan.progress = [&](uint64_t done, uint64_t total) {
            reports.emplace_back(done, total);
            if (Exists(MovesJournalPath(work))) reportsWithStaging = reports.size();
        };
        ASSERT_EQ(0, StagedInstall(plan, files));
        ExpectInstalled(replaceAll);
        ASSERT_GE(reports.size(), files.reportsAtMove.size());
        EXPECT_EQ(reports.back().first, reports.back().second);
        EXPECT_GT(reports.back().second, 0u);
        // The last report comes once the staging is gone, none before it reaches the total; the
        // clean-up counted up to one short of it (three files replaced, or four of the old game).
        EXPECT_EQ(reports.size() - 1, reportsWithStaging);
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.back().second - 1, reports[reports.size() - 2].first);
        for (size_t i = 1; i < reports.size(); ++i) {
            EXPECT_LE(reports[i - 1].first, reports[i].first) << "report " << i;
            EXPECT_EQ(reports[0].second, reports[i].second) << "report " << i;
            if (i + 1 < reports.size()) {
                EXPECT_LT(reports[i].first, reports[i].second) << "report " << i;
            }
        }
        for (size_t i = 1; i < files.reportsAtMove.size(); ++i)
            EXPECT_GT(files.reportsAtMove[i], files.reportsAtMove[i - 1]) << "move " << i + 1;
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
    // Moves of an increment: the bin folder, replaced whole, goes aside and comes in (2), the new
    // maps folder comes in (1), data.pak goes aside and comes in (2), then ver.ini does (2).
    const Case cases[] = {
        {"no room on the drive", false, with([](FaultyFiles& f) { f.free = 1 << 20; }), StagedInstallCode::kNoRoom},
        {"a write that fails after 1000 bytes", false, with([](FaultyFiles& f) { f.cutAfter = 1000; }), -1},
        {"a file that cannot be opened for writing", false, with([](FaultyFiles& f) { f.openFails = true; }), -11},
        {"an unpack that says it succeeded, a file short", false, with([](FaultyFiles& f) { f.dropOne = true; }),
         StagedInstallCode::kIncomplete},
        {"whole folder: an unpack that says it succeeded, a file short", true,
         with([](FaultyFiles& f) { f.dropOne = true; }), StagedInstallCode::kIncomplete},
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
        EXPECT_TRUE(Look() == before) << "the game folder changed";
        ExpectNoStaging();
    }
}

// The room an unpack needs on its drive: every file takes whole clusters and every folder (named in
// the archive or implied by a name) at least one; a name given twice is one file.
TEST(StagingRoom, EachFileTakesWholeClustersAndEachFolderOne) {
    const uint64_t margin = 4u << 20;
    auto smallFiles = [](int count, int folders) {
        std::vector<ZipEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back({L"res/g" + std::to_wstring(i % folders) + L"/f" + std::to_wstring(i) + L".lua",
                               1536u + static_cast<uint64_t>(i % 2048)});
        return entries;
    };
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        uint64_t cluster;
        uint64_t need;
    };
    const Case cases[] = {
        {"5,000 files of 1.5-3.5 KiB in 100 folders, 4 KiB clusters", smallFiles(5000, 100), 4096,
         margin + (1 + 100) * 4096ull + 5000 * 4096ull},
        {"the same on 64 KiB clusters", smallFiles(5000, 100), 65536, margin + 101 * 65536ull + 5000 * 65536ull},
        {"the same on 512-byte sectors", smallFiles(5000, 100), 512,
         [] {
             uint64_t need = margin + 101 * 512ull;
             for (int i = 0; i < 5000; ++i) need += (1536u + static_cast<uint64_t>(i % 2048) + 511) / 512 * 512;
             return need;
         }()},
        {"an unknown cluster is taken for 4 KiB", {{L"a.dat", 1}}, 0, margin + 4096},
        {"folders named and implied, each once",
         {{L"maps/", 0, ZipNameCoding::Ascii, true}, {L"maps\\new/", 0}, {L"Maps/New/level.map", 5000}, {L"ui/icons/a.png", 1}},
         4096, margin + 4 * 4096ull + 8192 + 4096},
        {"an empty file takes no cluster, a name given twice counts once",
         {{L"empty.txt", 0}, {L"data.pak", 10000}, {L"DATA.PAK", 100}}, 4096, margin + 4096},
        {"a large file rounds up once", {{L"big.pak", (1ull << 32) + 1}}, 4096, margin + (1ull << 32) + 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.need, StagingRoomFor(c.entries, c.cluster));
    }
}

// A drive without room for many small files: their sizes fit, their clusters do not. The install
// says so before a byte is unpacked, with the drive and the bytes.
TEST_F(StagedInstallTest, ManySmallFilesNeedTheirClusters) {
    std::map<std::string, std::string> entries;
    uint64_t sizes = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::string data(1536 + (i * 7) % 2048, static_cast<char>('a' + i % 26));
        sizes += data.size();
        entries["res/g" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".lua"] = data;
    }
    UseArchive(entries);
    FaultyFiles files;
    files.free = 20u << 20;
    files.cluster = 4096;
    ASSERT_LT(sizes + (4u << 20), files.free) << "the sizes alone fit the drive";
    StagingRoom room;
    EXPECT_EQ(StagedInstallCode::kNoRoom, StagedInstall(Plan(), files, &room));
    EXPECT_EQ(0, files.unpacks);
    EXPECT_EQ(work, room.folder);
    EXPECT_GT(room.needed, files.free);
    EXPECT_TRUE(Look() == before);
    ExpectNoStaging();
}

// A drive that fills up during the unpack all the same (another program wrote to it meanwhile, or
// the file system takes more than the estimate): no room, with the drive and the bytes it took
// until then and the estimate of the rest; the game folder as it was.
TEST_F(StagedInstallTest, DriveFullDuringTheUnpackIsNoRoom) {
    FaultyFiles files;
    files.free = 100u << 20;
    files.cluster = 4096;
    files.diskFullAfter = 30000;
    StagingRoom room;
    EXPECT_EQ(StagedInstallCode::kNoRoom, StagedInstall(Plan(), files, &room));
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ListZipEntries(archive, entries));
    EXPECT_EQ(30000u + StagingRoomFor(entries, 4096), room.needed);
    EXPECT_EQ(work, room.folder);
    EXPECT_TRUE(Look() == before);
    ExpectNoStaging();
    EXPECT_TRUE(Exists(archive));
}

// Every staged file is on the disk before the first move (ver.ini, written anew, included), and the
// journal is once its last line is written: a power cut after the record of the update is cleared
// never leaves new files of zeros under a new ver.ini.
TEST_F(StagedInstallTest, StagedFilesAndTheJournalAreFlushed) {
    for (bool replaceAll : {false, true}) {
        SCOPED_TRACE(replaceAll ? "whole folder" : "files");
        SetUp();
        FaultyFiles files;
        ASSERT_EQ(0, StagedInstall(Plan(replaceAll), files));
        ExpectInstalled(replaceAll);
        size_t firstMove = files.steps.size();
        for (size_t i = 0; i < files.steps.size() && firstMove == files.steps.size(); ++i)
            if (files.steps[i][0] == L'M') firstMove = i;
        auto flushedAt = [&](const std::wstring& tail) {
            for (size_t i = 0; i < files.steps.size(); ++i) {
                const std::wstring& s = files.steps[i];
                if (s[0] == L'F' && s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0)
                    return i;
            }
            return files.steps.size();
        };
        for (const wchar_t* rel : {L"\\bin\\game.exe", L"\\data.pak", L"\\maps\\new\\level.map", L"\\ver.ini"})
            EXPECT_LT(flushedAt(rel), firstMove) << Narrow(rel);
        const size_t journal = flushedAt(MovesJournalPath(work));
        EXPECT_LT(firstMove, journal);
        EXPECT_NE(files.steps.size(), journal) << "the journal was not flushed";
    }
}

// A ver.ini that cannot be written fails the install before anything moves.
TEST_F(StagedInstallTest, VersionFileThatCannotBeWrittenFailsTheInstall) {
    DeleteFileW((game + L"ver.ini").c_str());
    CreateDirectoryW((game + L"ver.ini").c_str(), nullptr);
    before = Look();
    FaultyFiles files;
    EXPECT_EQ(StagedInstallCode::kVersionNotWritten, StagedInstall(Plan(), files));
    EXPECT_TRUE(Look() == before);
    EXPECT_EQ(0, files.moves);
}

// A process that ends at any move leaves a journal; the next start takes every move back, and the
// install then succeeds.
TEST_F(StagedInstallTest, MovesCutShortAreUndoneByTheNextStart) {
    for (bool replaceAll : {false, true}) {
        SCOPED_TRACE(replaceAll ? "whole folder" : "files");
        ExpectEveryEndRecovered([this] { SetUp(); }, replaceAll, [&] { ExpectInstalled(replaceAll); });
    }
}

// A folder the package brings whole (a new one, or one holding nothing the package does not
// replace) moves in with one rename, its old self aside with another; a folder that also holds a
// file of the player's takes the package's files one by one. A kill at any of these moves is
// undone by the next start (MovesCutShortAreUndoneByTheNextStart, on the layout of SetUp).
TEST_F(StagedInstallTest, FoldersThePackageBringsWholeMoveInWhole) {
    CreateDirectoryW((game + L"data").c_str(), nullptr);
    CreateDirectoryW((game + L"data\\ui").c_str(), nullptr);
    WriteAll(game + L"data\\ui\\skin.xml", "old skin");
    WriteAll(game + L"data\\ui\\notes.txt", "the player's notes");
    UseArchive({{"bin/game.exe", Content("new exe", 90000)},
                {"data.pak", Content("new data", 120000)},
                {"maps/new/level.map", "a new level"},
                {"maps/new/sky.png", "a new sky"},
                {"data/ui/skin.xml", "new skin"},
                {"data/ui/icons/a.png", "a new icon"}});
    FaultyFiles files;
    ASSERT_EQ(0, StagedInstall(Plan(), files));
    ExpectInstalled(false);
    EXPECT_EQ("a new sky", ReadAll(game + L"maps\\new\\sky.png"));
    EXPECT_EQ("new skin", ReadAll(game + L"data\\ui\\skin.xml"));
    EXPECT_EQ("the player's notes", ReadAll(game + L"data\\ui\\notes.txt"));
    EXPECT_EQ("a new icon", ReadAll(game + L"data\\ui\\icons\\a.png"));
    std::vector<std::string> moved;
    for (const std::wstring& step : files.steps) {
        if (step[0] != L'M') continue;
        // From the game folder (aside) or from the staging folder beside it (in).
        const std::wstring from = step.substr(2);
        const size_t staged = from.find(L'\\', from.find(L"\\~") + 1);
        moved.push_back(Narrow(from.compare(0, game.size(), game) == 0 ? from.substr(game.size())
                                                                       : from.substr(staged + 1)));
    }
    // bin: aside and in; maps: in; data\ui\icons: in; data\ui\skin.xml and data.pak each aside
    // and in (in the archive's order); ver.ini aside and in, last.
    ASSERT_EQ(10u, moved.size());
    EXPECT_EQ((std::vector<std::string>{"ver.ini", "ver.ini"}), std::vector<std::string>(moved.end() - 2, moved.end()));
    std::sort(moved.begin(), moved.end() - 2);
    EXPECT_EQ((std::vector<std::string>{"bin", "bin", "data.pak", "data.pak", "data\\ui\\icons", "data\\ui\\skin.xml",
                                        "data\\ui\\skin.xml", "maps", "ver.ini", "ver.ini"}),
              moved);
}

// A journal whose moves all happened is complete: nothing is undone. A journal of the form before
// the staging folders moved beside the game is still read.
TEST_F(StagedInstallTest, CompletedJournalIsKept) {
    FaultyFiles files;
    ASSERT_EQ(0, StagedInstall(Plan(), files));
    const auto installed = Look();
    CreateDirectoryW((work + L"replaced").c_str(), nullptr);
    WriteAll(work + L"replaced\\data.pak", "old");
    WriteAll(MovesJournalPath(work), "R data.pak\nA data.pak\nE\n");
    EXPECT_EQ(InterruptedMoves::Completed, RecoverInterruptedMoves(work, game, files));
    EXPECT_TRUE(Look() == installed);
    ExpectNoStaging();
    EXPECT_EQ(InterruptedMoves::None, RecoverInterruptedMoves(work, game, files));
}

// A journal of the older form, cut among its moves, is undone all the same.
TEST_F(StagedInstallTest, OlderJournalCutShortIsUndone) {
    CreateDirectoryW((work + L"replaced").c_str(), nullptr);
    CreateDirectoryW((work + L"staged").c_str(), nullptr);
    CreateDirectoryW((game + L"maps").c_str(), nullptr);
    ASSERT_TRUE(MoveFileExW((game + L"data.pak").c_str(), (work + L"replaced\\data.pak").c_str(), 0));
    WriteAll(game + L"data.pak", "new data");
    WriteAll(MovesJournalPath(work), "D maps\nR data.pak\nA data.pak\nR bin\\gam");
    FaultyFiles files;
    EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, files));
    EXPECT_TRUE(Look() == before);
    ExpectNoStaging();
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
    EXPECT_TRUE(Look() == before);
    ExpectNoStaging();
    ASSERT_EQ(0, StagedInstall(Plan(), files));
    ExpectInstalled(false);
}

// Players move a large subfolder to another drive with a junction, or the whole game folder: a
// rename cannot cross volumes, so each part is staged on its own volume, with the real file
// operations. A kill at any step is undone by the next start; a full drive there fails cleanly.
// One test per layout: each kill is a fresh layout, and under Wine each layout costs host processes.
struct LinkedLayout {
    const char* name;
    Linked where;
    bool replaceAll;
};

// The layout's name where the test's name shows its parameter.
void PrintTo(const LinkedLayout& layout, std::ostream* os) { *os << layout.name; }

class StagedInstallLinkedTest : public StagedInstallTest, public ::testing::WithParamInterface<LinkedLayout> {};

TEST_P(StagedInstallLinkedTest, FoldersLinkedToAnotherVolumeAreUpdated) {
    const LinkedLayout& c = GetParam();
    LayOutLinked(c.where);
    FaultyFiles files;
    ASSERT_EQ(0, StagedInstall(Plan(c.replaceAll), files));
    ExpectLinkedInstalled(c.replaceAll);

    LayOutLinked(c.where);
    FaultyFiles full;
    full.failTransferAt = 1;
    EXPECT_EQ(StagedInstallCode::kNoRoom, StagedInstall(Plan(c.replaceAll), full));
    EXPECT_TRUE(Look() == before);
    ExpectNoStaging();

    ExpectEveryEndRecovered([&] { LayOutLinked(c.where); }, c.replaceAll, [&] { ExpectLinkedInstalled(c.replaceAll); });
}

INSTANTIATE_TEST_SUITE_P(Layouts, StagedInstallLinkedTest,
                         ::testing::Values(LinkedLayout{"LinkedSubfolderFiles", Linked::Subfolder, false},
                                           LinkedLayout{"LinkedGameFolderFiles", Linked::GameFolder, false},
                                           LinkedLayout{"LinkedGameFolderWholeFolder", Linked::GameFolder, true}),
                         [](const ::testing::TestParamInfo<LinkedLayout>& info) { return std::string(info.param.name); });

// The whole folder over a linked subfolder: the link goes aside with the folder that holds it and
// is removed as a link; the files it led to stay where they are.
TEST_F(StagedInstallTest, WholeFolderOverALinkedSubfolderRemovesOnlyTheLink) {
    LayOutLinked(Linked::Subfolder);
    FaultyFiles files;
    ASSERT_EQ(0, StagedInstall(Plan(true), files));
    EXPECT_EQ(0, files.transfers);
    EXPECT_TRUE(ReadAll(linked + L"old.pak") == Content("new pak", 80000));
    EXPECT_EQ("the player's save", ReadAll(linkedThere + L"saves\\slot1.sav"));
    EXPECT_TRUE(ReadAll(linkedThere + L"old.pak") == Content("old pak", 60000));
    // Wine removes no host link to a folder that holds files: the aside folder that kept it goes
    // through the host, so that no later run finds it beside the game.
    std::vector<std::wstring> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().wstring()[0] == L'~') aside.push_back(e.path().wstring());
    }
    for (const std::wstring& path : aside) {
        ASSERT_TRUE(qvtest::StartOnHost(L"rm", L"-rf", {qvtest::HostPath(path)}));
        for (int i = 0; i < 500 && Exists(path); ++i) Sleep(20);
    }
}

// Paths near the system's limit. An entry whose path in the game fits is installed (its staging
// beneath the temporary folder would not have fitted); one that does not fit is refused before
// anything is unpacked, with a log line that names it.
TEST_F(StagedInstallTest, PathsNearTheSystemLimit) {
    const size_t limit = game.size() + 40;
    const size_t room = limit - game.size();  // for the entry's path below the game folder
    struct Case {
        const char* name;
        std::string entry;
        int code;
    };
    const Case cases[] = {
        {"a file that just fits", "deep/" + std::string(room - 5, 'f'), 0},
        {"a file one character too long", "deep/" + std::string(room - 4, 'l'), StagedInstallCode::kPathTooLong},
        {"a folder without room for a name in it", std::string(room - 11, 'd') + "/x",
         StagedInstallCode::kPathTooLong},
    };
    for (bool replaceAll : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (replaceAll ? ", whole folder" : ", files"));
            SetUp();
            UseArchive({{"bin/game.exe", "new exe"}, {c.entry, "at the limit"}});
            LogFile log(dir + L"update.log");
            FaultyFiles files;
            files.pathLimit = limit;
            EXPECT_EQ(c.code, StagedInstall(Plan(replaceAll), files));
            std::wstring rel = Widen(c.entry);
            std::replace(rel.begin(), rel.end(), L'/', L'\\');
            if (c.code == 0) {
                EXPECT_EQ("at the limit", ReadAll(game + rel));
                EXPECT_EQ("new exe", ReadAll(game + L"bin\\game.exe"));
            } else {
                EXPECT_EQ(0, files.unpacks);
                EXPECT_TRUE(Look() == before);
                EXPECT_TRUE(log.Holds(L"the entry " + Widen(c.entry) + L" cannot be installed"));
            }
            ExpectNoStaging();
        }
    }
}

// A file of the package where the game has a folder, and a folder where it has a file. The player's
// files are never taken for a file of the package; an empty folder, or a file, in the way goes
// aside like a replaced file, and a kill among those moves is undone too.
TEST_F(StagedInstallTest, FilesAndFoldersInEachOthersPlace) {
    struct Case {
        const char* name;
        std::function<void(const std::wstring&)> lay;
        std::map<std::string, std::string> entries;
        int code;
        std::wstring file;  // what the package puts there on success
    };
    const Case cases[] = {
        {"a folder with the player's files where the package has a file",
         [](const std::wstring& game) {
             CreateDirectoryW((game + L"saves").c_str(), nullptr);
             WriteAll(game + L"saves\\slot1.sav", "the player's save");
         },
         {{"saves", "a file now"}},
         StagedInstallCode::kFolderInTheWay,
         L""},
        {"an empty folder where the package has a file",
         [](const std::wstring& game) { CreateDirectoryW((game + L"cache").c_str(), nullptr); },
         {{"cache", "a file now"}},
         0,
         L"cache"},
        {"a file where the package has a folder",
         [](const std::wstring& game) { WriteAll(game + L"cfg", "a file before"); },
         {{"cfg/deep/x.ini", "a file now"}},
         0,
         L"cfg\\deep\\x.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layOut = [&] {
            SetUp();
            c.lay(game);
            std::map<std::string, std::string> entries = c.entries;
            entries["data.pak"] = "new data";
            UseArchive(entries);
        };
        layOut();
        FaultyFiles files;
        {
            LogFile log(dir + L"update.log");
            EXPECT_EQ(c.code, StagedInstall(Plan(), files));
            if (c.code != 0) {
                EXPECT_TRUE(log.Holds(game + L"saves is a folder with files in it"));
            }
        }
        ExpectNoStaging();
        if (c.code != 0) {
            EXPECT_TRUE(Look() == before);
            EXPECT_EQ(0, files.moves);
            continue;
        }
        auto expectInstalled = [&] {
            EXPECT_EQ("a file now", ReadAll(game + c.file));
            EXPECT_TRUE(ReadAll(game + L"data.pak") == "new data");
            ExpectNoStaging();
        };
        expectInstalled();
        ExpectEveryEndRecovered(layOut, false, expectInstalled);
    }
}

// The game of SetUp with a folder the package brings whole over an old one (data\ui holds only
// files and folders the package replaces), beside the bin folder it replaces too.
void LayOutWholeFolders(const std::wstring& game) {
    CreateDirectoryW((game + L"data").c_str(), nullptr);
    CreateDirectoryW((game + L"data\\ui").c_str(), nullptr);
    CreateDirectoryW((game + L"data\\ui\\fonts").c_str(), nullptr);
    WriteAll(game + L"data\\ui\\skin.xml", "old skin");
    WriteAll(game + L"data\\ui\\fonts\\a.ttf", "old font");
}

const std::map<std::string, std::string>& WholeFolderEntries() {
    static const std::map<std::string, std::string> entries = {{"bin/game.exe", Content("new exe", 90000)},
                                                               {"data.pak", Content("new data", 120000)},
                                                               {"maps/new/level.map", "a new level"},
                                                               {"data/ui/skin.xml", "new skin"},
                                                               {"data/ui/fonts/a.ttf", "new font"}};
    return entries;
}

void StagedInstallTest::KilledWithWholeFoldersBeforeTheMoveOf(const wchar_t* tail) {
    LayOutWholeFolders(game);
    UseArchive(WholeFolderEntries());
    FaultyFiles files;
    files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
        if (EndsWithNoCase(from, tail)) throw std::runtime_error("killed");
    };
    EXPECT_THROW(StagedInstall(Plan(), files), std::runtime_error);
}

// Files written into a folder that moves in whole, after the install listed it and before its old
// self went aside (a screenshot, a log, a save a cloud client restores): they stay, in the new
// folder. Before, the clean-up deleted them with the old folder and the install reported success.
TEST_F(StagedInstallTest, FilesWrittenIntoAFolderAfterItsListingAreKept) {
    LayOutWholeFolders(game);
    UseArchive(WholeFolderEntries());
    FaultyFiles files;
    // data holds nothing the package does not replace: it moves whole, its old self aside first.
    files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
        if (_wcsicmp(from.c_str(), (game + L"data").c_str()) != 0) return;
        WriteAll(game + L"data\\ui\\shot.png", "a screenshot");
        WriteAll(game + L"data\\ui\\fonts\\mine.ttf", "the player's font");
        CreateDirectoryW((game + L"data\\ui\\mods").c_str(), nullptr);
        WriteAll(game + L"data\\ui\\mods\\x.cfg", "a mod tool's file");
    };
    ASSERT_EQ(0, StagedInstall(Plan(), files));
    ExpectInstalled(false);
    EXPECT_EQ("new skin", ReadAll(game + L"data\\ui\\skin.xml"));
    EXPECT_EQ("new font", ReadAll(game + L"data\\ui\\fonts\\a.ttf"));
    EXPECT_EQ("a screenshot", ReadAll(game + L"data\\ui\\shot.png"));
    EXPECT_EQ("the player's font", ReadAll(game + L"data\\ui\\fonts\\mine.ttf"));
    EXPECT_EQ("a mod tool's file", ReadAll(game + L"data\\ui\\mods\\x.cfg"));
}

// A folder is taken whole only when its listing completed: one whose listing ended early (a network
// share) takes the package's files one by one; and when the old folder, once aside, cannot be
// listed whole again, the swap is taken back and its files come in one by one. Either way the
// player's file in it stays.
TEST_F(StagedInstallTest, FolderWhoseListingEndsEarlyIsNotTakenWhole) {
    struct Case {
        const char* name;
        bool asideFails;  // the listing again of the old folder aside fails, not the first one
    };
    for (const Case& c : {Case{"the first listing", false}, Case{"the listing again aside", true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        LayOutWholeFolders(game);
        UseArchive(WholeFolderEntries());
        FaultyFiles files;
        const std::wstring ui = game + L"data\\ui";
        int asideFailures = 1;
        files.listFails = [&](const std::wstring& folder) {
            if (!c.asideFails) return _wcsnicmp(folder.c_str(), ui.c_str(), ui.size()) == 0;
            // The folder things go aside to is "~0" (the unpack's is "~").
            return folder.find(L"\\~0\\data\\ui") != std::wstring::npos && asideFailures-- > 0;
        };
        // Written between the listing and the move of the folder (data, whole) or of its first file.
        bool written = false;
        files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
            if (!written && (_wcsicmp(from.c_str(), (game + L"data").c_str()) == 0 ||
                             _wcsicmp(from.c_str(), (ui + L"\\skin.xml").c_str()) == 0)) {
                WriteAll(ui + L"\\shot.png", "a screenshot");
                written = true;
            }
        };
        ASSERT_EQ(0, StagedInstall(Plan(), files));
        ExpectInstalled(false);
        EXPECT_EQ("new skin", ReadAll(ui + L"\\skin.xml"));
        EXPECT_EQ("new font", ReadAll(ui + L"\\fonts\\a.ttf"));
        EXPECT_EQ("a screenshot", ReadAll(ui + L"\\shot.png"));
        // The package's files of the folder came in one by one.
        const std::wstring font = L"\\data\\ui\\fonts\\a.ttf";
        EXPECT_NE(files.steps.end(), std::find_if(files.steps.begin(), files.steps.end(), [&](const std::wstring& step) {
                      return step[0] == L'M' && step.size() > font.size() &&
                             step.compare(step.size() - font.size(), font.size(), font) == 0;
                  }));
    }
}

// The launcher ends at any move, the game (started by its own shortcut) or a mod tool then writes a
// file into every folder of the game; the next start's undo takes back only what the install put
// there: every such file stays where it was written, the rest is as before. Also for the full
// package's top-level swap.
TEST_F(StagedInstallTest, UndoAfterAKillKeepsWhatWasWrittenSince) {
    for (bool replaceAll : {false, true}) {
        SetUp();
        LayOutWholeFolders(game);
        UseArchive(WholeFolderEntries());
        FaultyFiles count;
        ASSERT_EQ(0, StagedInstall(Plan(replaceAll), count));
        for (int at = 1; at <= count.moves; ++at) {
            SCOPED_TRACE(std::string(replaceAll ? "whole folder" : "files") + ", ended at move " + std::to_string(at));
            SetUp();
            LayOutWholeFolders(game);
            UseArchive(WholeFolderEntries());
            FaultyFiles killed;
            killed.killAt = at;
            EXPECT_THROW(StagedInstall(Plan(replaceAll), killed), std::runtime_error);
            auto expected = before[0];
            std::vector<std::wstring> folders = {L""};
            for (const auto& e : std::filesystem::recursive_directory_iterator(game))
                if (e.is_directory()) folders.push_back(e.path().wstring().substr(game.size()) + L"\\");
            for (const std::wstring& folder : folders) {
                const std::wstring rel = folder + L"mine.txt";
                WriteAll(game + rel, "written after the kill into " + Narrow(folder));
                for (size_t slash = folder.find(L'\\'); slash != std::wstring::npos; slash = folder.find(L'\\', slash + 1)) {
                    std::wstring dirRel = folder.substr(0, slash);
                    ToLowerW(dirRel);
                    expected[dirRel] = "<dir>";
                }
                std::wstring fileRel = rel;
                ToLowerW(fileRel);
                expected[fileRel] = "written after the kill into " + Narrow(folder);
            }
            FaultyFiles next;
            EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
            const auto after = Snapshot(game);
            EXPECT_TRUE(after == expected) << "not undone to the game as it was with the files written since";
            for (const auto& e : expected)
                if (after.count(e.first) == 0) ADD_FAILURE() << "lost " << Narrow(e.first);
            ExpectNoStaging();
        }
    }
}

// A rename refused for the moment (an antivirus scanning a fresh file) is tried again; one still
// refused after about a second and a half fails the install, which is undone. A folder whose whole
// rename stays refused, the old one going aside or the new one coming in, has its files moved one
// by one.
TEST_F(StagedInstallTest, RefusedRenamesAreTriedAgainAndFoldersMovedFileByFile) {
    struct Case {
        const char* name;
        std::wstring refuseFrom;  // the end of the source path of the moves refused
        int refusals;
        int code;
        int pauses;
    };
    // data holds only what the package replaces (it moves whole) unless the player's screenshot is
    // in data\ui; maps is new. The unpack folder is "~", the folder things go aside to "~0".
    const Case cases[] = {
        {"a file refused twice", L"\\data.pak", 2, 0, 2},
        {"a file refused for good", L"\\data.pak", -1, StagedInstallCode::kMoveFailed, 5},
        {"an old folder that cannot go aside", L"game\\data", -1, 0, 5},
        {"a folder replacing one that cannot come in", L"~\\data", -1, 0, 5},
        {"a new folder that cannot come in", L"~\\maps", -1, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        LayOutWholeFolders(game);
        if (c.refuseFrom.find(L"data.pak") != std::wstring::npos)
            WriteAll(game + L"data\\ui\\shot.png", "the player's screenshot");
        UseArchive(WholeFolderEntries());
        FaultyFiles files;
        files.refuseFrom = c.refuseFrom;
        files.refusals = c.refusals;
        EXPECT_EQ(c.code, StagedInstall(Plan(), files));
        EXPECT_EQ(c.pauses, files.pauses);
        if (c.code == 0) {
            ExpectInstalled(false);
            EXPECT_EQ("new skin", ReadAll(game + L"data\\ui\\skin.xml"));
            EXPECT_EQ("new font", ReadAll(game + L"data\\ui\\fonts\\a.ttf"));
        } else {
            EXPECT_TRUE(Look() == before);
            ExpectNoStaging();
        }
    }
}

// For real: a staged file that another program (an antivirus) holds open, without letting it be
// renamed, for a moment when it is to come in: the install waits for it and succeeds.
TEST_F(StagedInstallTest, FileHeldOpenForAMomentIsMovedOnceFree) {
    struct WaitingFiles : FaultyFiles {
        int waited = 0;
        void Pause(unsigned ms) override {
            ++waited;
            InstallFiles::Pause(ms);
        }
    } files;
    HANDLE held = INVALID_HANDLE_VALUE;
    std::thread release;
    files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
        if (held != INVALID_HANDLE_VALUE || release.joinable() || from.compare(0, game.size(), game) == 0) return;
        if (from.size() < 9 || from.compare(from.size() - 9, 9, L"\\data.pak") != 0) return;
        held = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        release = std::thread([&] {
            Sleep(300);
            CloseHandle(held);
        });
    };
    const int code = StagedInstall(Plan(), files);
    if (release.joinable()) release.join();
    ASSERT_EQ(0, code);
    ExpectInstalled(false);
    if (files.waited == 0) std::printf("this Wine renames a file held open; the wait is not shown\n");
}

// A read-only ver.ini (a game copied from a disc) is replaced by the new one like any file: it
// once failed every update on Windows, its copy keeping the flag that refused the new keys. (Wine
// lets its root user write a read-only file: there the flag on the new ver.ini shows the fault.)
TEST_F(StagedInstallTest, ReadOnlyVersionFileIsReplaced) {
    ASSERT_TRUE(SetFileAttributesW((game + L"ver.ini").c_str(), FILE_ATTRIBUTE_READONLY));
    before = Look();
    FaultyFiles files;
    ASSERT_EQ(0, StagedInstall(Plan(), files));
    ExpectInstalled(false);
    const DWORD attributes = GetFileAttributesW((game + L"ver.ini").c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_EQ(0u, attributes & FILE_ATTRIBUTE_READONLY) << "the new keys went into a read-only file";
}

// A game folder right below a drive root stages beside itself, at the root: an entry whose path
// fits the game folder is installed (the update's folder, where the staging once went, is longer).
TEST_F(StagedInstallTest, GameFolderRightBelowADriveRootStagesAtTheRoot) {
    ASSERT_EQ(dir.size() - 1, dir.find(L'\\', 3));
    game = dir;  // d:\<test>\ is itself right below the drive root
    work = dir.substr(0, dir.size() - 1) + L"_1.1_101\\";
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    CreateDirectoryW(work.c_str(), nullptr);
    WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0\r\nver_code=100\r\n");
    const size_t limit = game.size() + 40;
    const std::string entry = "deep/" + std::string(limit - game.size() - 5, 'f');
    UseArchive({{"bin/game.exe", "new exe"}, {entry, "at the limit"}});
    FaultyFiles files;
    files.pathLimit = limit;
    EXPECT_EQ(0, StagedInstall(Plan(), files));
    EXPECT_EQ("at the limit", ReadAll(game + L"deep\\" + Widen(std::string(limit - game.size() - 5, 'f'))));
    EXPECT_EQ(L"101", IniValue(game + L"ver.ini", L"General", L"ver_code"));
    // The staging folders it used at the root are gone.
    for (const std::wstring& step : files.steps) {
        if (step.compare(0, 2, L"M ") != 0 || step.compare(2, game.size(), game) == 0) continue;
        const std::wstring from = step.substr(2);
        const std::wstring staging = from.substr(0, from.find(L'\\', 3));
        EXPECT_EQ(0u, staging.find(L"d:\\~")) << Narrow(staging);
        EXPECT_FALSE(Exists(staging)) << Narrow(staging);
    }
    EXPECT_FALSE(Exists(MovesJournalPath(work)));
    std::filesystem::remove_all(work, ignored);
}

// Two copies of a file the package does not bring, one gone aside with its old folder and one the
// game wrote again into the new folder before the first came back (at once, or across a kill and
// the undo): the newer keeps the name, the other stays beside it. Before, the clash failed the
// install and every later start for good.
// Where "name (2).ext" would pass the system's limit, the copy gives up the end of its name for the
// number: before, its move failed, and with it every later recovery.
TEST_F(StagedInstallTest, TwoCopiesOfAFileOnBothSidesOfASwapAreBothKept) {
    struct Case {
        const char* name;
        bool killed;
        bool nearTheLimit;  // the copy's usual name would pass the limit by two
    };
    for (const Case& c : {Case{"no kill", false, false}, Case{"killed before the first copy came back", true, false},
                          Case{"killed, the name near the limit", true, true}}) {
        SCOPED_TRACE(c.name);
        const bool killed = c.killed;
        SetUp();
        LayOutWholeFolders(game);
        UseArchive(WholeFolderEntries());
        const std::wstring shot = game + L"data\\ui\\shot.png";
        const std::wstring besideRel = c.nearTheLimit ? L"data\\ui\\sh (2).png" : L"data\\ui\\shot (2).png";
        FaultyFiles files;
        files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
            // Written after the listing: it goes aside with the old folder.
            if (_wcsicmp(from.c_str(), (game + L"data").c_str()) == 0) WriteAll(shot, "first copy");
            if (EndsWithNoCase(from, L"\\data\\ui\\shot.png") && !Exists(shot)) {
                WriteAll(shot, "second copy");
                if (killed) throw std::runtime_error("killed");
            }
        };
        if (!killed) {
            ASSERT_EQ(0, StagedInstall(Plan(), files));
        } else {
            EXPECT_THROW(StagedInstall(Plan(), files), std::runtime_error);
            FaultyFiles next;
            if (c.nearTheLimit) next.pathLimit = shot.size() + 2;
            ASSERT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
            EXPECT_EQ("old skin", ReadAll(game + L"data\\ui\\skin.xml"));
            EXPECT_EQ("second copy", ReadAll(shot));
            EXPECT_EQ("first copy", ReadAll(game + besideRel));
            ExpectNoStaging();
            FaultyFiles install;
            ASSERT_EQ(0, StagedInstall(Plan(), install));
        }
        ExpectInstalled(false);
        EXPECT_EQ("new skin", ReadAll(game + L"data\\ui\\skin.xml"));
        EXPECT_EQ("second copy", ReadAll(shot));
        EXPECT_EQ("first copy", ReadAll(game + besideRel));
    }
}

// The game makes a folder again (its log folder, with parents) while the old one is aside: after a
// kill there the undo merges the old folder into it; with the new folder's move-in refused, the old
// one is merged back and the package's files come in one by one. Before, the old folder was deleted
// with the staging.
// Where the folder made again holds a file the package brings (the game wrote its skin anew), of the
// two copies at that name the old one goes as a replaced file goes, whether the package's then
// comes in or the undo puts the old game back. Before, the old copy stayed for good as
// "skin (2).xml", and a full package failed (-203: the game's copy could not go aside where the old
// one lay).
TEST_F(StagedInstallTest, FolderMadeAgainAtItsOldPlaceIsMergedBack) {
    enum class End { Killed, Refused, FullPackage };
    struct Case {
        const char* name;
        const wchar_t* rel;  // what the game writes again
        End end;
    };
    const wchar_t* log = L"data\\ui\\logs\\game.log";
    const wchar_t* skin = L"data\\ui\\skin.xml";
    for (const Case& c : {Case{"a log, killed before the new folder came in", log, End::Killed},
                          Case{"a log, the new folder's move-in refused", log, End::Refused},
                          Case{"the skin, killed before the new folder came in", skin, End::Killed},
                          Case{"the skin, the new folder's move-in refused", skin, End::Refused},
                          Case{"the skin, a full package", skin, End::FullPackage}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        LayOutWholeFolders(game);
        UseArchive(WholeFolderEntries());
        const std::wstring written = game + c.rel;
        const std::wstring parent = written.substr(0, written.find_last_of(L'\\'));
        const bool brought = c.rel == skin;
        FaultyFiles files;
        files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
            if (!EndsWithNoCase(from, L"~\\data") || Exists(written)) return;
            if (c.end == End::Killed) throw std::runtime_error("killed");
            ASSERT_TRUE(CreateDirectoryTree(parent));
            WriteAll(written, "made again");
        };
        if (c.end == End::Killed) {
            EXPECT_THROW(StagedInstall(Plan(), files), std::runtime_error);
            ASSERT_TRUE(CreateDirectoryTree(parent));
            WriteAll(written, "made again");
            FaultyFiles next;
            ASSERT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
            auto expected = before[0];
            if (!brought) expected[L"data\\ui\\logs"] = "<dir>";
            expected[c.rel] = "made again";
            EXPECT_TRUE(Snapshot(game) == expected) << "not the old game with the file written again";
            ExpectNoStaging();
            continue;
        }
        if (c.end == End::Refused) {
            files.refuseFrom = L"~\\data";
            files.refusals = -1;
        }
        ASSERT_EQ(0, StagedInstall(Plan(c.end == End::FullPackage), files));
        ExpectInstalled(c.end == End::FullPackage);
        EXPECT_EQ("new skin", ReadAll(game + L"data\\ui\\skin.xml"));
        EXPECT_EQ("new font", ReadAll(game + L"data\\ui\\fonts\\a.ttf"));
        if (!brought) {
            EXPECT_EQ("made again", ReadAll(written));
        }
        EXPECT_FALSE(Exists(game + L"data\\ui\\skin (2).xml"));
    }
}

// Each move is named by the journal on the disk before it is taken (the lines of files moved one by
// one in batches, flushed before the batch's first move): a power cut among the moves leaves no
// rename the journal does not name.
TEST_F(StagedInstallTest, EveryMoveIsInTheJournalOnTheDiskBeforeItIsTaken) {
    for (bool replaceAll : {false, true}) {
        SCOPED_TRACE(replaceAll ? "whole folder" : "files");
        SetUp();
        LayOutWholeFolders(game);
        std::map<std::string, std::string> entries = WholeFolderEntries();
        // More files replaced one by one than a batch holds.
        CreateDirectoryW((game + L"cfg").c_str(), nullptr);
        WriteAll(game + L"cfg\\mine.txt", "the player's");
        for (int i = 0; i < 300; ++i) {
            WriteAll(game + L"cfg\\" + std::to_wstring(i) + L".ini", "old");
            entries["cfg/" + std::to_string(i) + ".ini"] = "new";
        }
        UseArchive(entries);
        FaultyFiles files;
        const std::wstring onDisk = dir + L"journal-on-disk.txt";
        int checked = 0;
        files.beforeMove = [&](const std::wstring& from, const std::wstring& to) {
            WriteAll(onDisk, files.journalOnDisk);
            InstallJournal journal;
            ASSERT_TRUE(ReadInstallJournal(onDisk, work, game, journal));
            const bool named = std::any_of(journal.steps.begin(), journal.steps.end(), [&](const InstallJournal::Step& s) {
                return s.kind == 'M' && _wcsicmp((journal.folders[s.from] + s.rel).c_str(), from.c_str()) == 0 &&
                       _wcsicmp((journal.folders[s.to] + s.rel).c_str(), to.c_str()) == 0;
            });
            EXPECT_TRUE(named) << Narrow(from) << " -> " << Narrow(to);
            ++checked;
        };
        ASSERT_EQ(0, StagedInstall(Plan(replaceAll), files));
        EXPECT_EQ(files.moves, checked);
        EXPECT_GT(files.moves, replaceAll ? 10 : 600);
        EXPECT_EQ("new", ReadAll(game + L"cfg\\299.ini"));
    }
}

// A journal that lost its move lines (written but not on the disk at a power cut) still names the
// folder things went aside to: everything in it returns, none of it is deleted.
TEST_F(StagedInstallTest, JournalWithoutItsMovesReturnsWhatWentAside) {
    for (bool replaceAll : {false, true}) {
        SCOPED_TRACE(replaceAll ? "whole folder" : "files");
        SetUp();
        FaultyFiles files;
        // Ended at the first move in: every move before it took something of the game aside.
        files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
            if (from.compare(0, game.size(), game) != 0) throw std::runtime_error("killed");
        };
        EXPECT_THROW(StagedInstall(Plan(replaceAll), files), std::runtime_error);
        std::string kept;
        const std::string text = ReadAll(MovesJournalPath(work));
        size_t moves = 0;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            if (text.compare(start, 2, "M ") == 0) {
                ++moves;
            } else {
                kept += text.substr(start, end + 1 - start);
            }
        }
        ASSERT_GE(moves, 2u);
        WriteAll(MovesJournalPath(work), kept);
        FaultyFiles next;
        EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
        EXPECT_TRUE(Look() == before) << "what went aside is not back";
        ExpectNoStaging();
    }
}

// A staging folder the clean-up cannot remove (a file in it held open) keeps the journal, and the
// next start removes it; an empty folder of the player's that looks like a staging folder stays.
TEST_F(StagedInstallTest, StagingFolderHeldAtTheCleanUpIsClearedNextStart) {
    FaultyFiles files;
    HANDLE held = INVALID_HANDLE_VALUE;
    files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
        // The last move: the old data.pak is aside by now.
        if (held != INVALID_HANDLE_VALUE || from.compare(0, game.size(), game) == 0 || !EndsWithNoCase(from, L"\\ver.ini"))
            return;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            const std::wstring candidate = e.path().wstring() + L"\\data.pak";
            if (e.path().filename().wstring()[0] == L'~' && Exists(candidate))
                held = CreateFileW(candidate.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        }
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
    };
    ASSERT_EQ(0, StagedInstall(Plan(), files));
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const bool stayed = Exists(MovesJournalPath(work));
    const std::string staging = StagingFoldersIn(dir);
    CloseHandle(held);
    if (!stayed && staging.empty()) {
        std::printf("this Wine deletes a file held open without delete sharing; the held folder is not shown\n");
        return;
    }
    EXPECT_TRUE(stayed) << "the journal went while its staging folder stayed";
    EXPECT_NE("", staging);
    CreateDirectoryW((dir + L"~42").c_str(), nullptr);
    FaultyFiles next;
    EXPECT_EQ(InterruptedMoves::Completed, RecoverInterruptedMoves(work, game, next));
    EXPECT_TRUE(Exists(dir + L"~42")) << "the player's empty folder was removed";
    RemoveDirectoryW((dir + L"~42").c_str());
    ExpectInstalled(false);
}

// A run that ends between making a staging folder and writing its line (each of the two beside the
// game) leaves it empty: the next start removes it, and no other folder of that name's form (the
// player's empty "~42" beside the game, "~7" in it). Before, every such empty folder went.
TEST_F(StagedInstallTest, RunEndedBeforeAStagingFolderIsNamedLeavesNothing) {
    for (int cut = 1; cut <= 2; ++cut) {
        SCOPED_TRACE("ended before the line of staging folder " + std::to_string(cut));
        SetUp();
        CreateDirectoryW((dir + L"~42").c_str(), nullptr);
        CreateDirectoryW((game + L"~7").c_str(), nullptr);
        before = Look();
        struct EndsAtALine : FaultyFiles {
            int staging = 0, endAt = 0;
            size_t WriteOpen(void* handle, const std::string& bytes, const std::wstring& path) override {
                if (bytes.compare(0, 2, "S ") == 0 && ++staging == endAt) throw std::runtime_error("killed");
                return FaultyFiles::WriteOpen(handle, bytes, path);
            }
        } files;
        files.endAt = cut;
        EXPECT_THROW(StagedInstall(Plan(), files), std::runtime_error);
        EXPECT_EQ(cut, files.staging);
        const std::wstring made = dir + (cut == 1 ? L"~" : L"~0");
        EXPECT_TRUE(Exists(made)) << "the folder made is not there to remove";
        FaultyFiles next;
        EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
        EXPECT_TRUE(Look() == before);
        EXPECT_FALSE(Exists(made));
        EXPECT_EQ("~42 ", StagingFoldersIn(dir));
        EXPECT_FALSE(Exists(MovesJournalPath(work)));
    }
}

// Another program (the game writing its default settings, a mod manager) makes a file at a name the
// package brings new, after the lines of the file's batch are on the disk and before its move; the
// install then does not finish (a later rename refused for good, or a kill there). The undo takes
// each name's steps back in the reverse order they were taken: the package's file out, the other
// program's back at its name, no copy of either beside it. Before, the other program's file went
// out with the staging and the package's stayed in the old game as "settings (2).ini".
TEST_F(StagedInstallTest, FileMadeBetweenItsBatchLineAndItsMoveIsKeptByTheUndo) {
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed at a later move" : "a later rename refused for good");
        SetUp();
        UseArchive({{"bin/game.exe", Content("new exe", 90000)},
                    {"data.pak", Content("new data", 120000)},
                    {"maps/new/level.map", "a new level"},
                    {"settings.ini", "the package's settings"}});
        const std::wstring settings = game + L"settings.ini";
        FaultyFiles files;
        bool made = false;
        files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
            // data.pak is the batch's first: its lines, settings.ini's among them, are on the disk.
            if (!made && _wcsicmp(from.c_str(), (game + L"data.pak").c_str()) == 0) {
                ASSERT_NE(std::string::npos, files.journalOnDisk.find("settings.ini"));
                WriteAll(settings, "another program's settings");
                made = true;
            }
        };
        EndAtTheVersionFilesMoveIn(files, killed);
        ASSERT_TRUE(made);
        auto expected = before[0];
        expected[L"settings.ini"] = "another program's settings";
        EXPECT_TRUE(Snapshot(game) == expected) << "not the old game with the other program's file";
        ExpectNoStaging();
    }
}

// What differs between two snapshots, one line per name, for a failure's message.
std::string Differences(const std::map<std::wstring, std::string>& expected,
                        const std::map<std::wstring, std::string>& actual) {
    std::string out;
    for (const auto& e : expected) {
        const auto a = actual.find(e.first);
        if (a == actual.end()) {
            out += "  missing " + Narrow(e.first) + "\n";
        } else if (a->second != e.second) {
            out += "  " + Narrow(e.first) + " holds \"" + a->second.substr(0, 40) + "\", not \"" +
                   e.second.substr(0, 40) + "\"\n";
        }
    }
    for (const auto& a : actual)
        if (expected.count(a.first) == 0) out += "  more: " + Narrow(a.first) + "\n";
    return out;
}

// Another program changes a file of the package after it moved in (the game rewrites its
// settings.ini, a tool keeps the package's copy as .bak and writes its own, the game rewrites a
// file of a folder that came in whole), then the install does not finish: a later rename refused
// for good, or a kill there and the next start's undo. The undo takes back only files as they came
// in: the other program's file stays at its name, and the old copy the package replaced comes back
// beside it. Before, the undo put the old copy back at the name and the other program's content
// went with the staging: no copy of it anywhere.
TEST_F(StagedInstallTest, FileChangedAfterItCameInIsKeptByTheUndo) {
    enum class Writer { Rewrites, KeepsABakAndWritesItsOwn, RewritesInAFolderThatCameInWhole };
    struct Case {
        const char* name;
        Writer writer;
    };
    const Case cases[] = {{"rewritten in place", Writer::Rewrites},
                          {"the package's copy kept as .bak, a new one written", Writer::KeepsABakAndWritesItsOwn},
                          {"rewritten in a folder that came in whole", Writer::RewritesInAFolderThatCameInWhole}};
    for (const Case& c : cases) {
        for (bool killed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (killed ? ", killed at a later move" : ", a later rename refused"));
            SetUp();
            LayOutWholeFolders(game);
            WriteAll(game + L"settings.ini", "old settings");
            std::map<std::string, std::string> entries = WholeFolderEntries();
            entries["settings.ini"] = "the package's settings";
            UseArchive(entries);
            const std::wstring settings = game + L"settings.ini", skin = game + L"data\\ui\\skin.xml";
            FaultyFiles files;
            bool wrote = false;
            files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
                // ver.ini goes aside after everything else of the package came in.
                if (!wrote && _wcsicmp(from.c_str(), (game + L"ver.ini").c_str()) == 0) {
                    ASSERT_EQ("the package's settings", ReadAll(settings));
                    ASSERT_EQ("new skin", ReadAll(skin));
                    switch (c.writer) {
                        case Writer::Rewrites:
                            WriteAll(settings, "another program's settings");
                            break;
                        case Writer::KeepsABakAndWritesItsOwn:
                            ASSERT_TRUE(MoveFileExW(settings.c_str(), (settings + L".bak").c_str(), 0));
                            WriteAll(settings, "another program's settings");
                            break;
                        case Writer::RewritesInAFolderThatCameInWhole:
                            WriteAll(skin, "another program's skin");
                            break;
                    }
                    wrote = true;
                }
            };
            EndAtTheVersionFilesMoveIn(files, killed);
            ASSERT_TRUE(wrote);
            auto expected = before[0];
            if (c.writer == Writer::RewritesInAFolderThatCameInWhole) {
                expected[L"data\\ui\\skin.xml"] = "another program's skin";
                expected[L"data\\ui\\skin (2).xml"] = "old skin";
            } else {
                expected[L"settings.ini"] = "another program's settings";
                expected[L"settings (2).ini"] = "old settings";
                if (c.writer == Writer::KeepsABakAndWritesItsOwn) expected[L"settings.ini.bak"] = "the package's settings";
            }
            const auto now = Snapshot(game);
            EXPECT_TRUE(now == expected) << "not the old game with the other program's file:\n" << Differences(expected, now);
            ExpectNoStaging();
        }
    }
}

// Another program makes a folder (with its file in it) where the package brings a new file, while
// the install runs; or a full package brings a file where the old game had a folder, into which a
// file was written after the install listed the old game. The install succeeds, and its clean-up
// (at once, or left to the next start) puts what cannot go back under the package's file beside
// it, as "name (2)\file", and ends. Before, the clean-up failed at every start ("File occupied"),
// the other program's file hidden in the staging.
TEST_F(StagedInstallTest, FolderWhereThePackageBringsAFileEndsItsCleanUpBesideIt) {
    struct Case {
        const char* name;
        bool replaceAll;
        bool cleanUpNextStart;
    };
    for (const Case& c : {Case{"made during an increment", false, false},
                          Case{"made during an increment, cleaned up at the next start", false, true},
                          Case{"an old folder where a full package brings a file", true, false}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::wstring name = c.replaceAll ? L"cfg" : L"zz_last.dat";
        if (c.replaceAll) {
            CreateDirectoryW((game + name).c_str(), nullptr);
            WriteAll(game + name + L"\\old.ini", "of the old game");
        }
        UseArchive({{"bin/game.exe", Content("new exe", 90000)},
                    {"data.pak", Content("new data", 120000)},
                    {"maps/new/level.map", "a new level"},
                    {Narrow(name), "the package's file"}});
        FaultyFiles files;
        bool made = false;
        files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
            // Of the increment: data.pak's batch is on the disk, zz_last.dat's move comes after it.
            // Of the full package: the old folder is about to go aside, listed as it was before.
            const std::wstring at = c.replaceAll ? game + name : game + L"data.pak";
            if (made || _wcsicmp(from.c_str(), at.c_str()) != 0) return;
            CreateDirectoryW((game + name).c_str(), nullptr);
            WriteAll(game + name + L"\\mine.txt", "another program's file");
            made = true;
        };
        StagedInstallPlan plan = Plan(c.replaceAll);
        plan.lateCleanUp = c.cleanUpNextStart;
        ASSERT_EQ(0, StagedInstall(plan, files));
        ASSERT_TRUE(made);
        if (c.cleanUpNextStart) {
            FaultyFiles next;
            EXPECT_EQ(InterruptedMoves::Completed, RecoverInterruptedMoves(work, game, next));
        }
        ExpectInstalled(c.replaceAll);
        EXPECT_EQ("the package's file", ReadAll(game + name));
        EXPECT_EQ("another program's file", ReadAll(game + name + L" (2)\\mine.txt"));
        EXPECT_FALSE(Exists(game + name + L" (2)\\old.ini"));
        EXPECT_EQ(InterruptedMoves::None, RecoverInterruptedMoves(work, game, files));
    }
}

// A writer takes a name back while the next start's undo puts the old entry there, between its
// look and its move (the game, started by its own shortcut, makes its log folder in bin): the undo
// merges the old folder into the writer's, and the start goes on. Before, the move failed and that
// start with it: the game lacked bin\game.exe until the next one.
TEST_F(StagedInstallTest, WriterTakingANameDuringTheUndoIsMergedWith) {
    // Killed once the old bin is aside, before the new one comes in.
    KilledWithWholeFoldersBeforeTheMoveOf(L"~\\bin");
    ASSERT_FALSE(Exists(game + L"bin"));
    FaultyFiles next;
    bool took = false;
    next.beforeMove = [&](const std::wstring&, const std::wstring& to) {
        if (took || _wcsicmp(to.c_str(), (game + L"bin").c_str()) != 0) return;
        ASSERT_TRUE(CreateDirectoryTree(game + L"bin\\logs"));
        WriteAll(game + L"bin\\logs\\run.log", "the game's log");
        took = true;
    };
    EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
    ASSERT_TRUE(took);
    auto expected = before[0];
    expected[L"bin\\logs"] = "<dir>";
    expected[L"bin\\logs\\run.log"] = "the game's log";
    const auto now = Snapshot(game);
    EXPECT_TRUE(now == expected) << Differences(expected, now);
    ExpectNoStaging();
}

// A list of what the package brings that is short of its count while move lines follow it. A
// power cut or a full drive cannot make one: the list goes to the disk in one write before the
// first move, and a write that comes out short ends the journal. A line lost from its middle (a
// damaged disk, an edited file) can: such a journal is not read at all, and nothing is undone or
// deleted. Taken whole, the list would make the undo take the missing file for the player's and
// put the package's copy beside the old one in the old game.
TEST_F(StagedInstallTest, ListShortOfItsCountAmongTheMovesIsNotRead) {
    // Killed after data came in whole, its old self aside.
    KilledWithWholeFoldersBeforeTheMoveOf(L"~\\data.pak");
    ASSERT_EQ("new skin", ReadAll(game + L"data\\ui\\skin.xml"));
    const std::string text = ReadAll(MovesJournalPath(work));
    const std::string line = "data\\ui\\skin.xml\n";
    const size_t end = text.find(line);
    ASSERT_NE(std::string::npos, end);
    const size_t begin = text.rfind('\n', end) + 1;
    ASSERT_EQ('B', text[begin]);
    ASSERT_NE(std::string::npos, text.find("\nM ", end)) << "no move follows the list";
    WriteAll(MovesJournalPath(work), text.substr(0, begin) + text.substr(end + line.size()));
    const auto game0 = Snapshot(game), dir0 = Snapshot(dir);
    FaultyFiles next;
    EXPECT_EQ(InterruptedMoves::Damaged, RecoverInterruptedMoves(work, game, next));
    EXPECT_EQ(0, next.moves);
    EXPECT_TRUE(Snapshot(game) == game0) << "the game folder changed";
    auto outside = Snapshot(dir);
    std::wstring journal = MovesJournalPath(work).substr(dir.size());
    ToLowerW(journal);
    EXPECT_EQ(1u, outside.erase(L"1.1_101\\moves.damaged.txt"));
    EXPECT_EQ(1u, dir0.count(journal));
    auto unchanged = dir0;
    unchanged.erase(journal);
    EXPECT_TRUE(outside == unchanged) << Differences(unchanged, outside);
}

// With the clean-up left for later, the install ends once its journal's last line is on the disk:
// the new game complete and the progress at its end, what went aside still beside it. The clean-up
// afterwards (FinishLateCleanUp) loses nothing to a kill at any of its steps, the deletions and the
// return of the player's file written into the old game after its listing: the next start finishes
// it. A stop ends it between two entries, and the next start finishes it too.
TEST_F(StagedInstallTest, CleanUpLeftForLaterLosesNothingToAKillOrAStop) {
    auto install = [&] {
        SetUp();
        LayOutWholeFolders(game);
        UseArchive(WholeFolderEntries());
        FaultyFiles files;
        // Written into the old game after its listing: not the old game's, so kept.
        files.beforeMove = [&](const std::wstring& from, const std::wstring&) {
            if (_wcsicmp(from.c_str(), (game + L"data").c_str()) == 0) WriteAll(game + L"data\\ui\\shot.png", "a screenshot");
        };
        StagedInstallPlan plan = Plan(true);
        plan.lateCleanUp = true;
        std::pair<uint64_t, uint64_t> last;
        plan.progress = [&](uint64_t done, uint64_t total) { last = {done, total}; };
        ASSERT_EQ(0, StagedInstall(plan, files));
        EXPECT_GT(last.second, 0u);
        EXPECT_EQ(last.first, last.second);
        EXPECT_TRUE(Exists(MovesJournalPath(work)));
        EXPECT_NE("", StagingFoldersIn(dir));
        EXPECT_EQ("new skin", ReadAll(game + L"data\\ui\\skin.xml"));
        EXPECT_EQ(L"101", IniValue(game + L"ver.ini", L"General", L"ver_code"));
    };
    // Each step of the clean-up, a look before an entry or a move back, counted; killAt throws at one.
    int steps = 0, killAt = 0, stopAt = 0;
    auto step = [&] {
        if (++steps == killAt) throw std::runtime_error("killed");
        return steps == stopAt;
    };
    install();
    FaultyFiles cleaning;
    cleaning.beforeMove = [&](const std::wstring&, const std::wstring&) { step(); };
    ASSERT_TRUE(FinishLateCleanUp(work, game, cleaning, step));
    ExpectInstalled(true);
    EXPECT_EQ("a screenshot", ReadAll(game + L"data\\ui\\shot.png"));
    EXPECT_EQ(1, cleaning.moves);
    const auto finished = Snapshot(game);
    const int all = steps;
    ASSERT_GT(all, 5);
    for (int at = 1; at <= all + 1; ++at) {
        const bool stops = at == all + 1;  // then a stop halfway instead
        SCOPED_TRACE(stops ? std::string("stopped halfway") : "killed at step " + std::to_string(at) + " of " + std::to_string(all));
        install();
        killAt = stops ? 0 : at;
        steps = 0;
        stopAt = stops ? all / 2 : 0;
        if (stops) {
            EXPECT_FALSE(FinishLateCleanUp(work, game, cleaning, step));
            EXPECT_TRUE(Exists(MovesJournalPath(work)));
        } else {
            EXPECT_THROW(FinishLateCleanUp(work, game, cleaning, step), std::runtime_error);
        }
        FaultyFiles next;
        EXPECT_EQ(InterruptedMoves::Completed, RecoverInterruptedMoves(work, game, next));
        const auto now = Snapshot(game);
        EXPECT_TRUE(now == finished) << Differences(finished, now);
        ExpectNoStaging();
    }
}

// A journal damaged in its middle, as a damaged disk or an edited file leaves it (a power cut only
// shortens it): each of its lines doubled, and dropped, in a journal of a run killed at a move. The
// next start undoes or completes the moves, or, where the journal does not hold together, leaves
// everything as it is and says so; nothing of the old game or of the player's is lost, and the
// install then succeeds. Before, a line doubled or dropped shifted the folders' indices and the
// recovery deleted a staging folder whole: old game files or the player's saves.dat with it.
struct DamagedJournalCase {
    const char* name;
    bool replaceAll;
    int killAt;    // the move the run is killed at; 0 for the last
    bool doubled;  // each line doubled, else dropped
};

void PrintTo(const DamagedJournalCase& c, std::ostream* os) { *os << c.name; }

class StagedInstallDamagedJournalTest : public StagedInstallTest,
                                        public ::testing::WithParamInterface<DamagedJournalCase> {
protected:
    void LayOut() {
        SetUp();
        LayOutWholeFolders(game);
        UseArchive(WholeFolderEntries());
    }

    // The bytes of every file below dir but the update's folder (the journal's): where they lie
    // does not matter, only that each is somewhere.
    std::multiset<std::string> KeptBytes() const {
        std::multiset<std::string> kept;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            const std::wstring path = e.path().wstring();
            if (e.is_regular_file() && _wcsnicmp(path.c_str(), work.c_str(), work.size()) != 0)
                kept.insert(ReadAll(path));
        }
        return kept;
    }
};

TEST_P(StagedInstallDamagedJournalTest, LinesDoubledOrDroppedLoseNothing) {
    const DamagedJournalCase& c = GetParam();
    LayOut();
    FaultyFiles count;
    ASSERT_EQ(0, StagedInstall(Plan(c.replaceAll), count));
    const int killAt = c.killAt > 0 ? c.killAt : count.moves;
    ASSERT_LE(killAt, count.moves);
    // The journal of a run killed at the move, as lines: each run's own (its files' identities
    // differ from run to run), the same lines in the same order.
    auto killed = [&] {
        LayOut();
        FaultyFiles files;
        files.killAt = killAt;
        EXPECT_THROW(StagedInstall(Plan(c.replaceAll), files), std::runtime_error);
        const std::string text = ReadAll(MovesJournalPath(work));
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end + 1 - start));
        return lines;
    };
    // Of the game folder and the staging beside it, what the recovery of a damaged journal must
    // leave as it is: everything but the journal.
    auto withoutTheJournal = [](std::map<std::wstring, std::string> files) {
        for (auto it = files.begin(); it != files.end();)
            it = it->first.find(L"moves") != std::wstring::npos ? files.erase(it) : std::next(it);
        return files;
    };
    // The player's file, and every file of the old game: somewhere, a full package having taken
    // the old game aside by now.
    std::multiset<std::string> mustStay;
    for (const auto& file : before[0])
        if (file.second != "<dir>") mustStay.insert(file.second);
    const size_t lineCount = killed().size();
    ASSERT_GT(lineCount, 10u);
    std::map<InterruptedMoves, int> outcomes;
    for (size_t at = 0; at < lineCount; ++at) {
        const std::vector<std::string> lines = killed();
        ASSERT_EQ(lineCount, lines.size());
        SCOPED_TRACE(std::string(c.doubled ? "doubled: " : "dropped: ") + lines[at]);
        std::string variant;
        for (size_t i = 0; i < lines.size(); ++i) variant += i != at ? lines[i] : c.doubled ? lines[i] + lines[i] : "";
        WriteAll(MovesJournalPath(work), variant);
        const auto recovered = withoutTheJournal(Snapshot(dir));
        FaultyFiles next;
        const InterruptedMoves outcome = RecoverInterruptedMoves(work, game, next);
        ++outcomes[outcome];
        ASSERT_TRUE(outcome == InterruptedMoves::Undone || outcome == InterruptedMoves::Completed ||
                    outcome == InterruptedMoves::Damaged);
        const std::multiset<std::string> kept = KeptBytes();
        for (const std::string& bytes : mustStay)
            EXPECT_GE(kept.count(bytes), mustStay.count(bytes)) << "lost: \"" << bytes.substr(0, 40) << "\"";
        if (outcome == InterruptedMoves::Damaged) {
            const auto now = withoutTheJournal(Snapshot(dir));
            EXPECT_TRUE(now == recovered) << "changed by the recovery of a damaged journal:\n"
                                          << Differences(recovered, now);
        }
        // The next install reaches the new game, the player's file kept.
        FaultyFiles install;
        ASSERT_EQ(0, StagedInstall(Plan(c.replaceAll), install));
        for (const auto& entry : WholeFolderEntries()) {
            std::wstring rel = Widen(entry.first);
            std::replace(rel.begin(), rel.end(), L'/', L'\\');
            EXPECT_TRUE(ReadAll(game + rel) == entry.second) << entry.first;
        }
        EXPECT_EQ(L"101", IniValue(game + L"ver.ini", L"General", L"ver_code"));
        if (!c.replaceAll) {
            EXPECT_EQ("the player's own file", ReadAll(game + L"saves.dat"));
        }
        EXPECT_FALSE(Exists(MovesJournalPath(work)));
    }
    // Both roads were taken: a damage the journal shows (a folder declared twice, or an index
    // shifted), and one it cannot (a move line doubled or dropped), which the undo takes in its
    // stride.
    EXPECT_GT(outcomes[InterruptedMoves::Damaged], 0);
    EXPECT_GT(outcomes[InterruptedMoves::Undone], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kills, StagedInstallDamagedJournalTest,
    ::testing::Values(DamagedJournalCase{"FilesKilledAtTheSecondMoveLinesDoubled", false, 2, true},
                      DamagedJournalCase{"FilesKilledAtTheSecondMoveLinesDropped", false, 2, false},
                      DamagedJournalCase{"FilesKilledAtTheFifthMoveLinesDoubled", false, 5, true},
                      DamagedJournalCase{"FilesKilledAtTheFifthMoveLinesDropped", false, 5, false},
                      DamagedJournalCase{"FilesKilledAtTheLastMoveLinesDoubled", false, 0, true},
                      DamagedJournalCase{"FilesKilledAtTheLastMoveLinesDropped", false, 0, false},
                      DamagedJournalCase{"WholeFolderKilledAtTheSecondMoveLinesDoubled", true, 2, true},
                      DamagedJournalCase{"WholeFolderKilledAtTheSecondMoveLinesDropped", true, 2, false},
                      DamagedJournalCase{"WholeFolderKilledAtTheSeventhMoveLinesDoubled", true, 7, true},
                      DamagedJournalCase{"WholeFolderKilledAtTheSeventhMoveLinesDropped", true, 7, false},
                      DamagedJournalCase{"WholeFolderKilledAtTheLastMoveLinesDoubled", true, 0, true},
                      DamagedJournalCase{"WholeFolderKilledAtTheLastMoveLinesDropped", true, 0, false}),
    [](const ::testing::TestParamInfo<DamagedJournalCase>& info) { return std::string(info.param.name); });

// The journal's list of what the package brings cut at each of its bytes: by a power cut (the
// next start recovers), by a drive that another program filled after the unpack (the write comes
// out short: the install fails at once, with the not-enough-room notice), and the power cut in a
// journal of the launcher before the lists had their count. Nothing has moved then: the game is as
// it was, none of the package's files in it or beside it, and the install succeeds afterwards.
// Before, the clean-up took the files missing from the list for the player's and moved them in.
enum class ListCut { PowerCut, OlderJournalPowerCut, DriveFull };

struct ListCutCase {
    const char* name;
    ListCut cut;
    bool replaceAll;
};

void PrintTo(const ListCutCase& c, std::ostream* os) { *os << c.name; }

class StagedInstallListCutTest : public StagedInstallTest, public ::testing::WithParamInterface<ListCutCase> {};

TEST_P(StagedInstallListCutTest, ListOfTheNewFilesCutAtEachByteMovesNothingIn) {
    const ListCutCase& c = GetParam();
    // A small package (a new folder, a replaced file, ver.ini): each cut is one install.
    UseArchive({{"data.pak", "new data"}, {"maps/level.map", "a new level"}});
    FaultyFiles measure;
    measure.cutWrite = "L ";
    measure.cutAt = SIZE_MAX;
    ASSERT_EQ(0, StagedInstall(Plan(c.replaceAll), measure));
    ASSERT_GT(measure.cutLength, 40u);
    const size_t length = measure.cutLength;
    SetUp();
    UseArchive({{"data.pak", "new data"}, {"maps/level.map", "a new level"}});
    // Each cut is undone to the game as it was, where the next cut starts.
    for (size_t at = 0; at < length; ++at) {
        SCOPED_TRACE("cut after " + std::to_string(at) + " of " + std::to_string(length) + " bytes");
        FaultyFiles files;
        files.cutWrite = "L ";
        files.cutAt = at;
        files.cutKills = c.cut != ListCut::DriveFull;
        if (c.cut == ListCut::DriveFull) {
            StagingRoom room;
            EXPECT_EQ(StagedInstallCode::kNoRoom, StagedInstall(Plan(c.replaceAll), files, &room));
            EXPECT_EQ(work, room.folder);
        } else {
            EXPECT_THROW(StagedInstall(Plan(c.replaceAll), files), std::runtime_error);
            if (c.cut == ListCut::OlderJournalPowerCut) {
                const std::string text = ReadAll(MovesJournalPath(work));
                std::string older;
                for (size_t start = 0, end; start < text.size(); start = end + 1) {
                    end = std::min(text.find('\n', start), text.size());
                    if (text.compare(start, 2, "C ") != 0) older += text.substr(start, end + 1 - start);
                }
                WriteAll(MovesJournalPath(work), older);
            }
            FaultyFiles next;
            EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
        }
        ASSERT_TRUE(Look() == before) << "the game folder changed";
        ExpectNoStaging();
    }
    FaultyFiles next;
    ASSERT_EQ(0, StagedInstall(Plan(c.replaceAll), next));
    EXPECT_EQ("new data", ReadAll(game + L"data.pak"));
    EXPECT_EQ("a new level", ReadAll(game + L"maps\\level.map"));
    EXPECT_EQ(L"101", IniValue(game + L"ver.ini", L"General", L"ver_code"));
    ExpectNoStaging();
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, StagedInstallListCutTest,
    ::testing::Values(ListCutCase{"PowerCutFiles", ListCut::PowerCut, false},
                      ListCutCase{"PowerCutWholeFolder", ListCut::PowerCut, true},
                      ListCutCase{"OlderJournalPowerCutFiles", ListCut::OlderJournalPowerCut, false},
                      ListCutCase{"DriveFullFiles", ListCut::DriveFull, false},
                      ListCutCase{"DriveFullWholeFolder", ListCut::DriveFull, true}),
    [](const ::testing::TestParamInfo<ListCutCase>& info) { return std::string(info.param.name); });

// A game with a subfolder linked to another drive has two lists of what the package brings, the
// game folder's and the linked folder's, each in a write of its own before the first move. A power
// cut in the second leaves the first whole and the second short, and no move line: nothing moved,
// and the short list is refused as a cut one (not taken for a journal damaged among its moves).
TEST_F(StagedInstallTest, SecondListCutByAPowerCutMovesNothingIn) {
    LayOutLinked(Linked::Subfolder);
    FaultyFiles files;
    // The linked folder is the fourth declared (the game, its two staging folders, the link).
    files.cutWrite = "L 3 ";
    files.cutAt = 12;
    files.cutKills = true;
    EXPECT_THROW(StagedInstall(Plan(), files), std::runtime_error);
    ASSERT_GT(files.cutLength, 12u);
    const std::string journal = ReadAll(MovesJournalPath(work));
    ASSERT_NE(std::string::npos, journal.find("\nC 0 ")) << "the first list is not whole";
    FaultyFiles next;
    EXPECT_EQ(InterruptedMoves::Undone, RecoverInterruptedMoves(work, game, next));
    EXPECT_TRUE(Look() == before) << "the game folder changed";
    ExpectNoStaging();
}

// Something of the game's writing into the game folder all through the install, as the game, a
// screenshot tool or a cloud client does: it writes before every move of every start.
enum class WriterKind { LogAppender, Screenshots, FolderMaker };

class GameWriter {
public:
    GameWriter(WriterKind kind, const std::wstring& game) : kind_(kind), game_(game) {}

    void Write() {
        ++count_;
        const std::wstring ui = game_ + L"data\\ui";
        std::wstring rel;
        std::string bytes;
        std::ios::openmode mode = std::ios::binary;
        switch (kind_) {
            case WriterKind::LogAppender:
                // Opens, appends, closes; it makes no folder.
                rel = L"data\\ui\\game.log";
                bytes = "line " + std::to_string(count_) + "\n";
                mode |= std::ios::app;
                break;
            case WriterKind::Screenshots:
                rel = L"data\\ui\\shot" + std::to_wstring(count_) + L".png";
                bytes = "screenshot " + std::to_string(count_);
                break;
            case WriterKind::FolderMaker:
                CreateDirectoryTree(ui + L"\\logs");
                rel = L"data\\ui\\logs\\run.log";
                bytes = "write " + std::to_string(count_);
                break;
        }
        std::ofstream out((game_ + rel).c_str(), mode);
        if (!out) return;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (out) newest_[rel] = bytes;
    }

    // A full package replaces the old game as its install lists it, the player's files in it too:
    // what was written before that listing is no longer asked for.
    void ListedAsTheOldGame() { newest_.clear(); }

    // Every file it wrote is in the game folder, its newest bytes at its name.
    void ExpectVisible() const {
        EXPECT_FALSE(newest_.empty());
        for (const auto& file : newest_) {
            const std::string there = ReadAll(game_ + file.first);
            EXPECT_TRUE(there.size() >= file.second.size() &&
                        there.compare(there.size() - file.second.size(), file.second.size(), file.second) == 0)
                << Narrow(file.first) << " holds \"" << there << "\", not its newest \"" << file.second << "\"";
        }
    }

    // Whether rel (below the game, lower case) is the writer's: a file, a copy kept beside one, a folder.
    bool Owns(const std::wstring& rel) const {
        const wchar_t* prefix = kind_ == WriterKind::LogAppender   ? L"data\\ui\\game"
                                : kind_ == WriterKind::Screenshots ? L"data\\ui\\shot"
                                                                   : L"data\\ui\\logs";
        return rel.compare(0, wcslen(prefix), prefix) == 0;
    }

private:
    const WriterKind kind_;
    const std::wstring game_;
    int count_ = 0;
    std::map<std::wstring, std::string> newest_;
};

struct SweepWriter {
    const char* name;
    WriterKind kind;
    bool replaceAll;
};

void PrintTo(const SweepWriter& writer, std::ostream* os) { *os << writer.name; }

class StagedInstallSweepTest : public StagedInstallTest, public ::testing::WithParamInterface<SweepWriter> {
protected:
    // The game folder without the writer's entries.
    std::map<std::wstring, std::string> GameWithout(const GameWriter& writer) const {
        auto game = Snapshot(this->game);
        for (auto it = game.begin(); it != game.end();) it = writer.Owns(it->first) ? game.erase(it) : std::next(it);
        return game;
    }

    void ExpectOldComplete(const GameWriter& writer) const {
        EXPECT_TRUE(GameWithout(writer) == before[0]) << "not the old game";
    }

    void ExpectNewComplete(const GameWriter& writer, bool replaceAll) const {
        std::map<std::wstring, std::string> expected;
        if (!replaceAll) expected = before[0];
        for (const auto& entry : WholeFolderEntries()) {
            std::wstring rel = Widen(entry.first);
            std::replace(rel.begin(), rel.end(), L'/', L'\\');
            ToLowerW(rel);
            expected[rel] = entry.second;
            for (size_t slash = rel.find(L'\\'); slash != std::wstring::npos; slash = rel.find(L'\\', slash + 1))
                expected[rel.substr(0, slash)] = "<dir>";
        }
        expected.erase(L"ver.ini");
        auto now = GameWithout(writer);
        now.erase(L"ver.ini");
        EXPECT_TRUE(now == expected) << "not the new game";
        EXPECT_EQ(L"101", IniValue(game + L"ver.ini", L"General", L"ver_code"));
        EXPECT_EQ(L"1.1", IniValue(game + L"ver.ini", L"General", L"version"));
    }
};

// The launcher killed at a move (the old folder going aside, the new one coming in, the first of
// the writer's files coming back, ver.ini coming in) while a writer writes into the game folder,
// then two more starts: the recovery leaves the old or the new game complete, the next install the
// new one, the third start finds nothing to do; every file the writer wrote stays visible, its
// newest at its name, and nothing beside the game folder changes. The kills are made in the
// process: the file double throws before the chosen move.
TEST_P(StagedInstallSweepTest, KillsAmongTheMovesWithAWriterInTheGameRecover) {
    const SweepWriter& sweep = GetParam();
    auto inGame = [&](const std::wstring& from) { return _wcsnicmp(from.c_str(), game.c_str(), game.size()) == 0; };
    std::unique_ptr<GameWriter> writer;
    auto writersFile = [&](const std::wstring& from) {
        const size_t ui = from.find(L"\\data\\ui\\");
        if (inGame(from) || ui == std::wstring::npos) return false;
        std::wstring rel = from.substr(ui + 1);
        ToLowerW(rel);
        return writer->Owns(rel);
    };
    struct Point {
        const char* name;
        std::function<bool(const std::wstring& from)> at;
    };
    const Point points[] = {
        {"the old folder going aside", [&](const std::wstring& from) { return _wcsicmp(from.c_str(), (game + L"data").c_str()) == 0; }},
        {"the new folder coming in", [&](const std::wstring& from) { return !inGame(from) && EndsWithNoCase(from, L"\\~\\data"); }},
        {"the first writer's file coming back", writersFile},
        {"ver.ini coming in", [&](const std::wstring& from) { return !inGame(from) && EndsWithNoCase(from, L"\\ver.ini"); }},
    };
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        SetUp();
        LayOutWholeFolders(game);
        WriteAll(dir + L"outside.txt", "beside the game");
        UseArchive(WholeFolderEntries());
        writer = std::make_unique<GameWriter>(sweep.kind, game);
        auto besideTheGame = [&] {
            std::set<std::wstring> names;
            for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().wstring());
            return names;
        };
        const std::set<std::wstring> beside = besideTheGame();

        FaultyFiles first;
        bool killed = false;
        first.beforeMove = [&](const std::wstring& from, const std::wstring&) {
            writer->Write();
            if (!killed && point.at(from)) {
                killed = true;
                throw std::runtime_error("killed");
            }
        };
        EXPECT_THROW(StagedInstall(Plan(sweep.replaceAll), first), std::runtime_error);
        ASSERT_TRUE(killed);

        FaultyFiles second;
        second.beforeMove = [&](const std::wstring&, const std::wstring&) { writer->Write(); };
        const InterruptedMoves recovered = RecoverInterruptedMoves(work, game, second);
        ASSERT_TRUE(recovered == InterruptedMoves::Undone || recovered == InterruptedMoves::Completed);
        if (recovered == InterruptedMoves::Undone) {
            ExpectOldComplete(*writer);
            writer->ExpectVisible();
            if (sweep.replaceAll) writer->ListedAsTheOldGame();
            ASSERT_EQ(0, StagedInstall(Plan(sweep.replaceAll), second));
        }
        ExpectNewComplete(*writer, sweep.replaceAll);
        writer->ExpectVisible();
        ExpectNoStaging();

        FaultyFiles third;
        third.beforeMove = second.beforeMove;
        EXPECT_EQ(InterruptedMoves::None, RecoverInterruptedMoves(work, game, third));
        EXPECT_EQ(0, third.moves);
        EXPECT_TRUE(besideTheGame() == beside) << "something beside the game folder changed";
        EXPECT_EQ("beside the game", ReadAll(dir + L"outside.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, StagedInstallSweepTest,
                         ::testing::Values(SweepWriter{"LogAppenderIncrement", WriterKind::LogAppender, false},
                                           SweepWriter{"ScreenshotsIncrement", WriterKind::Screenshots, false},
                                           SweepWriter{"FolderMakerIncrement", WriterKind::FolderMaker, false},
                                           SweepWriter{"LogAppenderFullPackage", WriterKind::LogAppender, true},
                                           SweepWriter{"ScreenshotsFullPackage", WriterKind::Screenshots, true},
                                           SweepWriter{"FolderMakerFullPackage", WriterKind::FolderMaker, true}),
                         [](const ::testing::TestParamInfo<SweepWriter>& info) { return std::string(info.param.name); });

}  // namespace
