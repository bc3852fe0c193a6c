#include "upgrade_handler.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "loopback_client.h"
#include "trusted_test_root.h"
#include "update_test_fixture.h"

using namespace GAMELAUNCHER;
using namespace updtest;
using nlohmann::json;

namespace {

using Handler = UpgradeHandler;

class PatchUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lb.Ready());
        dir = Widen(qvtest::MakeScratchDir());
        game = dir + L"game\\";
        CreateDirectoryW(game.c_str(), nullptr);
        launcher = dir + L"launcher\\";
        CreateDirectoryW(launcher.c_str(), nullptr);
        params = std::make_shared<RunParams>();
        params->game_root_path = Narrow(game);
    }

    std::string ServePatch(const wchar_t* file, const std::string& rel = "setup.exe") {
        EXPECT_TRUE(lb.SetBody(rel, ReadAll(BinFile(file))));
        return lb.Url(rel);
    }

    // Without a policy the handler reads it from hardConfig.ini in the test's launcher folder.
    int Run(const std::optional<PatchTrustPolicy>& policy = PatchTrustPolicy(),
            std::shared_ptr<InstallFiles> files = nullptr) {
        auto h = std::make_shared<Handler>();
        if (files) h->SetInstallFiles(std::move(files));
        h->SetReporter([this](const std::string& id, const std::string& label, int code, const std::string& result,
                              const std::string&, const std::string&) { rec.Report(id, label, code, result, ""); });
        if (policy) h->SetTrustPolicy(*policy);
        h->SetLauncherFolder(launcher);
        auto f = h->StartPatchUpdate(
            params,
            [this](LauncherResult r) {
                ++rec.results;
                rec.lastResult = r;
                if (!params->update_stop_event->isSetted()) rec.lastResult = -2;
            },
            [this](int step, long long, long long) { rec.Step(step); }, nullptr, [this](uint16_t s) { rec.State(s); },
            nullptr);
        h.reset();  // the run keeps its handler alive by itself
        if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return -1;
        return f.get();
    }

    int RunCount() {
        const std::string ran = ReadAll(dir + L"ran.txt");
        return static_cast<int>(ran.size() / 4);
    }
    std::wstring Count() { return IniValue(game + L"p_u.ini", L"General", L"update_times"); }

    qvtest::Loopback lb;
    std::wstring dir, game, launcher;
    std::shared_ptr<RunParams> params;
    Recorder rec;
};

// A patch signed by a trusted signer is unpacked, started and counted.
TEST_F(PatchUpdate, TrustedPatchIsInstalledAndCounted) {
    TrustedTestRoot root;
    ASSERT_TRUE(root.Added());
    PatchTrustPolicy policy;
    ASSERT_EQ(PatchTrust::Signed, CheckPatchTrust(BinFile(L"install_patch_signed.exe"), policy));
    params->patch_update = ServePatch(L"install_patch_signed.exe");
    EXPECT_EQ(UpdateResult::Updated, Run(policy));
    EXPECT_EQ(1, RunCount());
    EXPECT_EQ(UpdateResult::Updated, rec.lastResult.load());
    EXPECT_EQ(1, rec.results.load());
    EXPECT_EQ((std::vector<uint16_t>{1, 3, 4, 9, 10}), rec.States());
    ASSERT_FALSE(rec.Steps().empty());
    EXPECT_EQ(100, rec.Steps().back());
    EXPECT_EQ(L"1", Count());
    EXPECT_EQ("installed by the patch\n", ReadAll(dir + L"runtime\\readme.txt"));
    EXPECT_FALSE(Exists(dir + L"_0"));
    EXPECT_EQ("80011:0 80012:0 80013:0 80205:0 80206:0 80014:0", rec.ReportTrail());
    EXPECT_EQ("start download patch update|; download patch update|download patch update success; "
              "unzip patch update|; start delet patch temporary files|start delet patch temporary files success; "
              "end delet patch temporary files|end delet patch temporary files success; "
              "unzip patch update|unzip patch update success",
              rec.ReportTexts());

    // A second run reuses the folder and counts on.
    EXPECT_EQ(UpdateResult::Updated, Run(policy));
    EXPECT_EQ(L"2", Count());
    EXPECT_EQ(2, RunCount());
}

// Another account made the game folder or the folder beside it: nothing is fetched or started.
TEST_F(PatchUpdate, AFolderThisAccountMayNotWriteEndsTheRunBeforeAnyDownload) {
    params->patch_update = ServePatch(L"install_patch_signed.exe");
    for (const std::wstring& denied : {game, dir + L"_0\\"}) {
        SCOPED_TRACE(Narrow(denied));
        rec.Clear();
        EXPECT_EQ(UpdateResult::FolderNotWritable, Run(PatchTrustPolicy(), std::make_shared<WriteDeniedFiles>(denied)));
        EXPECT_EQ(0, RunCount());
        EXPECT_EQ("", rec.ReportTrail());
        EXPECT_EQ(L"", Count());
    }
    EXPECT_TRUE(lb.RequestsOf("setup.exe").empty());
}

// Patches that are not trusted are neither unpacked nor started: 80014 with 105, nothing counted,
// and nothing of the patch is left, not even its temporary folder.
TEST_F(PatchUpdate, UntrustedPatchesAreNotStarted) {
    TrustedTestRoot root;
    struct Case {
        const wchar_t* file;
        PatchTrustPolicy policy;
    };
    PatchTrustPolicy otherHash;
    otherHash.expectedSha256 = std::string(64, 'a');
    PatchTrustPolicy otherSigner;
    otherSigner.acceptedSigners = {L"Another Signer"};
    const Case cases[] = {
        {L"install_patch_unsigned.exe", {}},
        {L"install_patch_tampered.exe", {}},
        {L"install_patch_unsigned.exe", otherHash},
        {L"install_patch_signed.exe", otherSigner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.file));
        rec.Clear();
        WriteIniText(game + L"p_u.ini", L"General", L"update_times", L"abc");
        params->patch_update = ServePatch(c.file);
        EXPECT_EQ(UpdateResult::UnzipFailed, Run(c.policy));
        EXPECT_EQ(0, RunCount());
        EXPECT_EQ(L"abc", Count());
        EXPECT_FALSE(Exists(dir + L"runtime\\runtime.dll"));
        EXPECT_FALSE(Exists(dir + L"runtime"));
        EXPECT_FALSE(Exists(dir + L"_0"));
        EXPECT_EQ("80011:0 80012:0 80014:105", rec.ReportTrail());
        EXPECT_EQ((std::vector<uint16_t>{1, 3, 4, 9}), rec.States());
    }
}

// With no policy handed in, the launcher's settings file decides: its expected SHA-256 lets an
// unsigned patch run; without the file the same patch is refused.
TEST_F(PatchUpdate, PolicyComesFromTheLauncherSettings) {
    params->patch_update = ServePatch(L"install_patch_unsigned.exe");
    EXPECT_EQ(UpdateResult::UnzipFailed, Run(std::nullopt));
    EXPECT_EQ(0, RunCount());
    const std::string sha = FileSha256(BinFile(L"install_patch_unsigned.exe"));
    ASSERT_TRUE(WriteIniText(launcher + L"hardConfig.ini", L"PatchTrust", L"sha256", Widen(sha)));
    EXPECT_EQ(UpdateResult::Updated, Run(std::nullopt));
    EXPECT_EQ(1, RunCount());
}

// An installer that carries no archive: the unpack fails and is reported, the installer still runs.
// A count that is not a number starts from 0.
TEST_F(PatchUpdate, InstallerWithoutArchiveStillRuns) {
    WriteIniText(game + L"p_u.ini", L"General", L"update_times", L"many");
    PatchTrustPolicy policy;
    policy.expectedSha256 = FileSha256(BinFile(L"install_patch_plain.exe"));
    params->patch_update = ServePatch(L"install_patch_plain.exe", "plain.exe");
    EXPECT_EQ(UpdateResult::Updated, Run(policy));
    EXPECT_EQ(1, RunCount());
    EXPECT_EQ(L"1", Count());
    EXPECT_EQ("80011:0 80012:0 80013:0 80014:105 80205:0 80206:0 80014:0", rec.ReportTrail());
}

// Only the installer's success codes count as installed: 0, and 3010 (a restart completes it).
TEST_F(PatchUpdate, InstallerExitCodeDecidesTheResult) {
    PatchTrustPolicy policy;
    policy.expectedSha256 = FileSha256(BinFile(L"install_patch_unsigned.exe"));
    struct Case {
        const char* code;
        int result;
        const wchar_t* count;
        const char* trail;
    };
    const Case cases[] = {
        {"3010", UpdateResult::Updated, L"1", "80011:0 80012:0 80013:0 80205:0 80206:0 80014:0"},
        {"1603", UpdateResult::UnzipFailed, L"1", "80011:0 80012:0 80013:0 80014:105"},
        {"0", UpdateResult::Updated, L"2", "80011:0 80012:0 80013:0 80205:0 80206:0 80014:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        rec.Clear();
        WriteAll(dir + L"exit_code.txt", c.code);
        params->patch_update = ServePatch(L"install_patch_unsigned.exe");
        EXPECT_EQ(c.result, Run(policy));
        EXPECT_EQ(c.count, Count());
        EXPECT_EQ(c.trail, rec.ReportTrail());
    }
    EXPECT_EQ(3, RunCount());
}

// A run stopped while it is paused ends (with 101) rather than waiting for a resume that never comes.
TEST_F(PatchUpdate, StopEndsAPausedRun) {
    ASSERT_TRUE(lb.Route({{"path", "slow.exe"},
                          {"body", std::string(300000, 'x')},
                          {"sequence", {json::object(), {{"stall_after", 1000}, {"stall_ms", 30000}}}}}));
    params->patch_update = lb.Url("slow.exe");
    auto h = std::make_shared<Handler>();
    h->SetReporter([this](const std::string& id, const std::string& label, int code, const std::string& result,
                          const std::string&, const std::string&) { rec.Report(id, label, code, result, ""); });
    h->SetLauncherFolder(launcher);
    auto f = h->StartPatchUpdate(params, nullptr, nullptr, nullptr, [this](uint16_t s) { rec.State(s); }, nullptr);
    for (int i = 0; i < 400 && !rec.HasState(UpgradeState::Downloading); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(rec.HasState(UpgradeState::Downloading));
    h->Pause();
    h->Stop();
    ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(20)));
    EXPECT_EQ(UpdateResult::Stopped, f.get());
    EXPECT_EQ(std::string::npos, rec.ReportTrail().find(":104")) << rec.ReportTrail();
}

TEST_F(PatchUpdate, DownloadFailures) {
    struct Case {
        const char* name;
        std::string url;
    };
    ASSERT_TRUE(lb.Route({{"path", "gone.exe"}, {"status", 404}}));
    const Case cases[] = {
        {"missing on the server", lb.Url("gone.exe")},
        {"URL naming no file", lb.Url("dir/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        params->patch_update = c.url;
        EXPECT_EQ(UpdateResult::DownloadFailed, Run());
        EXPECT_EQ((std::vector<uint16_t>{1, 3, 4}), rec.States());
        EXPECT_EQ("80011:0 80012:104", rec.ReportTrail());
        EXPECT_EQ(L"", Count());
    }
}

// A launcher killed while a patch's files are moved in: the next patch run puts the folder back
// before it downloads, so a download that then fails leaves the old files, not a mix.
TEST_F(PatchUpdate, PatchKilledAmongTheMovesIsPutBackByTheNextRun) {
    WriteAll(dir + L"a_first.dat", "old first");
    WriteAll(dir + L"b_second.dat", "old second");
    const std::wstring work = dir + L"zipwork\\";
    CreateDirectoryW(work.c_str(), nullptr);
    const std::string zip = MakeZip(work, {{"a_first.dat", "new first"}, {"b_second.dat", "new second"}});
    WriteAll(work + L"patch.zip", zip);
    PatchTrustPolicy policy;
    policy.expectedSha256 = FileSha256(work + L"patch.zip");
    ASSERT_TRUE(lb.SetBody("patch.exe", zip));
    params->patch_update = lb.Url("patch.exe");
    Run(policy, std::make_shared<KilledAtMove>(3));
    ASSERT_EQ("new first", ReadAll(dir + L"a_first.dat"));  // half done
    ASSERT_EQ("old second", ReadAll(dir + L"b_second.dat"));

    ASSERT_TRUE(lb.Route({{"path", "gone.exe"}, {"status", 404}}));
    params->patch_update = lb.Url("gone.exe");
    EXPECT_EQ(UpdateResult::DownloadFailed, Run(policy));
    EXPECT_EQ("old first", ReadAll(dir + L"a_first.dat"));
    EXPECT_EQ("old second", ReadAll(dir + L"b_second.dat"));
    EXPECT_FALSE(Exists(MovesJournalPath(dir + L"_0\\")));
}

// A patch whose moves fail and cannot be undone either keeps its journal when its installer has
// run: the next patch run puts the game's files back from it.
TEST_F(PatchUpdate, MovesThatCannotBeUndoneKeepTheirJournal) {
    // Every move from the second on fails: the first puts the old file aside, the second cannot
    // bring the new one in, and the old one cannot come back.
    class MovesFailFromTheSecond : public InstallFiles {
      public:
        bool Move(const std::wstring& from, const std::wstring& to) override {
            if (++moves_ >= 2) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return false;
            }
            return InstallFiles::Move(from, to);
        }
        void Pause(unsigned) override {}  // refused for good: no need to wait between the tries

      private:
        int moves_ = 0;
    };
    CreateDirectoryW((dir + L"runtime").c_str(), nullptr);
    WriteAll(dir + L"runtime\\readme.txt", "old readme");
    PatchTrustPolicy policy;
    policy.expectedSha256 = FileSha256(BinFile(L"install_patch_unsigned.exe"));
    params->patch_update = ServePatch(L"install_patch_unsigned.exe");
    EXPECT_EQ(UpdateResult::Updated, Run(policy, std::make_shared<MovesFailFromTheSecond>()));
    EXPECT_EQ(1, RunCount());
    EXPECT_TRUE(Exists(MovesJournalPath(dir + L"_0\\")));

    ASSERT_TRUE(lb.Route({{"path", "gone.exe"}, {"status", 404}}));
    params->patch_update = lb.Url("gone.exe");
    EXPECT_EQ(UpdateResult::DownloadFailed, Run(policy));
    EXPECT_EQ("old readme", ReadAll(dir + L"runtime\\readme.txt"));
    EXPECT_FALSE(Exists(dir + L"runtime\\runtime.dll"));
    EXPECT_FALSE(Exists(MovesJournalPath(dir + L"_0\\")));
}

// A last URL segment that is no plain file name never becomes part of the local path.
TEST_F(PatchUpdate, UnsafeFileNameFromTheUrlIsReplaced) {
    PatchTrustPolicy policy;
    policy.expectedSha256 = FileSha256(BinFile(L"install_patch_unsigned.exe"));
    ServePatch(L"install_patch_unsigned.exe", "setup.exe");
    params->patch_update = lb.Url("setup.exe?..\\..\\evil");
    EXPECT_EQ(UpdateResult::Updated, Run(policy));
    EXPECT_EQ(1, RunCount());
    EXPECT_FALSE(Exists(dir + L"evil"));
}

}  // namespace
