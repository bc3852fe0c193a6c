// The full-game run of the patch update handler against the loopback server with the real engine:
// the game-information request, the already-current decision with the unpack status, the download
// with its MD5 check, the unpack and the version record.
#include "upgrade_handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "loopback_client.h"
#include "update_test_fixture.h"

using namespace GAMELAUNCHER;
using namespace updtest;
using nlohmann::json;

namespace {

using Handler = UpgradeHandler;

class FullUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lb.Ready());
        dir = Widen(qvtest::MakeScratchDir());
        game = dir + L"game\\";
        launcher = dir + L"launcher\\";
        work = dir + L"work\\";
        CreateDirectoryW(game.c_str(), nullptr);
        CreateDirectoryW(launcher.c_str(), nullptr);
        CreateDirectoryW(work.c_str(), nullptr);
        params = std::make_shared<RunParams>();
        params->version_info_url = lb.Url("client/info");
        params->game_root_path = Narrow(game);
        params->ver_code = 100;
        params->version = "1.0.0";
        zip = MakeZip(work, {{"game.exe", Content("exe", 70000)}, {"data/level1.pak", Content("pak", 150000)},
                             {"data/empty.txt", ""}});
    }

    int Run(std::shared_ptr<InstallFiles> files = nullptr) {
        auto h = std::make_shared<Handler>();
        if (files) h->SetInstallFiles(std::move(files));
        h->SetReporter([this](const std::string& id, const std::string& label, int code, const std::string& result,
                              const std::string& logType, const std::string&) {
            rec.Report(id, label, code, result, logType);
        });
        h->SetLauncherFolder(launcher);
        auto f = h->StartFullUpdate(
            params,
            [this](LauncherResult r) {
                ++rec.results;
                rec.lastResult = r;
            },
            [this](int step, long long, long long) { rec.Step(step); }, nullptr, [this](uint16_t s) { rec.State(s); },
            nullptr);
        h.reset();  // the run keeps its handler alive by itself
        if (f.wait_for(std::chrono::seconds(90)) != std::future_status::ready) return -1;
        return f.get();
    }

    void AnswerRaw(const json& body) { ASSERT_TRUE(lb.Route({{"path", "client/info"}, {"json", body}})); }
    void Answer(const json& data) { AnswerRaw({{"code", 0}, {"message", "ok"}, {"data", data}}); }
    // The answer for the test archive served at game.zip as version 2.0.0 / 101.
    json NewGame(const std::string& md5) {
        return {{"external_version", "2.0.0"}, {"interior_version", 101}, {"url", lb.Url("game.zip")}, {"md5", md5}};
    }

    size_t GetsOf(const std::string& rel) {
        size_t n = 0;
        for (const auto& r : lb.RequestsOf(rel))
            if (r.value("method", std::string()) == "GET") ++n;
        return n;
    }
    std::vector<std::string> InfoQueries() {
        std::vector<std::string> out;
        for (const auto& r : lb.Requests()) {
            const std::string path = r.value("path", std::string());
            if (path.find(lb.Prefix() + "client/info?") == 0) out.push_back(path.substr(path.find('?')));
        }
        return out;
    }
    std::wstring Status() { return IniValue(launcher + L"hardConfig.ini", L"UnzipInfo", L"unzip_status"); }
    void SetStatus(const wchar_t* value) {
        WritePrivateProfileStringW(L"UnzipInfo", L"unzip_status", value, (launcher + L"hardConfig.ini").c_str());
    }
    void ExpectGameUnpacked(const std::wstring& folder) {
        EXPECT_EQ(Content("exe", 70000), ReadAll(folder + L"game.exe"));
        EXPECT_EQ(Content("pak", 150000), ReadAll(folder + L"data\\level1.pak"));
        EXPECT_TRUE(Exists(folder + L"data\\empty.txt"));
    }

    qvtest::Loopback lb;
    std::wstring dir, game, launcher, work;
    std::shared_ptr<RunParams> params;
    std::string zip;
    Recorder rec;
};

// The version the service names is installed and the unpack finished: nothing to do. The unpack
// status "0" means an unpack was cut off, so the same version is installed again.
TEST_F(FullUpdate, CurrentVersionUnlessAnUnpackWasInterrupted) {
    struct Case {
        const char* name;
        json interior;
        const wchar_t* status;  // null: never written
        int expected;
    };
    const Case cases[] = {
        {"integer version, no status", 100, nullptr, UpdateResult::AlreadyLatest},
        {"text version, status 1", "100", L"1", UpdateResult::AlreadyLatest},
        {"status written empty", 100, L"", UpdateResult::AlreadyLatest},
        {"text version with trailing text", "100abc", L"12321", UpdateResult::AlreadyLatest},
        {"interrupted unpack", 100, L"0", UpdateResult::Updated},
    };
    ASSERT_TRUE(lb.SetBody("game.zip", zip));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        params->ver_code = 100;
        if (c.status) SetStatus(c.status);
        Answer({{"external_version", "1.0.0"}, {"interior_version", c.interior}, {"url", lb.Url("game.zip")},
                {"md5", Md5Of(zip)}});
        EXPECT_EQ(c.expected, Run());
        if (c.expected == UpdateResult::AlreadyLatest) {
            EXPECT_EQ((std::vector<uint16_t>{1, 3}), rec.States());
            EXPECT_EQ((std::vector<int>{100}), rec.Steps());
            EXPECT_EQ("", rec.ReportTrail());
            EXPECT_FALSE(Exists(dir + L"1.0.0_100"));
            EXPECT_EQ(0u, GetsOf("game.zip"));
        } else {
            EXPECT_EQ(L"1", Status());
            ExpectGameUnpacked(game);
        }
    }
    // The request names the game, the operator and the installed version.
    const std::vector<std::string> queries = InfoQueries();
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(0u, queries[0].find("?game_id=g1&op_id=3127&ver=100&v=")) << queries[0];
}

// A new version: downloaded with its MD5 check, unpacked, recorded; the temporary folder goes.
TEST_F(FullUpdate, DownloadsAndInstallsANewVersion) {
    ASSERT_TRUE(lb.SetBody("game.zip", zip));
    SetStatus(L"1");
    // Some answers carry the MD5 with its JSON quotes inside the text.
    Answer(NewGame("\"" + Md5Of(zip) + "\""));
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ(UpdateResult::Updated, rec.lastResult.load());
    EXPECT_EQ(1, rec.results.load());
    EXPECT_EQ((std::vector<uint16_t>{1, 3, 4, 7, 9, 10}), rec.States());
    EXPECT_EQ("80011:0 80012:0 80013:0 80205:0 80206:0 80014:0", rec.ReportTrail());
    EXPECT_EQ("start download game|; download game|download success; unzip game|; "
              "start delet temporary files|start delet temporary files success; "
              "end delet temporary files|end delet temporary files success; unzip game|unzip game success",
              rec.ReportTexts());
    for (const ReportRecord& r : rec.Reports()) EXPECT_EQ("pc_clientreport", r.extra) << r.id;
    ASSERT_FALSE(rec.Steps().empty());
    EXPECT_EQ(100, rec.Steps().back());
    ExpectGameUnpacked(game);
    EXPECT_EQ(101, params->ver_code);
    EXPECT_EQ("2.0.0", params->version);
    EXPECT_FALSE(params->unzip_seconds.empty());
    EXPECT_EQ(L"1", Status());
    EXPECT_FALSE(Exists(dir + L"2.0.0_101"));
    EXPECT_EQ(1u, GetsOf("game.zip"));
}

// An archive that an earlier run downloaded whole is unpacked without a download (its MD5 is
// compared in lower case); the install folder is the one remembered in the launcher's settings.
TEST_F(FullUpdate, CompleteArchiveIsNotDownloadedAgain) {
    const std::wstring chosen = dir + L"chosen\\game\\";
    params->open_auto_install_path = "1";
    WritePrivateProfileStringW(L"GameInfo", L"game_install_path", chosen.c_str(),
                               (launcher + L"hardConfig.ini").c_str());
    const std::wstring temp = dir + L"chosen\\2.0.0_101\\";
    CreateDirectoryW((dir + L"chosen").c_str(), nullptr);
    CreateDirectoryW(temp.c_str(), nullptr);
    WriteAll(temp + L"game.zip", zip);
    std::string upper = Md5Of(zip);
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(lb.SetBody("game.zip", "never fetched"));
    Answer(NewGame(upper));
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ((std::vector<uint16_t>{1, 3, 9, 10}), rec.States());
    EXPECT_EQ("80013:0 80205:0 80206:0 80014:0", rec.ReportTrail());
    EXPECT_EQ(0u, GetsOf("game.zip"));
    ExpectGameUnpacked(chosen);
    EXPECT_EQ(Narrow(chosen), params->game_root_path);
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(L"1", Status());
}

// The temporary folder is deleted whole after the unpack, so a run whose temporary folder would
// hold the launcher does not start.
TEST_F(FullUpdate, TemporaryFolderHoldingTheLauncherIsRefused) {
    const std::wstring temp = dir + L"2.0.0_101\\";
    launcher = temp + L"launcher\\";
    CreateDirectoryW(temp.c_str(), nullptr);
    CreateDirectoryW(launcher.c_str(), nullptr);
    WriteAll(temp + L"game.zip", zip);
    Answer(NewGame(Md5Of(zip)));
    EXPECT_EQ(UpdateResult::DownloadFailed, Run());
    EXPECT_TRUE(Exists(temp + L"game.zip"));
    EXPECT_FALSE(Exists(game + L"game.exe"));
}

// Every request attempt fails (the attempt count plus one): 102, nothing touched. Versions that
// cannot be part of a folder name count as a failed request.
TEST_F(FullUpdate, FailedGameInformationRequest) {
    struct Case {
        const char* name;
        json body;  // null: the request itself fails
        int status = 200;
    };
    const Case cases[] = {
        {"service error", {{"code", 1}, {"message", "no"}}},
        // An error page is no answer, whatever it holds: this one read as "current".
        {"503 whose body is a good answer", {{"code", 0}, {"data", {{"interior_version", 100}}}}, 503},
        {"code as text", {{"code", "0"}, {"data", {{"interior_version", 101}}}}},
        {"no object", json::array({1, 2})},
        {"climbing external version", {{"code", 0}, {"data", {{"external_version", ".."}, {"interior_version", 101}}}}},
        {"external version with a separator",
         {{"code", 0}, {"data", {{"external_version", "..\\..\\x"}, {"interior_version", 101}}}}},
        {"external version too long",
         {{"code", 0}, {"data", {{"external_version", std::string(65, '1')}, {"interior_version", 101}}}}},
        {"certificate not trusted", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        lb.Route({{"path", "client/info"}, {"status", 404}});
        const size_t before = InfoQueries().size();
        if (c.body.is_null()) {
            params->version_info_url = lb.SelfSignedUrl("client/info");
        } else {
            params->version_info_url = lb.Url("client/info");
            ASSERT_TRUE(lb.Route({{"path", "client/info"}, {"json", c.body}, {"status", c.status}}));
        }
        EXPECT_EQ(UpdateResult::VersionCheckFailed, Run());
        EXPECT_EQ((std::vector<uint16_t>{1, 2}), rec.States());
        if (!c.body.is_null()) {
            EXPECT_EQ(3u, InfoQueries().size() - before);
        }
        EXPECT_EQ("", rec.ReportTrail());
        EXPECT_EQ(L"", Status());
        EXPECT_EQ(100, params->ver_code);
    }
    EXPECT_FALSE(Exists(dir + L"x"));
}

// A ver.ini number that is not a whole one is named and nothing is asked: read as its leading
// digits, "1.0.4" asked for version 1 and the full game came over the installed one.
TEST_F(FullUpdate, AVerCodeThatIsNotAWholeNumberIsNamedAndNothingIsAsked) {
    ASSERT_TRUE(lb.SetBody("game.zip", zip));
    Answer(NewGame(Md5Of(zip)));
    for (const char* code : {"1.0.4", "-3", "1 04"}) {
        SCOPED_TRACE(code);
        rec.Clear();
        ASSERT_TRUE(WriteIniText(game + L"ver.ini", L"General", L"ver_code", Widen(code)));
        int result = -1;
        const auto lines = LogLinesOf([&] { result = Run(); });
        EXPECT_EQ(UpdateResult::VersionCheckFailed, result);
        EXPECT_TRUE(InfoQueries().empty());
        EXPECT_EQ(1u, LinesWith(lines, L"ver_code \"" + Widen(code) + L"\" is not a whole number: nothing is asked"))
            << Joined(lines);
    }
    EXPECT_EQ(0u, GetsOf("game.zip"));
    EXPECT_FALSE(Exists(game + L"game.exe"));
    // A whole number is asked as before.
    ASSERT_TRUE(WriteIniText(game + L"ver.ini", L"General", L"ver_code", L"100"));
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ(1u, InfoQueries().size());
}

// Failures after the request: the download's MD5 check (104, state 6), an archive that does not
// unpack (105, state 11) and one whose entry would leave the game folder (105).
TEST_F(FullUpdate, DownloadAndUnpackFailures) {
    const std::string climbing = MakeZip(work, {{"ok.txt", "fine"}, {"../escaped.txt", "outside"}});
    const std::string notZip = Content("not a zip", 4000);
    struct Case {
        const char* name;
        std::string served;
        std::string md5;
        int expected;
        std::vector<uint16_t> states;
        std::string reports;
        std::wstring status;
    };
    const Case cases[] = {
        {"MD5 mismatch", zip, Md5Of("other"), UpdateResult::DownloadFailed, {1, 3, 4, 6}, "80011:0 80012:104", L""},
        {"not a zip", notZip, Md5Of(notZip), UpdateResult::UnzipFailed, {1, 3, 4, 7, 9, 11},
         "80011:0 80012:0 80013:0 80014:105", L"0"},
        {"entry leaving the folder", climbing, Md5Of(climbing), UpdateResult::UnzipFailed, {1, 3, 4, 7, 9, 11},
         "80011:0 80012:0 80013:0 80014:105", L"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        SetStatus(L"");
        DeleteFileW((dir + L"2.0.0_101\\game.zip").c_str());
        ASSERT_TRUE(lb.SetBody("game.zip", c.served));
        Answer(NewGame(c.md5));
        EXPECT_EQ(c.expected, Run());
        EXPECT_EQ(c.states, rec.States());
        EXPECT_EQ(c.reports, rec.ReportTrail());
        EXPECT_EQ(c.status, Status());
        EXPECT_EQ(100, params->ver_code);
        EXPECT_EQ("1.0.0", params->version);
        if (c.expected == UpdateResult::UnzipFailed) {
            EXPECT_TRUE(Exists(dir + L"2.0.0_101\\game.zip"));
        }
    }
    EXPECT_FALSE(Exists(dir + L"escaped.txt"));
}

}  // namespace

// Another account made the game folder or the folder beside it: nothing is fetched, the game stays.
TEST_F(FullUpdate, AFolderThisAccountMayNotWriteEndsTheRunBeforeAnyDownload) {
    ASSERT_TRUE(lb.SetBody("game.zip", zip));
    WriteAll(game + L"keep.dat", "keep");
    for (const std::wstring& denied : {game, dir + L"2.0.0_101\\"}) {
        SCOPED_TRACE(Narrow(denied));
        rec.Clear();
        Answer(NewGame(Md5Of(zip)));
        EXPECT_EQ(UpdateResult::FolderNotWritable, Run(std::make_shared<WriteDeniedFiles>(denied)));
        EXPECT_EQ(0u, GetsOf("game.zip"));
        EXPECT_EQ("", rec.ReportTrail());
        EXPECT_EQ("keep", ReadAll(game + L"keep.dat"));
        EXPECT_FALSE(Exists(game + L"game.exe"));
    }
}
