#include "incre_upgrade_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "download_stall_watchdog.h"
#include "folder_links.h"
#include "folder_rights.h"
#include "install_lock.h"
#include "foundation/base64.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "loopback_client.h"
#include "update_test_fixture.h"

using namespace GAMELAUNCHER;
using namespace updtest;
using nlohmann::json;

namespace {

using Handler = IncreUpgradeHandler;

class IncreUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lb.Ready());
        dir = Widen(qvtest::MakeScratchDir());
        game = dir + L"game\\";
        work = dir + L"work\\";
        CreateDirectoryW(game.c_str(), nullptr);
        CreateDirectoryW(work.c_str(), nullptr);
        settings = dir + L"hardConfig.ini";
        params = std::make_shared<RunParams>();
        params->update_request_url = lb.Url("client/update");
        params->game_root_path = Narrow(game);
        params->ver_code = 100;
    }

    std::shared_ptr<Handler> NewHandler() {
        auto h = std::make_shared<Handler>();
        h->SetSettingsPath(settings);
        h->SetReporter([this](const std::string& id, const std::string& label, int code, const std::string& result,
                              const std::string&, const std::string& extra) {
            rec.Report(id, label, code, result, extra);
        });
        h->SetMonitorWarningSink([this](const std::vector<std::string>& w) { rec.Warning(w); });
        h->SetRetryPause(std::chrono::milliseconds(0));
        h->SetLauncherFolder(dir + L"launcher\\");
        return h;
    }

    std::shared_future<LauncherResult> StartRun(const std::shared_ptr<Handler>& h) {
        return h->Start(
            params,
            [this](LauncherResult r) {
                ++rec.results;
                rec.lastResult = r;
            },
            [this](int step, long long, long long) { rec.Step(step); }, nullptr,
            [this](uint16_t s) { rec.State(s); }, nullptr);
    }

    int Run(std::shared_ptr<Handler> h = nullptr) {
        if (!h) h = NewHandler();
        auto f = StartRun(h);
        if (f.wait_for(std::chrono::seconds(90)) != std::future_status::ready) return -1;
        return f.get();
    }

    void Answer(const json& data) {
        ASSERT_TRUE(lb.Route({{"path", "client/update"}, {"json", {{"code", 0}, {"data", data}}}}));
    }
    void AnswerSequence(const std::vector<json>& datas) {
        json seq = json::array();
        for (const json& d : datas) seq.push_back({{"json", {{"code", 0}, {"data", d}}}});
        ASSERT_TRUE(lb.Route({{"path", "client/update"}, {"json", {{"code", 0}}}, {"sequence", seq}}));
    }
    std::string Serve(const std::string& rel, const std::string& bytes) {
        EXPECT_TRUE(lb.SetBody(rel, bytes));
        return lb.Url(rel);
    }
    // The increment list of an answer: one package, served at rel, bringing version 101.
    json OneIncrement(const std::string& rel, const std::string& zip) {
        return {
            {{"increment_url", Serve(rel, zip)}, {"increment_md5", Md5Of(zip)}, {"increment_version", 101}}};
    }
    size_t GetsOf(const std::string& rel) {
        size_t n = 0;
        for (const auto& r : lb.RequestsOf(rel))
            if (r.value("method", std::string()) == "GET") ++n;
        return n;
    }
    std::vector<std::string> VersionQueries() {
        std::vector<std::string> out;
        for (const auto& r : lb.Requests()) {
            const std::string path = r.value("path", std::string());
            if (path.find(lb.Prefix() + "client/update?") == 0) out.push_back(path.substr(path.find('?')));
        }
        return out;
    }
    std::wstring VerIni(const wchar_t* key) { return IniValue(game + L"ver.ini", L"General", key); }
    std::wstring UnzipKey(const wchar_t* key) { return IniValue(settings, L"UnZipDataInfo", key); }
    void ClearUnzipKeys() { WritePrivateProfileStringW(L"UnZipDataInfo", nullptr, nullptr, settings.c_str()); }

    qvtest::Loopback lb;
    std::wstring dir, game, work, settings;
    std::shared_ptr<RunParams> params;
    Recorder rec;
};

TEST_F(IncreUpdate, CurrentVersionWithoutIncrementsNeedsNothing) {
    Answer({{"external_version", "1.0.0"}, {"interior_version", 100}, {"url", lb.Url("never.zip")}, {"md5", "x"}});
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    EXPECT_EQ((std::vector<uint16_t>{1, 3}), rec.States());
    EXPECT_EQ((std::vector<int>{100}), rec.Steps());
    EXPECT_EQ("", rec.ReportTrail());
    EXPECT_FALSE(Exists(dir + L"1.0.0_100"));
    EXPECT_EQ(0u, GetsOf("never.zip"));
    EXPECT_EQ(1, rec.results.load());
    ASSERT_EQ(1u, VersionQueries().size());
    EXPECT_EQ(0u, VersionQueries()[0].find("?game_id=g1&op_id=3127&interior_version=100&v="));
}

// The version request: its attempt count, and answers that are refused before anything is touched.
TEST_F(IncreUpdate, VersionCheckFailures) {
    struct Case {
        const char* name;
        int attempts;
        json answer;
        size_t requests;
    };
    const Case cases[] = {
        {"code not 0, two attempts", 2, {{"code", 7}}, 2},
        {"code as text, attempt count 0 makes one", 0, {{"code", "0"}}, 1},
        {"attempt count 1", 1, {{"code", 1}}, 1},
        {"version that climbs out of the update folder", 1,
         {{"code", 0}, {"data", {{"external_version", "..\\..\\x"}, {"interior_version", 101}}}}, 1},
        {"increment version with a separator", 1,
         {{"code", 0},
          {"data",
           {{"interior_version", 100},
            {"increment_files", {{{"increment_url", "u"}, {"increment_md5", "m"}, {"increment_version", "1/2"}}}}}}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder fresh;
        ASSERT_TRUE(lb.Route({{"path", "client/update"}, {"json", c.answer}}));
        const size_t before = VersionQueries().size();
        params->version_request_attempts = c.attempts;
        auto h = NewHandler();
        h->SetReporter(nullptr);
        auto f = h->Start(params, nullptr, nullptr, nullptr, [&fresh](uint16_t s) { fresh.State(s); }, nullptr);
        ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(60)));
        EXPECT_EQ(UpdateResult::VersionCheckFailed, f.get());
        EXPECT_EQ((std::vector<uint16_t>{1, 2}), fresh.States());
        EXPECT_EQ(c.requests, VersionQueries().size() - before);
    }
    EXPECT_FALSE(Exists(dir + L"x"));
}

// A version request that gets no answer names the address and what it met; "error: 3" alone once
// left the operator without the service it tried, and "error: 6" without the TLS fault.
TEST_F(IncreUpdate, AVersionRequestWithoutAnswerLogsTheAddressAndTheCause) {
    params->version_request_attempts = 1;
    const struct {
        const char* what;
        std::string url;
        std::wstring line;
    } cases[] = {
        {"closed port", "http://127.0.0.1:1/client/update",  // nothing listens there
         L"[IncreUpgradeHandler] Request Network of Incre Upgrade error: 3 (could not connect, curl 7), "
         L"address http://127.0.0.1:1/client/update (query of "},
        {"self-signed certificate", lb.SelfSignedUrl("client/update"),
         L"[IncreUpgradeHandler] Request Network of Incre Upgrade error: 6 (certificate not trusted (self"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        params->update_request_url = c.url;
        const auto lines = LogLinesOf([&] { EXPECT_EQ(UpdateResult::VersionCheckFailed, Run()); });
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::wstring& l) { return l.rfind(c.line, 0) == 0; });
        ASSERT_NE(line, lines.end()) << Joined(lines);
        EXPECT_NE(line->find(L", address " + Widen(c.url) + L" (query of "), std::wstring::npos) << Narrow(*line);
        EXPECT_EQ(line->find(L"game_id="), std::wstring::npos) << "the query stays out";
    }
}

// The download's first step (the file's size) hands out what it met: a missing package, a closed
// port, an unknown host and an untrusted certificate once all read "FETCH_FILE_INFO_FAILED".
TEST_F(IncreUpdate, AFailedFileInformationStepNamesWhatItMet) {
    ASSERT_TRUE(lb.Route({{"path", "gone.zip"}, {"status", 404}}));
    const struct {
        const char* what;
        std::string url;
        std::wstring cause;
    } cases[] = {
        {"missing package", lb.Url("gone.zip"), L"(FETCH_FILE_INFO_FAILED: HTTP 404)"},
        {"closed port", lb.RefusedUrl("gone.zip"), L"(FETCH_FILE_INFO_FAILED: could not connect, curl 7)"},
        {"unknown host", "http://qv-nowhere.invalid/gone.zip", L"(FETCH_FILE_INFO_FAILED: host not resolved, curl 6)"},
        {"self-signed certificate", lb.SelfSignedUrl("gone.zip"), L"(FETCH_FILE_INFO_FAILED: certificate not trusted ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer({{"interior_version", 100},
                {"increment_files",
                 {{{"increment_url", c.url}, {"increment_md5", std::string(32, 'f')}, {"increment_version", "101"}}}}});
        const auto lines = LogLinesOf([&] { EXPECT_EQ(UpdateResult::DownloadFailed, Run()); });
        EXPECT_EQ(3u, LinesWith(lines, L"[IncreUpgradeHandler] downloaded game package " + Widen(c.url) +
                                           L" error: 31 " + c.cause))
            << Joined(lines);
    }
}

// ver.ini's ver_code is sent as the installed version: "1.0.4" read as its leading digits once
// asked as version 1, and that answer's full package emptied the folder. A value that is not a
// whole number, which nothing shows an update wrote (by hand, or an older launcher's whose record is
// gone), is asked as an install without a version, but nothing is installed over the game: the game
// starts as it is (VersionUnknown), and the line names the fix. It once ended every start with
// "Check Failure", nothing asked.
TEST_F(IncreUpdate, AVerCodeThatIsNotAWholeNumberIsNamedAndNothingIsInstalledOverTheGame) {
    const std::string zip = MakeZip(work, {{"game.dat", "version 104"}});
    const json full = {{"external_version", "1.0.4"}, {"interior_version", 104}, {"url", Serve("full.zip", zip)},
                       {"md5", Md5Of(zip)}};
    const struct {
        std::string written;
        int result;
        std::string asked;  // the interior_version of the request
    } cases[] = {
        {"1.0.4", UpdateResult::VersionUnknown, "0"},
        {"99999999999", UpdateResult::VersionUnknown, "0"},
        {"-104", UpdateResult::VersionUnknown, "0"},
        {"1 04", UpdateResult::VersionUnknown, "0"},
        {"104", UpdateResult::AlreadyLatest, "104"},
        {"", UpdateResult::Updated, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        DeleteDirectoryTree(game);
        CreateDirectoryW(game.c_str(), nullptr);
        WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0.4\r\nver_code=" + c.written + "\r\n");
        WriteAll(game + L"saves.dat", "the player's");
        const auto before = Snapshot(game);
        params->ver_code = 100;
        // The service answers with the version it has: the full package for an install without one.
        AnswerSequence({c.asked == "0" ? full : json{{"interior_version", 104}}, {{"interior_version", 104}}});
        const size_t before_queries = VersionQueries().size();
        int result = -1;
        const auto lines = LogLinesOf([&] { result = Run(); });
        const std::wstring named = L"[IncreUpgradeHandler] ver.ini's ver_code \"" + Widen(c.written) +
                                   L"\" is not a whole number and no update wrote it: asked as interior_version=0 "
                                   L"(answered), nothing installed; the game starts as it is";
        const auto queries = VersionQueries();
        EXPECT_EQ(c.result, result);
        ASSERT_LT(before_queries, queries.size());
        EXPECT_NE(std::string::npos, queries[before_queries].find("interior_version=" + c.asked + "&"))
            << queries[before_queries];
        if (c.result == UpdateResult::VersionUnknown) {
            EXPECT_EQ(1u, LinesWith(lines, named)) << Joined(lines);
            EXPECT_TRUE(Snapshot(game) == before) << "the game folder changed";
        } else {
            EXPECT_EQ(0u, LinesWith(lines, L"is not a whole number")) << Joined(lines);
        }
    }
    EXPECT_EQ(1u, GetsOf("full.zip")) << "only the install without ver_code fetched it";
}

// A version that ver.ini would record as ver_code must be one the next request can send: a dotted
// "1.0.5" was installed and written there, and every later start refused it. The answer is refused
// before anything is fetched, for that start only: once the service is mended the next start updates.
TEST_F(IncreUpdate, AnAnswerWhoseVersionVerIniCouldNotSendIsRefusedBeforeAnythingIsFetched) {
    const std::string zip = MakeZip(work, {{"game.dat", "version 105"}});
    const std::string url = Serve("p105.zip", zip);
    const struct {
        const char* name;
        json dotted, mended;
        std::wstring line;
    } cases[] = {
        {"full package",
         {{"external_version", "1.0.5"}, {"interior_version", "1.0.5"}, {"url", url}, {"md5", Md5Of(zip)}},
         {{"external_version", "1.0.5"}, {"interior_version", "105"}, {"url", url}, {"md5", Md5Of(zip)}},
         L"[IncreUpgradeHandler] the version answer's interior_version \"1.0.5\" is not a whole number: nothing is "
         L"fetched (interior_version and increment_version must be digits only, at most 2147483647, such as "
         L"\"105\": ver.ini records them as ver_code, which the next request sends), answer {"},
        {"increment",
         {{"external_version", "1.0.5"},
          {"interior_version", "1.0.5"},
          {"increment_files",
           {{{"increment_url", url}, {"increment_md5", Md5Of(zip)}, {"increment_version", "1.0.5"}}}}},
         {{"external_version", "1.0.5"},
          {"interior_version", "105"},
          {"increment_files",
           {{{"increment_url", url}, {"increment_md5", Md5Of(zip)}, {"increment_version", "105"}}}}},
         L"[IncreUpgradeHandler] the version answer's increment_version \"1.0.5\" is not a whole number: nothing is "
         L"fetched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0.4\r\nver_code=104\r\n");
        params->version_request_attempts = 2;
        Answer(c.dotted);
        rec.Clear();
        const size_t fetched = GetsOf("p105.zip");
        int result = -1;
        const auto lines = LogLinesOf([&] { result = Run(); });
        EXPECT_EQ(UpdateResult::VersionCheckFailed, result);
        EXPECT_EQ((std::vector<uint16_t>{1, 2}), rec.States());
        EXPECT_EQ(2u, LinesWith(lines, c.line)) << Joined(lines);
        EXPECT_EQ(fetched, GetsOf("p105.zip"));
        EXPECT_EQ(L"104", VerIni(L"ver_code"));
        EXPECT_FALSE(Exists(dir + L"1.0.5_1.0.5"));

        Answer(c.mended);
        EXPECT_EQ(UpdateResult::Updated, Run());
        EXPECT_EQ("version 105", ReadAll(game + L"game.dat"));
        EXPECT_EQ(L"105", VerIni(L"ver_code"));
        EXPECT_EQ(105, params->ver_code);
        DeleteFileW((game + L"game.dat").c_str());
    }
}

// A ver.ini holding a dotted version that an install of an earlier launcher wrote from the answer
// is asked as an install without a version: the mended service's full package brings a whole
// number. The record shows an update wrote such a value: the same one, or (the usual outcome of an
// install that failed after it) another of that form. Recognised only when the record held the
// same text, the second locked the game out for good.
TEST_F(IncreUpdate, ADottedVerCodeAnUpdateWroteIsAskedAsNoVersionAndRecovered) {
    const std::string zip = MakeZip(work, {{"game.dat", "version 104"}});
    for (const wchar_t* recorded : {L"1.0.5", L"1.0.6"}) {
        SCOPED_TRACE(Narrow(recorded));
        DeleteFileW((game + L"game.dat").c_str());
        WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0.5\r\nver_code=1.0.5\r\n");
        WritePrivateProfileStringW(L"UnZipDataInfo", L"vercode", recorded, settings.c_str());
        AnswerSequence({{{"external_version", "1.0.4"}, {"interior_version", "104"},
                         {"url", Serve("full104.zip", zip)}, {"md5", Md5Of(zip)}},
                        {{"external_version", "1.0.4"}, {"interior_version", "104"}}});
        const size_t before = VersionQueries().size();
        int result = -1;
        const auto lines = LogLinesOf([&] { result = Run(); });
        EXPECT_EQ(UpdateResult::Updated, result);
        EXPECT_EQ(1u, LinesWith(lines, L"[IncreUpgradeHandler] ver.ini's ver_code \"1.0.5\" is not a whole number; an "
                                       L"update wrote it from an earlier version answer: asked as an install without "
                                       L"a version (interior_version=0)"))
            << Joined(lines);
        const auto queries = VersionQueries();
        ASSERT_EQ(before + 2, queries.size());
        EXPECT_NE(std::string::npos, queries[before].find("&interior_version=0&")) << queries[before];
        EXPECT_NE(std::string::npos, queries[before + 1].find("&interior_version=104&")) << queries[before + 1];
        EXPECT_EQ("version 104", ReadAll(game + L"game.dat"));
        EXPECT_EQ(L"104", VerIni(L"ver_code"));
        // The next start asks with the installed version and finds the game current.
        Answer({{"external_version", "1.0.4"}, {"interior_version", "104"}});
        EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
        EXPECT_NE(std::string::npos, VersionQueries().back().find("&interior_version=104&"));
    }
}

// An answer whose HTTP status is not 2xx is a failed request whatever its body, and the log names
// the status with the start of the body: 404, 500 and a 200 "error" all read "failed: error" once,
// and a 503 whose body was a JSON "code" 0 found the game current.
TEST_F(IncreUpdate, AVersionAnswerThatIsNotA2xxFailsAndItsStatusIsNamed) {
    params->version_request_attempts = 1;
    const struct {
        const char* name;
        json route;
        std::wstring line;
    } cases[] = {
        {"404", {{"status", 404}, {"body", "not found\n"}},
         L"[IncreUpgradeHandler] Request Network of Incre Upgrade error: 4 (HTTP 404, answer starting \"not found \"), "
         L"address "},
        {"500", {{"status", 500}, {"body", "version service down"}},
         L"[IncreUpgradeHandler] Request Network of Incre Upgrade error: 4 (HTTP 500, answer starting "
         L"\"version service down\"), address "},
        {"503 with a JSON code 0", {{"status", 503}, {"json", {{"code", 0}, {"data", {{"interior_version", 100}}}}}},
         L"[IncreUpgradeHandler] Request Network of Incre Upgrade error: 4 (HTTP 503, answer starting "
         L"\"{\"code\":0,\"data\":{\"interior_version\":100}}\"), address "},
        {"200 that is no answer", {{"body", "error"}},
         L"[IncreUpgradeHandler] Request Incre Upgrade failed: error (HTTP 200)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json route = c.route;
        route["path"] = "client/update";
        ASSERT_TRUE(lb.Route(route));
        int result = -1;
        const auto lines = LogLinesOf([&] { result = Run(); });
        EXPECT_EQ(UpdateResult::VersionCheckFailed, result);
        EXPECT_EQ(1u, LinesWith(lines, c.line)) << Joined(lines);
    }
}

TEST_F(IncreUpdate, FullPackageReplacesTheGameFolderAndAsksForIncrementsAgain) {
    const std::string big = Content("big", 300000);
    const std::string zip = MakeZip(work, {{"bin/game.dat", big}, {"game.ini", "a=1\n"}});
    WriteAll(game + L"old.dat", "from the old version");
    params->ver_code = 99;
    const json full = {{"external_version", "1.0.1"}, {"interior_version", "100"},
                       {"url", Serve("full.zip", zip)}, {"md5", "\"" + Md5Of(zip) + "\""}};
    AnswerSequence({full, {{"external_version", "1.0.1"}, {"interior_version", "100"}}});

    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_TRUE(ReadAll(game + L"bin\\game.dat") == big);
    EXPECT_EQ("a=1\n", ReadAll(game + L"game.ini"));
    EXPECT_FALSE(Exists(game + L"old.dat"));
    EXPECT_EQ(L"1.0.1", VerIni(L"version"));
    EXPECT_EQ(L"100", VerIni(L"ver_code"));
    EXPECT_EQ(100, params->ver_code);
    EXPECT_EQ("1.0.1", params->version);
    // The second request carries the new version number.
    const auto queries = VersionQueries();
    ASSERT_EQ(2u, queries.size());
    EXPECT_NE(std::string::npos, queries[0].find("&interior_version=99&"));
    EXPECT_NE(std::string::npos, queries[1].find("&interior_version=100&"));
    EXPECT_FALSE(Exists(dir + L"1.0.1_100"));
    EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
    EXPECT_EQ(L"100", UnzipKey(L"vercode"));
    EXPECT_EQ("80011:0 80012:0 80013:0 80014:0", rec.ReportTrail());
    EXPECT_EQ((std::vector<uint16_t>{1, 3, 4, 9}), rec.States());
    EXPECT_EQ(std::to_string(zip.size()), std::to_string(params->total_bytes));
}

// A successful update says what it asked, what the answer offered, each package it installed and
// the version it ended at ("action ret:0" alone told an operator nothing). The second answer, after
// the full package, offers only its increment: the first one's package is not read into it again.
TEST_F(IncreUpdate, ASuccessfulUpdateLogsWhatItAskedGotAndInstalled) {
    const std::string zip = MakeZip(work, {{"game.dat", "v100"}});
    const std::string inc = MakeZip(work, {{"game.dat", "v101"}});
    params->ver_code = 99;
    const json full = {{"external_version", "1.0.1"}, {"interior_version", "100"},
                       {"url", Serve("full.zip", zip) + "?sig=secret"}, {"md5", Md5Of(zip)}};
    const json then = {{"external_version", "1.0.1"},
                       {"interior_version", "100"},
                       {"increment_files",
                        {{{"increment_url", Serve("inc.zip", inc)}, {"increment_md5", Md5Of(inc)}, {"increment_version", "101"}}}}};
    AnswerSequence({full, then});
    const auto lines = LogLinesOf([&] { EXPECT_EQ(UpdateResult::Updated, Run()); });
    const std::wstring expected[] = {
        L"[IncreUpgradeHandler] asked with interior_version=99, the answer offers version 100 (1.0.1): the full "
        L"package " + Widen(lb.Url("full.zip")) + L" (query of 11 bytes)",
        L"[IncreUpgradeHandler] installed the full package " + Widen(lb.Url("full.zip")) + L" (query of 11 bytes) of "
        L"version 100",
        L"[IncreUpgradeHandler] asked with interior_version=100, the answer offers version 100 (1.0.1): 1 increment "
        L"package up to version 101",
        L"[IncreUpgradeHandler] installed the increment package " + Widen(lb.Url("inc.zip")) + L" of version 101",
        L"[IncreUpgradeHandler] update done: the game is at version 101 (1.0.1)",
    };
    size_t at = 0;
    for (const std::wstring& line : expected) {
        const auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), line);
        ASSERT_NE(found, lines.end()) << Narrow(line) << "\n--- in order among:\n" << Joined(lines);
        at = static_cast<size_t>(found - lines.begin()) + 1;
    }
    EXPECT_EQ(0u, LinesWith(lines, L"secret")) << Joined(lines);
    EXPECT_EQ("v101", ReadAll(game + L"game.dat"));
}

TEST_F(IncreUpdate, SubPackagesAreJoinedByteExact) {
    const std::string big = Content("parts", 500000);
    const std::string zip = MakeZip(work, {{"data/a.pak", big}, {"b.txt", "bee"}});
    const size_t third = zip.size() / 3;
    const std::string parts[] = {zip.substr(0, third), zip.substr(third, third), zip.substr(2 * third)};
    json subs = json::array();
    for (int i = 0; i < 3; ++i) {
        subs.push_back({{"subpackage_url", Serve("part" + std::to_string(i), parts[i])},
                        {"subpackage_md5", Md5Of(parts[i])}});
    }
    params->ver_code = 1;
    AnswerSequence({{{"external_version", "2.0"}, {"interior_version", 2}, {"subpackage_files", subs}},
                    {{"interior_version", 2}}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_TRUE(ReadAll(game + L"data\\a.pak") == big);
    EXPECT_EQ("bee", ReadAll(game + L"b.txt"));
    EXPECT_EQ(L"2", VerIni(L"ver_code"));
    EXPECT_FALSE(Exists(dir + L"2.0_2"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(1u, GetsOf("part" + std::to_string(i)));
}

// Increments run in ascending order of their versions, whatever the answer's order, and ver.ini
// follows each one. A service listing the oldest first ([105, 106]) once had 106 applied and 105
// over it (ver_code 105, and both fetched again at every start); one that lists every increment at
// each start finds the game current once they are in.
TEST_F(IncreUpdate, IncrementsAppliedInAscendingOrderOfTheirVersions) {
    json incs = json::array();
    for (int v : {105, 106}) {
        const std::string zip = MakeZip(work, {{"v.txt", std::to_string(v)}, {"f" + std::to_string(v), "x"}});
        incs.push_back({{"increment_url", Serve("inc" + std::to_string(v), zip)},
                        {"increment_md5", Md5Of(zip)},
                        {"increment_version", v}});
    }
    params->ver_code = 104;
    // The same version number: only the increments are applied, the offered full package is not.
    Answer({{"external_version", "1.0.6"}, {"interior_version", 104}, {"url", lb.Url("never.zip")},
            {"md5", std::string(32, 'a')}, {"increment_files", incs}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ("106", ReadAll(game + L"v.txt"));
    EXPECT_TRUE(Exists(game + L"f105") && Exists(game + L"f106"));
    EXPECT_EQ(L"106", VerIni(L"ver_code"));
    EXPECT_EQ(L"1.0.6", VerIni(L"version"));
    // The run goes on from each increment's version, so its reports and a retry name the new one.
    EXPECT_EQ(106, params->ver_code);
    EXPECT_EQ("1.0.6", params->version);
    EXPECT_EQ(0u, GetsOf("never.zip"));
    std::vector<std::string> order;
    for (const ReportRecord& r : rec.Reports())
        if (r.id == "80013") order.push_back(r.extra);
    EXPECT_EQ((std::vector<std::string>{"105", "106"}), order);
    EXPECT_EQ((std::vector<uint16_t>{1, 3, 4, 9, 4, 9}), rec.States());

    // The next start: the service lists both again, and the current version.
    rec.Clear();
    Answer({{"external_version", "1.0.6"}, {"interior_version", 106}, {"increment_files", incs}});
    const auto lines = LogLinesOf([&] { EXPECT_EQ(UpdateResult::AlreadyLatest, Run()); });
    EXPECT_EQ(1u, GetsOf("inc105"));
    EXPECT_EQ(1u, GetsOf("inc106"));
    EXPECT_EQ(1u, LinesWith(lines, L"[IncreUpgradeHandler] the increment package " + Widen(lb.Url("inc105")) +
                                       L" of version 105 is at or below the installed ver_code 106: not applied"))
        << Joined(lines);
    EXPECT_EQ(L"106", VerIni(L"ver_code"));
}

// A package already complete in the update folder is not fetched again.
TEST_F(IncreUpdate, CompletePackagesInTheUpdateFolderAreNotFetchedAgain) {
    const std::string full = MakeZip(work, {{"g.dat", "full"}});
    const std::string inc = MakeZip(work, {{"i.dat", "increment"}});
    params->ver_code = 4;
    const std::wstring temp = dir + L"v5_5\\";
    CreateDirectoryW(temp.c_str(), nullptr);
    WriteAll(temp + L"game_all_package_5", full);
    WriteAll(temp + L"game_increate_6", inc);
    ASSERT_TRUE(lb.Route({{"path", "gone.zip"}, {"status", 404}}));
    // The service may write an MD5 in capitals.
    std::string upper = Md5Of(inc);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const json incs = {{{"increment_url", lb.Url("gone.zip")}, {"increment_md5", upper}, {"increment_version", 6}}};
    AnswerSequence({{{"external_version", "v5"}, {"interior_version", 5}, {"url", lb.Url("gone.zip")}, {"md5", Md5Of(full)}},
                    {{"external_version", "v5"}, {"interior_version", 5}, {"increment_files", incs}}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ("full", ReadAll(game + L"g.dat"));
    EXPECT_EQ("increment", ReadAll(game + L"i.dat"));
    EXPECT_EQ(0u, GetsOf("gone.zip"));
    // The full package still reports its download, the increment does not.
    EXPECT_EQ("80011:0 80012:0 80013:0 80014:0 80013:0 80014:0", rec.ReportTrail());
    EXPECT_EQ(L"6", VerIni(L"ver_code"));
}

TEST_F(IncreUpdate, PendingUnpackIsRedoneBeforeTheVersionCheck) {
    const std::string zip = MakeZip(work, {{"redo.dat", "redone"}});
    const std::wstring temp = dir + L"old_100\\";
    CreateDirectoryW(temp.c_str(), nullptr);
    WriteAll(temp + L"game_increate_100", zip);
    WriteIniText(settings, L"UnZipDataInfo", L"uzipfile", temp + L"game_increate_100");
    WriteIniText(settings, L"UnZipDataInfo", L"uzipfloder", temp);
    WriteIniText(settings, L"UnZipDataInfo", L"uzipdestfloder", game);
    WriteIniText(settings, L"UnZipDataInfo", L"vercode", L"100");
    params->ver_code = 99;
    // The service already says 100: after the redone unpack the game is current.
    Answer({{"external_version", "1"}, {"interior_version", 100}});
    auto h = NewHandler();
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run(h));
    EXPECT_EQ("redone", ReadAll(game + L"redo.dat"));
    EXPECT_EQ(L"100", VerIni(L"ver_code"));
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
    EXPECT_EQ(L"", UnzipKey(L"uzipdestfloder"));
    EXPECT_EQ((std::vector<uint16_t>{1, 9, 3}), rec.States());
    EXPECT_EQ("", rec.ReportTrail());
}

// An unpack finished at a later start writes the version text with the code: the record keeps
// both (the game once showed its old version with the new code).
TEST_F(IncreUpdate, UnpackFinishedAtTheNextStartWritesBothVersions) {
    const std::string zip = MakeZip(work, {{"redo.dat", "redone"}});
    const std::wstring temp = dir + L"1.0.5_100\\";
    CreateDirectoryW(temp.c_str(), nullptr);
    WriteAll(temp + L"game_increate_100", zip);
    WriteIniText(settings, L"UnZipDataInfo", L"uzipfile", temp + L"game_increate_100");
    WriteIniText(settings, L"UnZipDataInfo", L"uzipfloder", temp);
    WriteIniText(settings, L"UnZipDataInfo", L"uzipdestfloder", game);
    WriteIniText(settings, L"UnZipDataInfo", L"vercode", L"100");
    WriteIniText(settings, L"UnZipDataInfo", L"uzipversion", L"1.0.5");
    params->ver_code = 99;
    Answer({{"external_version", "1.0.5"}, {"interior_version", 100}});
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    EXPECT_EQ("redone", ReadAll(game + L"redo.dat"));
    EXPECT_EQ(L"1.0.5", VerIni(L"version"));
    EXPECT_EQ(L"100", VerIni(L"ver_code"));
    EXPECT_EQ(L"", UnzipKey(L"uzipversion"));
}

// A game folder at a drive root has no place beside it for the update's folder, which once became
// a folder relative to the current directory (every start failed): refused, nothing made.
TEST_F(IncreUpdate, GameFolderAtADriveRootIsRefused) {
    params->ver_code = 1;
    params->open_auto_install_path = "1";
    WritePrivateProfileStringW(L"GameInfo", L"game_install_path", L"q:\\", settings.c_str());
    Answer({{"external_version", "n"}, {"interior_version", 2}});
    LogFile log(dir + L"update.log");
    EXPECT_EQ(UpdateResult::DownloadFailed, Run());
    EXPECT_TRUE(log.Holds(L"the game folder q:\\ is a drive root"));
    EXPECT_FALSE(Exists(L"n_2"));
}

TEST_F(IncreUpdate, PendingUnpackThatFailsIsClearedAndTheUpdateRunsNormally) {
    const std::wstring temp = dir + L"old_100\\";
    CreateDirectoryW(temp.c_str(), nullptr);
    WriteAll(temp + L"game_increate_100", "not a zip");
    WriteIniText(settings, L"UnZipDataInfo", L"uzipfile", temp + L"game_increate_100");
    WriteIniText(settings, L"UnZipDataInfo", L"uzipfloder", temp);
    WriteIniText(settings, L"UnZipDataInfo", L"uzipdestfloder", game);
    Answer({{"interior_version", 100}});
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(L"", UnzipKey(L"uzipfile"));

    // A record whose archive is gone can never be finished: it goes.
    WriteIniText(settings, L"UnZipDataInfo", L"uzipfile", dir + L"missing.zip");
    WriteIniText(settings, L"UnZipDataInfo", L"uzipdestfloder", game);
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
    EXPECT_EQ(L"", UnzipKey(L"uzipdestfloder"));
}

// The single full package gets one attempt per run: 106 three times in a process, then 104.
TEST_F(IncreUpdate, SingleFullPackageFailuresRetryThreeTimesThenGiveUp) {
    ASSERT_TRUE(lb.Route({{"path", "missing.zip"}, {"status", 404}}));
    params->ver_code = 1;
    Answer({{"external_version", "e"}, {"interior_version", 2}, {"url", lb.Url("missing.zip")},
            {"md5", std::string(32, '0')}});
    std::vector<int> results;
    for (int i = 0; i < 4; ++i) results.push_back(Run());
    EXPECT_EQ((std::vector<int>{106, 106, 106, 104}), results);
    EXPECT_TRUE(rec.HasState(UpgradeState::DownloadFailed));
    const auto warnings = rec.Warnings();
    EXPECT_EQ(4, std::count(warnings.begin(), warnings.end(), std::string("104002")));
    // The update folder stays for a later run.
    EXPECT_TRUE(Exists(dir + L"e_2"));
}

// A wrong MD5 in the answer gives the same bytes at every attempt: once two attempts computed the
// same MD5 the package is not fetched again in that start (it once was four times per start for a
// full package, three for an increment), while bytes that differ at each attempt (damaged on the
// way) keep their three. The bytes stay where the package goes: the player's retry compares them
// with the answer first, and an answer corrected to their MD5 installs them without a download.
TEST_F(IncreUpdate, AWrongMd5IsNotFetchedAgainForTheSameBytes) {
    const std::string zip = MakeZip(work, {{"a.dat", "the published package"}});
    const std::string wrong(32, 'f');
    const std::wstring sameBytes = L"gave the same bytes as the attempt before (MD5 " + Widen(Md5Of(zip)) +
                                   L", the version answer says " + Widen(wrong) + L"): not fetched again in this start";
    const json incs = {{{"increment_url", Serve("inc.zip", zip)}, {"increment_md5", wrong}, {"increment_version", "101"}}};
    Answer({{"interior_version", 100}, {"increment_files", incs}});
    auto lines = LogLinesOf([&] { EXPECT_EQ(UpdateResult::DownloadFailed, Run()); });
    EXPECT_EQ(2u, GetsOf("inc.zip"));
    EXPECT_EQ(1u, LinesWith(lines, sameBytes)) << Joined(lines);
    EXPECT_TRUE(rec.HasState(UpgradeState::HashMismatch));
    auto warnings = rec.Warnings();
    EXPECT_EQ(2, std::count(warnings.begin(), warnings.end(), std::string("104003")));
    EXPECT_EQ("80011:0 80012:104", rec.ReportTrail());
    EXPECT_EQ(L"", VerIni(L"ver_code"));
    // The player's retry: the kept bytes are compared first, then fetched once, the same again.
    EXPECT_EQ(UpdateResult::DownloadFailed, Run());
    EXPECT_EQ(3u, GetsOf("inc.zip"));
    // The answer corrected to the package's MD5: installed from the kept bytes.
    Answer({{"interior_version", 100},
            {"increment_files", {{{"increment_url", lb.Url("inc.zip")}, {"increment_md5", Md5Of(zip)},
                                  {"increment_version", "101"}}}}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ(3u, GetsOf("inc.zip"));
    EXPECT_EQ("the published package", ReadAll(game + L"a.dat"));

    // The single full package: one attempt per run, then the run controller's new run (106); its
    // second attempt finds the same bytes and gives up (104) instead of two more runs.
    rec.Clear();
    params->ver_code = 1;
    Answer({{"external_version", "e"}, {"interior_version", 2}, {"url", Serve("full.zip", zip)}, {"md5", wrong}});
    std::vector<int> results;
    for (int i = 0; i < 2; ++i) results.push_back(Run());
    EXPECT_EQ((std::vector<int>{UpdateResult::RetryUpdate, UpdateResult::DownloadFailed}), results);
    EXPECT_EQ(2u, GetsOf("full.zip"));

    // Damaged on the way: other bytes at each request, three attempts.
    json seq = json::array();
    for (int seed = 1; seed <= 12; ++seed) seq.push_back({{"gen", {{"size", 5000}, {"seed", seed}}}});
    ASSERT_TRUE(lb.Route({{"path", "flaky.zip"}, {"gen", {{"size", 5000}, {"seed", 0}}}, {"sequence", seq}}));
    params->ver_code = 100;
    Answer({{"interior_version", 100},
            {"increment_files", {{{"increment_url", lb.Url("flaky.zip")}, {"increment_md5", wrong}, {"increment_version", "102"}}}}});
    lines = LogLinesOf([&] { EXPECT_EQ(UpdateResult::DownloadFailed, Run()); });
    EXPECT_EQ(3u, GetsOf("flaky.zip"));
    EXPECT_EQ(0u, LinesWith(lines, L"gave the same bytes")) << Joined(lines);
}

// A package that fails its MD5 logs the download's MD5 beside the answer's (a stale answer and a
// damaged package look alike otherwise); one that fails on the network names the engine's result.
TEST_F(IncreUpdate, FailedDownloadsLogWhatTheOperatorNeeds) {
    const std::string zip = MakeZip(work, {{"a", "b"}});
    const std::string expected(32, 'f');
    ASSERT_TRUE(lb.Route({{"path", "gone.zip"}, {"status", 404}}));
    const struct {
        const char* what;
        std::string url;
        std::wstring line;
        size_t attempts;  // the same bytes twice end the attempts; a failed transfer has three
    } cases[] = {
        {"MD5 differs", Serve("inc.zip", zip),
         L"[IncreUpgradeHandler] downloaded game package verify not pass: " + Widen(expected) +
             L" expected (the version answer), " + Widen(Md5Of(zip)) + L" computed (the download), address " +
             Widen(lb.Url("inc.zip")),
         2},
        {"not found", lb.Url("gone.zip?sig=secret"),
         L"[IncreUpgradeHandler] downloaded game package " + Widen(lb.Url("gone.zip")) + L" (query of 11 bytes) error: ",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer({{"interior_version", 100},
                {"increment_files",
                 {{{"increment_url", c.url}, {"increment_md5", expected}, {"increment_version", "101"}}}}});
        const auto lines = LogLinesOf([&] { EXPECT_EQ(UpdateResult::DownloadFailed, Run()); });
        EXPECT_EQ(c.attempts, LinesWith(lines, c.line)) << Joined(lines);
        EXPECT_EQ(0u, LinesWith(lines, L"secret")) << Joined(lines);
    }
}

// A full package older than the installed version is installed, with a line that names both: a
// static answer for every version reinstalls the game at each start, and the log now says why.
TEST_F(IncreUpdate, AnOlderFullPackageIsInstalledWithAWarning) {
    const std::string zip = MakeZip(work, {{"game.dat", "v104"}});
    const std::string url = Serve("full.zip", zip);
    const struct {
        int installed;
        size_t lines;
    } cases[] = {{99, 0}, {105, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        // The installed version as the game folder holds it: the run reads it once it holds the lock.
        WriteAll(game + L"ver.ini", "[General]\r\nver_code=" + std::to_string(c.installed) + "\r\n");
        params->ver_code = c.installed;
        AnswerSequence({{{"external_version", "1.0.4"}, {"interior_version", "104"}, {"url", url}, {"md5", Md5Of(zip)}},
                        {{"external_version", "1.0.4"}, {"interior_version", "104"}}});
        const auto lines = LogLinesOf([&] { EXPECT_EQ(UpdateResult::Updated, Run()); });
        EXPECT_EQ(c.lines, LinesWith(lines, L"[IncreUpgradeHandler] warning: the version answer offers the full package "
                                            L"of version 104, below the installed ver_code 105; installing it "
                                            L"(a roll-back)."))
            << Joined(lines);
        EXPECT_EQ("v104", ReadAll(game + L"game.dat"));
        EXPECT_EQ(L"104", VerIni(L"ver_code"));
    }
}

// The version answer over plain HTTP from a host that is not this machine's loopback is said once
// in the log, and asked all the same; loopback addresses (the tests', the demo's) say nothing.
TEST_F(IncreUpdate, AVersionAnswerOverPlainHttpIsSaidOnce) {
    params->version_request_attempts = 1;
    Answer({{"interior_version", 100}});
    auto lines = LogLinesOf([&] { EXPECT_EQ(UpdateResult::AlreadyLatest, Run()); });
    const std::wstring warning = L"[IncreUpgradeHandler] warning: the version answer is asked over plain HTTP from ";
    EXPECT_EQ(0u, LinesWith(lines, warning)) << Joined(lines);
    // 0.0.0.0 is no loopback name, and a connection to it stays on this machine (nothing listens).
    params->update_request_url = "http://0.0.0.0:9/client/update";
    lines = LogLinesOf([&] {
        EXPECT_EQ(UpdateResult::VersionCheckFailed, Run());
        EXPECT_EQ(UpdateResult::VersionCheckFailed, Run());
    });
    EXPECT_EQ(1u, LinesWith(lines, warning + L"http://0.0.0.0:9/client/update (query of ")) << Joined(lines);
    EXPECT_EQ(2u, LinesWith(lines, L"Request Network of Incre Upgrade error: ")) << "asked all the same";
}

// An increment whose entries would leave the game folder is refused; the record stays for the next
// run, ver.ini does not change.
TEST_F(IncreUpdate, PackageClimbingOutOfTheGameFolderIsRefused) {
    const std::string zip = MakeZip(work, {{"../escaped.dat", "bad"}, {"ok.dat", "ok"}});
    const json incs = {{{"increment_url", Serve("evil.zip", zip)}, {"increment_md5", Md5Of(zip)},
                        {"increment_version", 101}}};
    Answer({{"external_version", "x"}, {"interior_version", 100}, {"increment_files", incs}});
    EXPECT_EQ(UpdateResult::PackageUnusable, Run());
    EXPECT_FALSE(Exists(dir + L"escaped.dat"));
    EXPECT_TRUE(rec.HasState(UpgradeState::InstallFailed));
    EXPECT_EQ(L"", VerIni(L"ver_code"));
    // Another try would refuse it again: it goes, and its MD5 is remembered.
    EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
    EXPECT_FALSE(Exists(dir + L"x_100"));
    EXPECT_EQ(Widen(Md5Of(zip)), UnzipKey(L"unusablemd5"));
    EXPECT_EQ(L"-12", UnzipKey(L"unusablecode"));
    const auto warnings = rec.Warnings();
    EXPECT_EQ(1, std::count(warnings.begin(), warnings.end(), std::string("104004")));
    EXPECT_EQ("80011:0 80012:0 80013:0 80014:105", rec.ReportTrail());
}

// A package refused for an entry's name has one verdict whichever unpacker read its names: beside a
// UTF-8 name (the second unpacker reads such a package) as in an ASCII package, a device name is
// recorded unusable with -12 and a name Windows cannot make with -15; the next start does not
// fetch either again.
TEST_F(IncreUpdate, APackageRefusedForANameIsUnusableWhicheverUnpackerReadsIt) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> entries;
        const wchar_t* code;
    };
    const Case cases[] = {
        {"a device name", {{"ok.txt", "ok"}, {"textures/aux.png", "x"}}, L"-12"},
        {"a device name beside a UTF-8 name", {{"donn\xC3\xA9" "es.txt", "d"}, {"textures/aux.png", "x"}}, L"-12"},
        {"a name Windows cannot make", {{"ok.txt", "ok"}, {"what?.txt", "x"}}, L"-15"},
        {"a name Windows cannot make beside a UTF-8 name", {{"donn\xC3\xA9" "es.txt", "d"}, {"what?.txt", "x"}}, L"-15"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearUnzipKeys();
        const std::string zip = MakeZip(work, c.entries);
        const std::string rel = "refused_name" + std::to_string(++n) + ".zip";
        params->ver_code = 100;
        Answer({{"external_version", "x"}, {"interior_version", 100}, {"increment_files", OneIncrement(rel, zip)}});
        EXPECT_EQ(UpdateResult::PackageUnusable, Run());
        EXPECT_EQ(Widen(Md5Of(zip)), UnzipKey(L"unusablemd5"));
        EXPECT_EQ(c.code, UnzipKey(L"unusablecode"));
        EXPECT_FALSE(Exists(game + L"ok.txt"));
        const size_t gets = GetsOf(rel);
        EXPECT_EQ(UpdateResult::PackageUnusable, Run());
        EXPECT_EQ(gets, GetsOf(rel)) << "fetched again";
    }
}

// An increment that brings "ver.ini." (which Windows makes ver.ini) and a folder with a trailing
// blank installs them where Windows puts them, its version keys written over the one it brings.
TEST_F(IncreUpdate, NamesWithTrailingDotsOrBlanksInstallWhereWindowsPutsThem) {
    WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0\r\nver_code=100\r\n");
    const std::string zip =
        MakeZip(work, {{"ver.ini.", "[General]\r\nversion=1.0\r\nver_code=100\r\nchannel=7\r\n"}, {"data /x.pak", "new"}});
    Answer({{"external_version", "1.1"}, {"interior_version", 100}, {"increment_files", OneIncrement("dots.zip", zip)}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ("new", ReadAll(game + L"data\\x.pak"));
    EXPECT_EQ(L"101", VerIni(L"ver_code"));
    EXPECT_EQ(L"7", VerIni(L"channel"));
}

// A package that names the version record in other letters ahead of an entry that climbs out is
// refused before it writes anything: the game folder stays byte for byte, ver.ini included, so
// the next run does not ask the service with a forged version.
TEST_F(IncreUpdate, RefusedPackageLeavesTheGameFolderAsItWas) {
    WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0\r\nver_code=100\r\n");
    WriteAll(game + L"data.pak", "old game data");
    CreateDirectoryW((game + L"bin").c_str(), nullptr);
    WriteAll(game + L"bin\\game.exe", "old exe");
    const auto before = Snapshot(game);
    const std::string zip = MakeZip(work, {{"VER.INI", "[General]\r\nversion=9.9\r\nver_code=999\r\n"},
                                           {"bin/game.exe", "new exe"},
                                           {"sub/../../escaped.dat", "bad"}});
    const json incs = {{{"increment_url", Serve("evil.zip", zip)}, {"increment_md5", Md5Of(zip)},
                        {"increment_version", 101}}};
    Answer({{"external_version", "1.1"}, {"interior_version", 100}, {"increment_files", incs}});
    EXPECT_EQ(UpdateResult::PackageUnusable, Run());
    EXPECT_TRUE(Snapshot(game) == before) << "the game folder changed";
    EXPECT_FALSE(Exists(dir + L"escaped.dat"));
    EXPECT_EQ(L"100", VerIni(L"ver_code"));
    EXPECT_EQ(L"1.0", VerIni(L"version"));
}

// A zip whose second entry's data is damaged: the first entry unpacks, the second fails its CRC.
std::string DamagedZip(const std::wstring& work, const std::map<std::string, std::string>& entries) {
    std::string zip = MakeZip(work, entries);
    const size_t second = zip.find("PK\x03\x04", 4);
    EXPECT_NE(std::string::npos, second);
    auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(zip[at])) |
                                       static_cast<size_t>(static_cast<unsigned char>(zip[at + 1])) << 8; };
    const size_t data = second + 30 + u16(second + 26) + u16(second + 28);
    for (size_t i = data + 2000; i < data + 2016; ++i) zip[i] = static_cast<char>(~zip[i]);
    return zip;
}

// The player's game as it stands before each failing update below.
void PlantGame(const std::wstring& game) {
    WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0\r\nver_code=100\r\n");
    WriteAll(game + L"a_first.dat", "old first");
    WriteAll(game + L"b_second.dat", Content("old second", 50000));
    CreateDirectoryW((game + L"saves").c_str(), nullptr);
    WriteAll(game + L"saves\\slot1.sav", "the player's save");
}

// Updates that fail on the way (a damaged archive, a join that cannot be made, a ver.ini that
// cannot be written) leave every file of the game as it was, ver.ini included; an increment's
// record stays for the next run.
TEST_F(IncreUpdate, FailedUpdatesLeaveTheGameAsItWas) {
    const std::map<std::string, std::string> entries = {{"a_first.dat", "new first"},
                                                        {"b_second.dat", Content("new second", 200000)}};
    const std::string damaged = DamagedZip(work, entries);
    const std::string good = MakeZip(work, entries);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        json answer;
        LauncherResult result;  // damaged as published: unusable; else failed for the machine
    };
    const Case cases[] = {
        {"increment that fails its CRC half way", [] {},
         {{"external_version", "1.1"},
          {"interior_version", 100},
          {"increment_files",
           {{{"increment_url", Serve("bad_inc.zip", damaged)}, {"increment_md5", Md5Of(damaged)},
             {"increment_version", 101}}}}},
         UpdateResult::PackageUnusable},
        {"full package that fails its CRC half way", [] {},
         {{"external_version", "2.0"},
          {"interior_version", 200},
          {"url", Serve("bad_full.zip", damaged)},
          {"md5", Md5Of(damaged)}},
         UpdateResult::PackageUnusable},
        {"sub-packages that cannot be joined",
         [this] {
             // What is in the way of the joined archive cannot be deleted.
             CreateMultipleDirectory(dir + L"3.0_300\\tmpGamePackageData.zip\\");
             WriteAll(dir + L"3.0_300\\tmpGamePackageData.zip\\x", "x");
         },
         {{"external_version", "3.0"},
          {"interior_version", 300},
          {"subpackage_files",
           {{{"subpackage_url", Serve("part0", good.substr(0, 1000))}, {"subpackage_md5", Md5Of(good.substr(0, 1000))}},
            {{"subpackage_url", Serve("part1", good.substr(1000))}, {"subpackage_md5", Md5Of(good.substr(1000))}}}}},
         UpdateResult::InstallFailed},
        {"ver.ini that cannot be written",
         [this] {
             DeleteFileW((game + L"ver.ini").c_str());
             CreateDirectoryW((game + L"ver.ini").c_str(), nullptr);
         },
         {{"external_version", "1.1"},
          {"interior_version", 100},
          {"increment_files",
           {{{"increment_url", Serve("good_inc.zip", good)}, {"increment_md5", Md5Of(good)},
             {"increment_version", 101}}}}},
         UpdateResult::InstallFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteDirectoryTree(game);
        CreateDirectoryW(game.c_str(), nullptr);
        PlantGame(game);
        c.prepare();
        const auto before = Snapshot(game);
        params->ver_code = 100;
        Answer(c.answer);
        EXPECT_EQ(c.result, Run());
        EXPECT_TRUE(Snapshot(game) == before) << "the game folder changed";
        EXPECT_TRUE(rec.HasState(UpgradeState::InstallFailed));
        ClearUnzipKeys();
    }
}

// The data file of the packages of each compression method (make_method_packages.py).
std::string MethodPackageData() {
    std::string data;
    char line[64];
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(line, sizeof(line), "record %06d of the game's data\n", i);
        data += line;
    }
    return data;
}

// A package of each compression method Python's zipfile writes, as a publisher's archiver may:
// stored and deflated install byte for byte; bzip2 and LZMA entries are named with their method in
// the log, the game stays as it was with the failed state (retry, play directly), the package goes
// and the next start does not fetch it again, saying why.
TEST_F(IncreUpdate, APackageOfEachCompressionMethodInstallsOrIsNamed) {
    struct Case {
        const char* method;
        const wchar_t* named;  // the method as the log names it; none: installed
    };
    const Case cases[] = {{"stored", nullptr}, {"deflated", nullptr}, {"bzip2", L"12 (bzip2)"}, {"lzma", L"14 (LZMA)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        DeleteDirectoryTree(game);
        CreateDirectoryW(game.c_str(), nullptr);
        PlantGame(game);
        ClearUnzipKeys();
        rec.Clear();
        const auto before = Snapshot(game);
        const std::string zip = ReadAll(GetExeDirectory() + L"method_" + Widen(c.method) + L".zip");
        ASSERT_FALSE(zip.empty()) << "make_method_packages.py did not run";
        const std::string rel = std::string("method_") + c.method + ".zip";
        params->ver_code = 100;
        Answer({{"external_version", "1.1"}, {"interior_version", 100}, {"increment_files", OneIncrement(rel, zip)}});
        LogFile log(dir + L"update_" + Widen(c.method) + L".log");
        if (!c.named) {
            EXPECT_EQ(UpdateResult::Updated, Run());
            EXPECT_TRUE(ReadAll(game + L"data\\x.pak") == MethodPackageData());
            EXPECT_EQ("the new version\n", ReadAll(game + L"readme.txt"));
            EXPECT_EQ(L"101", VerIni(L"ver_code"));
            continue;
        }
        EXPECT_EQ(UpdateResult::PackageUnusable, Run());
        EXPECT_TRUE(log.Holds(L"[unpack] data/x.pak uses compression method " + std::wstring(c.named) +
                              L", which this launcher does not unpack"));
        EXPECT_TRUE(Snapshot(game) == before) << "the game folder changed";
        EXPECT_TRUE(rec.HasState(UpgradeState::InstallFailed));
        EXPECT_FALSE(Exists(dir + L"1.1_100"));
        EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
        const size_t gets = GetsOf(rel);
        EXPECT_EQ(UpdateResult::PackageUnusable, Run());
        EXPECT_EQ(gets, GetsOf(rel)) << "fetched again";
        EXPECT_TRUE(log.Holds(L"could not be installed before, install code -14: not fetched again"));
        EXPECT_TRUE(Snapshot(game) == before) << "the game folder changed";
    }
}

// A launcher killed while an increment's files are moved in: the next start puts the game back,
// redoes the increment and ends current, never with new files under the old version.
TEST_F(IncreUpdate, UpdateKilledAmongTheMovesIsCompletedByTheNextStart) {
    PlantGame(game);
    const std::map<std::string, std::string> entries = {{"a_first.dat", "new first"},
                                                        {"b_second.dat", Content("new second", 200000)},
                                                        {"c_added.dat", "added"}};
    const std::string zip = MakeZip(work, entries);
    const json inc = {{"external_version", "1.1"},
                      {"interior_version", 100},
                      {"increment_files",
                       {{{"increment_url", Serve("inc.zip", zip)}, {"increment_md5", Md5Of(zip)},
                         {"increment_version", 101}}}}};
    AnswerSequence({inc, {{"external_version", "1.1"}, {"interior_version", 101}}});
    auto h = NewHandler();
    h->SetInstallFiles(std::make_shared<KilledAtMove>(3));
    Run(h);
    EXPECT_EQ(L"100", VerIni(L"ver_code"));
    EXPECT_EQ("new first", ReadAll(game + L"a_first.dat"));  // half done
    EXPECT_TRUE(Exists(MovesJournalPath(dir + L"1.1_100\\")));

    rec.Clear();
    params->ver_code = 100;
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    for (const auto& e : entries) EXPECT_TRUE(ReadAll(game + Widen(e.first)) == e.second) << e.first;
    EXPECT_EQ("the player's save", ReadAll(game + L"saves\\slot1.sav"));
    EXPECT_EQ(L"101", VerIni(L"ver_code"));
    EXPECT_EQ(101, params->ver_code);
    EXPECT_FALSE(Exists(dir + L"1.1_100"));
    EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
}

// A staging folder the install's clean-up could not remove (the old file in it held open by
// another program) keeps the update's folder, its journal and the record's folder keys: the next
// start removes it once the file is free. Before, the journal went and the folder stayed for good.
TEST_F(IncreUpdate, AStagingFolderHeldAtTheCleanUpIsRemovedByTheNextStart) {
    PlantGame(game);
    const std::string zip = MakeZip(work, {{"a_first.dat", "new first"}});
    const json inc = {{"external_version", "1.1"},
                      {"interior_version", 100},
                      {"increment_files",
                       {{{"increment_url", Serve("inc.zip", zip)}, {"increment_md5", Md5Of(zip)},
                         {"increment_version", 101}}}}};
    AnswerSequence({inc, {{"external_version", "1.1"}, {"interior_version", 101}}});
    // Holds the old a_first.dat aside from the last move on (ver.ini coming in).
    class HoldsTheOldFile : public InstallFiles {
    public:
        explicit HoldsTheOldFile(const std::wstring& parent) : parent_(parent) {}
        ~HoldsTheOldFile() override { Release(); }
        bool Move(const std::wstring& from, const std::wstring& to) override {
            if (held_ == INVALID_HANDLE_VALUE && from.compare(0, parent_.size() + 2, parent_ + L"\\~") == 0 &&
                from.size() > 8 && from.compare(from.size() - 8, 8, L"\\ver.ini") == 0) {
                for (const auto& e : std::filesystem::directory_iterator(parent_)) {
                    const std::wstring old = e.path().wstring() + L"\\a_first.dat";
                    if (e.path().filename().wstring()[0] == L'~' && Exists(old))
                        held_ = CreateFileW(old.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
                }
            }
            return InstallFiles::Move(from, to);
        }
        bool Holding() const { return held_ != INVALID_HANDLE_VALUE; }
        void Release() {
            if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
            held_ = INVALID_HANDLE_VALUE;
        }

    private:
        const std::wstring parent_;
        HANDLE held_ = INVALID_HANDLE_VALUE;
    };
    const std::wstring parent = game.substr(0, game.size() - 1);
    auto files = std::make_shared<HoldsTheOldFile>(parent.substr(0, parent.rfind(L'\\')));
    auto h = NewHandler();
    h->SetInstallFiles(files);
    EXPECT_EQ(UpdateResult::Updated, Run(h));
    ASSERT_TRUE(files->Holding());
    EXPECT_EQ("new first", ReadAll(game + L"a_first.dat"));
    EXPECT_EQ(L"101", VerIni(L"ver_code"));
    const std::wstring temp = dir + L"1.1_100\\";
    EXPECT_TRUE(Exists(MovesJournalPath(temp)));
    EXPECT_EQ(temp, UnzipKey(L"uzipfloder"));
    files->Release();

    rec.Clear();
    params->ver_code = 101;
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    EXPECT_FALSE(Exists(temp));
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_NE(L'~', e.path().filename().wstring()[0]) << Narrow(e.path().wstring());
    EXPECT_EQ(L"", UnzipKey(L"uzipfloder"));
    EXPECT_EQ(L"", UnzipKey(L"uzipdestfloder"));
}

// The result comes once the new files are in: the game starts while the copies the update replaced
// are deleted (in an update of 20,000 small files the player waited 28 s for that after the last
// file came in). The clean-up ends before the run does; a stop (the launcher's exit) ends it at
// once, and the next start finishes it.
TEST_F(IncreUpdate, TheResultComesBeforeTheCleanUpOfWhatWentAside) {
    const std::wstring temp = dir + L"1.1_100\\";
    auto stagingBeside = [&] {
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().wstring()[0] == L'~') return true;
        return false;
    };
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped at the result" : "not stopped");
        SetUp();
        PlantGame(game);
        const std::string zip = MakeZip(work, {{"a_first.dat", "new first"}, {"b_second.dat", "new second"}});
        AnswerSequence({{{"external_version", "1.1"}, {"interior_version", 100}, {"increment_files", OneIncrement("inc.zip", zip)}},
                        {{"external_version", "1.1"}, {"interior_version", 101}}});
        auto h = NewHandler();
        Handler* handler = h.get();
        bool asideAtTheResult = false;
        auto f = h->Start(
            params,
            [&](LauncherResult r) {
                rec.lastResult = r;
                asideAtTheResult = Exists(MovesJournalPath(temp)) && stagingBeside();
                if (stopped) handler->Stop();
            },
            nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(90)));
        EXPECT_EQ(UpdateResult::Updated, f.get());
        EXPECT_TRUE(asideAtTheResult) << "the result waited for the clean-up";
        EXPECT_EQ("new first", ReadAll(game + L"a_first.dat"));
        EXPECT_EQ("the player's save", ReadAll(game + L"saves\\slot1.sav"));
        if (stopped) {
            EXPECT_TRUE(Exists(MovesJournalPath(temp)));
            EXPECT_EQ(temp, UnzipKey(L"uzipfloder"));
            params->ver_code = 101;
            EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
        }
        EXPECT_FALSE(Exists(temp));
        EXPECT_FALSE(stagingBeside());
        EXPECT_EQ(L"", UnzipKey(L"uzipfloder"));
        EXPECT_EQ(L"", UnzipKey(L"uzipdestfloder"));
    }
}

// The ANSI unpacker cannot write below a folder whose name the code page lacks; the second
// unpacker (wide paths) takes over. The name is the one of the folder that holds the game, where
// the unpack goes too (beside the game).
TEST_F(IncreUpdate, SecondUnpackerTakesOverWhenTheFirstFails) {
    const std::wstring parent = dir + L"\x6E38\x620F\\";
    game = parent + L"game\\";
    CreateDirectoryW(parent.c_str(), nullptr);
    CreateDirectoryW(game.c_str(), nullptr);
    params->game_root_path = WideToUtf8(game);
    const std::string zip = MakeZip(work, {{"wide.dat", "wide"}});
    WriteAll(work + L"direct.zip", zip);
    ASSERT_NE(0, ZLIBZIP::UnzipFileToFloder(WideToAnsi(work + L"direct.zip"), WideToAnsi(parent), nullptr, nullptr));
    const json incs = {{{"increment_url", Serve("inc.zip", zip)}, {"increment_md5", Md5Of(zip)},
                        {"increment_version", 101}}};
    Answer({{"interior_version", 100}, {"increment_files", incs}});
    LogFile log(dir + L"update.log");
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ("wide", ReadAll(game + L"wide.dat"));
    EXPECT_TRUE(log.Holds(L"ZLIBZIP::UnzipFileToFloder error")) << "the first unpacker did not fail";
}

// A game whose subfolder is a link to another drive (a junction, here to another file system) is
// updated: the part below the link is staged on that drive, and nothing of the staging is left.
TEST_F(IncreUpdate, GameWithASubfolderLinkedToAnotherDriveIsUpdated) {
    qvtest::OtherVolumeFolder other;
    ASSERT_FALSE(other.Path().empty());
    const std::wstring maps = other.Path() + L"maps\\";
    CreateDirectoryW(maps.c_str(), nullptr);
    WriteAll(maps + L"old.map", "old map");
    WriteAll(maps + L"mine.map", "the player's map");
    qvtest::FolderLink link(game + L"maps", maps);
    ASSERT_TRUE(link.Made());
    PlantGame(game);
    const std::string zip = MakeZip(work, {{"maps/old.map", "new map"}, {"maps/sea/new.map", "added"},
                                           {"a_first.dat", "new first"}});
    const json incs = {{{"increment_url", Serve("inc.zip", zip)}, {"increment_md5", Md5Of(zip)},
                        {"increment_version", 101}}};
    Answer({{"external_version", "1.1"}, {"interior_version", 100}, {"increment_files", incs}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ("new map", ReadAll(maps + L"old.map"));
    EXPECT_EQ("added", ReadAll(game + L"maps\\sea\\new.map"));
    EXPECT_EQ("the player's map", ReadAll(maps + L"mine.map"));
    EXPECT_EQ("new first", ReadAll(game + L"a_first.dat"));
    EXPECT_EQ(L"101", VerIni(L"ver_code"));
    std::vector<std::wstring> left;
    for (const std::wstring& folder : {dir, maps})
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().wstring()[0] == L'~') left.push_back(e.path().wstring());
    EXPECT_TRUE(left.empty()) << Narrow(left.front());
}

// A full package flagged without anything to fetch is no full package: the game folder stays.
TEST_F(IncreUpdate, GameFolderIsNeverEmptiedForNothingOrTheWrongFolder) {
    WriteAll(game + L"keep.dat", "keep");
    params->ver_code = 1;
    Answer({{"external_version", "n"}, {"interior_version", 2}, {"subpackage_files", {1, "two"}}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ("keep", ReadAll(game + L"keep.dat"));
    EXPECT_TRUE(Exists(game));
    EXPECT_FALSE(Exists(dir + L"n_2"));

    // The launcher's own folder as game folder is never emptied.
    const std::string zip = MakeZip(work, {{"g.dat", "g"}});
    Answer({{"external_version", "n"}, {"interior_version", 2}, {"url", Serve("full.zip", zip)}, {"md5", Md5Of(zip)}});
    auto h = NewHandler();
    h->SetLauncherFolder(game);
    EXPECT_EQ(UpdateResult::UnzipFailed, Run(h));
    EXPECT_EQ("keep", ReadAll(game + L"keep.dat"));
}

// The bar keeps moving while the files of an increment are moved into the game folder and the
// replaced ones are deleted: the install's reports go on through the moves, never back, to 100, and
// far fewer than the moves (the window gets about ten a second at most).
TEST_F(IncreUpdate, ProgressMovesOnThroughTheMoves) {
    struct Event {
        bool move;  // a move, else a progress report
        int step;
    };
    std::mutex lock;
    std::vector<Event> events;
    // The real moves, each taking a while, as on a disk under load.
    class SlowMoves : public InstallFiles {
    public:
        SlowMoves(std::mutex& lock, std::vector<Event>& events) : lock_(lock), events_(events) {}
        bool Move(const std::wstring& from, const std::wstring& to) override {
            {
                std::lock_guard<std::mutex> hold(lock_);
                events_.push_back({true, 0});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return InstallFiles::Move(from, to);
        }

    private:
        std::mutex& lock_;
        std::vector<Event>& events_;
    };
    WriteAll(game + L"ver.ini", "[General]\r\nversion=1.0\r\nver_code=100\r\n");
    std::map<std::string, std::string> files;
    for (int i = 0; i < 60; ++i) {
        WriteAll(game + L"f" + std::to_wstring(i) + L".dat", "old " + std::to_string(i));
        files["f" + std::to_string(i) + ".dat"] = "new " + std::to_string(i);
    }
    for (int i = 0; i < 30; ++i) files["g" + std::to_string(i) + ".dat"] = "added " + std::to_string(i);
    const std::string zip = MakeZip(work, files);
    Answer({{"external_version", "1.1"},
            {"interior_version", 100},
            {"increment_files",
             {{{"increment_url", Serve("inc.zip", zip)}, {"increment_md5", Md5Of(zip)}, {"increment_version", 101}}}}});
    auto h = NewHandler();
    h->SetInstallFiles(std::make_shared<SlowMoves>(lock, events));
    auto f = h->Start(
        params, nullptr,
        [&](int step, long long, long long) {
            std::lock_guard<std::mutex> hold(lock);
            events.push_back({false, step});
        },
        nullptr, nullptr, nullptr);
    ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(90)));
    ASSERT_EQ(UpdateResult::Updated, f.get());
    for (const auto& e : files) EXPECT_EQ(e.second, ReadAll(game + Widen(e.first))) << e.first;

    std::lock_guard<std::mutex> hold(lock);
    size_t firstMove = events.size(), lastMove = 0, moves = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (!events[i].move) continue;
        firstMove = std::min(firstMove, i);
        lastMove = i;
        ++moves;
    }
    ASSERT_EQ(152u, moves);  // 60 files aside and in, 30 in, ver.ini aside and in
    std::vector<int> duringMoves, install;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].move) continue;
        if (i > firstMove && i < lastMove) duringMoves.push_back(events[i].step);
        // The install's reports: from the 0 that begins the unpack on.
        if (events[i].step == 0) install.clear();
        install.push_back(events[i].step);
    }
    EXPECT_GE(duringMoves.size(), 3u) << "the bar stood still through the moves";
    EXPECT_LE(duringMoves.size(), moves / 5);
    for (size_t i = 1; i < install.size(); ++i) EXPECT_LE(install[i - 1], install[i]) << "report " << i;
    ASSERT_FALSE(install.empty());
    EXPECT_EQ(100, install.back());
}

// Another account made the game folder or the folder beside it (the account may only read them):
// the run ends with its own result before anything is fetched, and the game stays as it was.
TEST_F(IncreUpdate, AFolderThisAccountMayNotWriteEndsTheRunBeforeAnyDownload) {
    const std::string zip = MakeZip(work, {{"g.dat", "new"}});
    WriteAll(game + L"keep.dat", "keep");
    params->ver_code = 99;
    for (const std::wstring& denied : {game, dir + L"1.0.1_100\\"}) {
        SCOPED_TRACE(Narrow(denied));
        rec.Clear();
        Answer({{"external_version", "1.0.1"}, {"interior_version", "100"}, {"url", Serve("full.zip", zip)},
                {"md5", Md5Of(zip)}});
        auto h = NewHandler();
        h->SetInstallFiles(std::make_shared<WriteDeniedFiles>(denied));
        EXPECT_EQ(UpdateResult::FolderNotWritable, Run(h));
        EXPECT_EQ(0u, GetsOf("full.zip"));
        EXPECT_EQ("", rec.ReportTrail());
        EXPECT_EQ("keep", ReadAll(game + L"keep.dat"));
        EXPECT_FALSE(Exists(game + L"g.dat"));
    }
}

// The automatic install folder below a drive root: the folder the run makes there has rights of its
// own; a top folder that exists keeps the rights it has.
TEST_F(IncreUpdate, TheTopFolderItMakesBelowTheDriveRootHasRightsOfItsOwn) {
    const std::wstring top = L"d:\\IncreUpdate.TopFolderMadeByTheRun";
    std::error_code ignored;
    std::filesystem::remove_all(top, ignored);
    params->open_auto_install_path = "1";
    params->ver_code = 1;
    WritePrivateProfileStringW(L"GameInfo", L"game_install_path", (top + L"\\game\\").c_str(), settings.c_str());
    Answer({{"external_version", "n"}, {"interior_version", 2}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    ASSERT_TRUE(Exists(top + L"\\game"));
    qvtest::ExpectProtectedRights(top);
    std::filesystem::remove_all(top, ignored);

    // The test's own folder below the drive root exists already.
    const std::wstring own = dir.substr(0, dir.size() - 1);
    const qvtest::FolderRights before = qvtest::ReadFolderRights(own);
    WritePrivateProfileStringW(L"GameInfo", L"game_install_path", (dir + L"auto\\game\\").c_str(), settings.c_str());
    Answer({{"external_version", "n"}, {"interior_version", 2}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_TRUE(Exists(dir + L"auto\\game"));
    const qvtest::FolderRights after = qvtest::ReadFolderRights(own);
    EXPECT_EQ(before.protectedFromParent, after.protectedFromParent);
    EXPECT_TRUE(before.entries == after.entries);
}

// Stop while an increment is unpacked: the unpack completes, the run ends with 101; nothing more is
// unpacked or fetched, and nothing it cancelled itself is reported as failed.
TEST_F(IncreUpdate, StopDuringUnpackEndsWithStopped) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 300; ++i) files["f" + std::to_string(i)] = Content(std::to_string(i), 20000);
    const std::string zip = MakeZip(work, files);
    const std::string zip2 = MakeZip(work, {{"later", "x"}});
    const std::string zip3 = MakeZip(work, {{"latest", "y"}});
    // The next increment is complete in the update folder already.
    CreateDirectoryW((dir + L"_100").c_str(), nullptr);
    WriteAll(dir + L"_100\\game_increate_102", zip2);
    const json incs = {{{"increment_url", Serve("latest.zip", zip3)}, {"increment_md5", Md5Of(zip3)}, {"increment_version", 103}},
                       {{"increment_url", Serve("later.zip", zip2)}, {"increment_md5", Md5Of(zip2)}, {"increment_version", 102}},
                       {{"increment_url", Serve("big.zip", zip)}, {"increment_md5", Md5Of(zip)}, {"increment_version", 101}}};
    Answer({{"interior_version", 100}, {"increment_files", incs}});
    auto h = NewHandler();
    std::atomic<bool> stopped{false};
    auto f = h->Start(
        params, [this](LauncherResult r) { rec.lastResult = r; ++rec.results; }, nullptr, nullptr,
        [&, this](uint16_t s) {
            rec.State(s);
            if (s == UpgradeState::Installing && !stopped.exchange(true)) std::thread([h] { h->Stop(); }).detach();
        },
        nullptr);
    ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(60)));
    EXPECT_EQ(UpdateResult::Stopped, f.get());
    EXPECT_EQ(UpdateResult::Stopped, rec.lastResult.load());
    EXPECT_EQ(1, rec.results.load());
    EXPECT_TRUE(Exists(game + L"f299"));    // the unpack ran to its end
    EXPECT_FALSE(Exists(game + L"later"));  // no further unpack
    EXPECT_EQ(0u, GetsOf("latest.zip"));
    EXPECT_EQ(std::string::npos, rec.ReportTrail().find(":104")) << rec.ReportTrail();
    EXPECT_FALSE(rec.HasState(UpgradeState::DownloadFailed));
    EXPECT_TRUE(params->update_stop_event->isSetted());
}

// A stalled download is stopped by the watchdog; the attempt fails and the next one succeeds.
TEST_F(IncreUpdate, StalledDownloadIsStoppedAndRetried) {
    const std::string zip = MakeZip(work, {{"s.dat", Content("stall", 200000)}});
    // Requests of the package: the size probe, then each attempt's probe and transfer; the first
    // transfer sends a little and then nothing while the connection stays open.
    const json stall = {{"stall_after", 1000}, {"stall_ms", 20000}};
    ASSERT_TRUE(lb.Route({{"path", "slow.zip"},
                          {"body_b64", Base64EncodeString(zip)},
                          {"sequence", {json::object(), json::object(), stall, json::object()}}}));
    const json incs = {{{"increment_url", lb.Url("slow.zip")}, {"increment_md5", Md5Of(zip)}, {"increment_version", 101}}};
    Answer({{"interior_version", 100}, {"increment_files", incs}});
    auto h = NewHandler();
    std::weak_ptr<Handler> weak = h;
    auto f = StartRun(h);
    DownloadStallWatchdog dog(
        [weak] {
            auto s = weak.lock();
            return s && s->IsDownloading();
        },
        [weak] {
            auto s = weak.lock();
            return s ? s->Progress() : DownloadProgress();
        },
        [weak] {
            if (auto s = weak.lock()) s->StopDownload();
        },
        1500);
    int stalls = 0;
    while (f.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (dog.Check()) ++stalls;
    }
    EXPECT_EQ(UpdateResult::Updated, f.get());
    EXPECT_EQ(1, stalls);
    EXPECT_TRUE(ReadAll(game + L"s.dat") == Content("stall", 200000));
    EXPECT_TRUE(rec.HasState(UpgradeState::DownloadFailed));
    const auto warnings = rec.Warnings();
    EXPECT_EQ(1, std::count(warnings.begin(), warnings.end(), std::string("104002")));
    EXPECT_EQ(2u, GetsOf("slow.zip"));
}

// A package whose size the server does not give (chunked, no Content-Length) is watched all the
// same: the watchdog over the handler stops the stalled attempt and the next one succeeds.
TEST_F(IncreUpdate, StalledPackageOfUnknownSizeIsStoppedAndRetried) {
    const std::string zip = MakeZip(work, {{"u.dat", Content("unknown", 200000)}});
    const json stall = {{"stall_after", 1000}, {"stall_ms", 20000}};
    ASSERT_TRUE(lb.Route({{"path", "nolen.zip"},
                          {"body_b64", Base64EncodeString(zip)},
                          {"no_length", true},
                          {"accept_ranges", nullptr},
                          {"sequence", {json::object(), json::object(), stall, json::object()}}}));
    const json incs = {{{"increment_url", lb.Url("nolen.zip")}, {"increment_md5", Md5Of(zip)}, {"increment_version", 101}}};
    Answer({{"interior_version", 100}, {"increment_files", incs}});
    auto h = NewHandler();
    std::weak_ptr<Handler> weak = h;
    auto f = StartRun(h);
    DownloadStallWatchdog dog = DownloadStallWatchdog::Over([weak] { return weak.lock(); }, 1500);
    int stalls = 0;
    while (f.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (dog.Check()) ++stalls;
    }
    EXPECT_EQ(UpdateResult::Updated, f.get());
    EXPECT_EQ(1, stalls);
    EXPECT_TRUE(ReadAll(game + L"u.dat") == Content("unknown", 200000));
    EXPECT_TRUE(rec.HasState(UpgradeState::DownloadFailed));
}

// A package whose bytes all reached the update folder in an earlier run (stopped during its final
// check) resumes straight into that check. The handler shows the watchdog the package at its size
// meanwhile, so however long the check takes (here two minutes of the watchdog's clock at every
// look) it is not stopped, and the package is verified and installed.
TEST_F(IncreUpdate, ResumedCompletePackageIsVerifiedAndInstalled) {
    const std::string zip = MakeZip(work, {{"r.dat", Content("resumed", 4 << 20)}});
    const std::string url = Serve("resumed.zip", zip);
    const json incs = {{{"increment_url", url}, {"increment_md5", Md5Of(zip)}, {"increment_version", 101}}};
    Answer({{"external_version", "1.0.0"}, {"interior_version", 100}, {"increment_files", incs}});
    // What the download engine leaves of such a run: every byte in its temporary file, and its
    // resume index with one slice that holds them all.
    const std::wstring package = dir + L"1.0.0_100\\game_increate_101";
    CreateDirectoryW((dir + L"1.0.0_100").c_str(), nullptr);
    WriteAll(package + L".tranche", zip);
    const long long size = static_cast<long long>(zip.size());
    const json index = {{"content_md5", ""},
                        {"file_size", size},
                        {"redirect_url", url},
                        {"slices", {{{"begin", 0}, {"capacity", size}, {"end", size - 1}, {"index", 1}}}},
                        {"target_tmp_file_path", Narrow(package + L".tranche")},
                        {"update_time", static_cast<long long>(std::time(nullptr))},
                        {"url", url}};
    WriteAll(package + L".trindex", "TRANCHE:SLICE-FILE-INDEX(2.0)" + index.dump());

    auto h = NewHandler();
    std::weak_ptr<Handler> weak = h;
    int64_t now = 0;
    DownloadStallWatchdog dog =
        DownloadStallWatchdog::Over([weak] { return weak.lock(); }, 30000, [&] { return now; });
    auto f = StartRun(h);
    int stalls = 0;
    while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        if (h->IsDownloading() && h->Progress().Complete()) now += 120000;
        if (dog.Check()) ++stalls;
    }
    EXPECT_EQ(UpdateResult::Updated, f.get());
    EXPECT_EQ(0, stalls);
    EXPECT_EQ(size, h->Progress().downloaded);
    EXPECT_EQ(size, h->Progress().total);
    EXPECT_TRUE(ReadAll(game + L"r.dat") == Content("resumed", 4 << 20));
    EXPECT_EQ(0u, GetsOf("resumed.zip"));
    EXPECT_EQ(L"101", VerIni(L"ver_code"));
}

// The update's file operations with a drive of a given room, and what each unpack does instead of
// (or after) the real one.
class ScriptedFiles : public InstallFiles {
public:
    uint64_t free = 0;  // when set, the room every drive reports
    std::function<int(const std::wstring& archive, const std::wstring& folder, const Unpacker& unpack,
                      UnpackRecord& record)>
        unpack;
    int Unpack(const std::wstring& archive, const std::wstring& folder, const Unpacker& real,
               UnpackRecord& record) override {
        return unpack ? unpack(archive, folder, real, record) : InstallFiles::Unpack(archive, folder, real, record);
    }
    uint64_t FreeBytes(const std::wstring& folder) override {
        return free ? free : InstallFiles::FreeBytes(folder);
    }
};

// Waits up to limit for flag.
bool WaitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!flag.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag.load();
}

// Two runs into one game folder at once (two launchers of the game, or a run started while the one
// before it still installs), the second started between the first one's unpack and its moves. The
// second waits for the first instead of taking its staging away: the first installs every file,
// the second then finds the game current. Neither ends with a half-new folder.
TEST_F(IncreUpdate, TwoRunsIntoOneFolderTakeTurns) {
    PlantGame(game);
    std::map<std::string, std::string> entries;
    for (int i = 0; i < 20; ++i)
        entries["f" + std::to_string(i) + ".dat"] = Content("new " + std::to_string(i), 20000);
    const std::string zip = MakeZip(work, entries);
    const json inc = {{"external_version", "1.1"},
                      {"interior_version", 100},
                      {"increment_files", OneIncrement("inc.zip", zip)}};
    AnswerSequence({inc, {{"external_version", "1.1"}, {"interior_version", 101}}});

    // The second launcher: its own record of the run, the same game and settings.
    auto params2 = std::make_shared<RunParams>();
    params2->update_request_url = params->update_request_url;
    params2->game_root_path = params->game_root_path;
    params2->ver_code = 100;
    std::atomic<bool> firstDone{false}, secondUnpacks{false};
    auto files2 = std::make_shared<ScriptedFiles>();
    // Were the second to unpack now, it would be part way when the first goes on.
    files2->unpack = [&](const std::wstring&, const std::wstring& folder, const Unpacker&, UnpackRecord&) {
        WriteAll(folder + L"f0.dat", "written by the second run");
        secondUnpacks = true;
        WaitFor(firstDone, std::chrono::seconds(20));
        return -1;
    };
    auto second = NewHandler();
    second->SetInstallFiles(files2);
    std::shared_future<LauncherResult> secondRun;
    auto files1 = std::make_shared<ScriptedFiles>();
    files1->unpack = [&](const std::wstring& archive, const std::wstring& folder, const Unpacker& real,
                         UnpackRecord& record) {
        const int code = real(archive, folder, record);
        secondRun = second->Start(params2, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The second run gets every chance to reach its own unpack.
        WaitFor(secondUnpacks, std::chrono::seconds(5));
        return code;
    };
    auto first = NewHandler();
    first->SetInstallFiles(files1);
    auto firstRun = StartRun(first);
    ASSERT_EQ(std::future_status::ready, firstRun.wait_for(std::chrono::seconds(90)));
    const LauncherResult r1 = firstRun.get();
    firstDone = true;
    ASSERT_TRUE(secondRun.valid());
    ASSERT_EQ(std::future_status::ready, secondRun.wait_for(std::chrono::seconds(90)));
    EXPECT_EQ(UpdateResult::Updated, r1);
    EXPECT_EQ(UpdateResult::AlreadyLatest, secondRun.get());
    EXPECT_FALSE(secondUnpacks.load());
    for (const auto& e : entries) EXPECT_TRUE(ReadAll(game + Widen(e.first)) == e.second) << e.first;
    EXPECT_EQ("the player's save", ReadAll(game + L"saves\\slot1.sav"));
    EXPECT_EQ(L"101", VerIni(L"ver_code"));
    EXPECT_FALSE(Exists(dir + L"1.1_100"));
    EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
}

// A run that waits for another install into its folder shows the game being installed; when the
// other does not end within its wait it gives up with a result the player may retry, having
// touched nothing; stopped, it ends at once.
TEST_F(IncreUpdate, RunWaitingForAnotherInstallGivesUpInTime) {
    WriteAll(game + L"keep.dat", "keep");
    Answer({{"interior_version", 100}});
    std::promise<void> taken, letGo;
    std::thread holder([&] {
        InstallLock lock;
        lock.Take(game, std::chrono::milliseconds(0), nullptr);
        taken.set_value();
        letGo.get_future().wait();
    });
    taken.get_future().wait();
    auto h = NewHandler();
    h->SetInstallLockWait(std::chrono::milliseconds(500));
    std::mutex textsLock;
    std::vector<std::wstring> texts;
    auto busy = h->Start(
        params, nullptr, nullptr, nullptr, [this](uint16_t s) { rec.State(s); },
        [&](std::wstring text) {
            std::lock_guard<std::mutex> hold(textsLock);
            texts.push_back(text);
        });
    ASSERT_EQ(std::future_status::ready, busy.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(UpdateResult::InstallBusy, busy.get());
    EXPECT_EQ((std::vector<uint16_t>{1, 9}), rec.States());
    {
        // The window says why it installs without progress.
        std::lock_guard<std::mutex> hold(textsLock);
        EXPECT_EQ(std::vector<std::wstring>{kAnotherInstallRunsText}, texts);
    }
    EXPECT_TRUE(VersionQueries().empty());

    auto stopped = NewHandler();
    std::atomic<bool> asked{false};
    auto f = stopped->Start(
        params, nullptr, nullptr, nullptr,
        [&](uint16_t s) {
            if (s == UpgradeState::Installing && !asked.exchange(true))
                std::thread([stopped] { stopped->Stop(); }).detach();
        },
        nullptr);
    ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(UpdateResult::Stopped, f.get());
    letGo.set_value();
    holder.join();
    EXPECT_EQ("keep", ReadAll(game + L"keep.dat"));
}

// A launcher read ver.ini at its start; another launcher's install into the game folder then ended
// before this one's update run took the lock. The run asks with the version the game folder holds
// now, finds it current and fetches nothing (it once downloaded and swapped in the full package
// again, deleting what the player had written since).
TEST_F(IncreUpdate, RunAsksWithTheVersionTheFolderHoldsOnceItHoldsTheLock) {
    WriteAll(game + L"ver.ini", "[General]\r\nversion=1.1\r\nver_code=101\r\n");
    WriteAll(game + L"saves.dat", "written since the other install");
    params->version = "1.0";
    params->ver_code = 100;  // as this launcher read ver.ini at its start
    Answer({{"external_version", "1.1"}, {"interior_version", 101}, {"url", lb.Url("never.zip")}, {"md5", "x"}});
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    ASSERT_EQ(1u, VersionQueries().size());
    EXPECT_NE(std::string::npos, VersionQueries()[0].find("&interior_version=101&"));
    EXPECT_EQ(0u, GetsOf("never.zip"));
    EXPECT_EQ(101, params->ver_code);
    EXPECT_EQ("1.1", params->version);
    EXPECT_EQ("written since the other install", ReadAll(game + L"saves.dat"));
}

// A full package on a drive with room for the package but not for the new game beside the old
// one: the run says how much more room it needs on which drive, and the downloaded package stays
// (sub-packages joined, their parts gone), so the next start needs no new download. Once there is
// room, the next start installs it.
TEST_F(IncreUpdate, FullPackageWithoutRoomSaysSoAndKeepsThePackage) {
    const std::string zip =
        MakeZip(work, {{"data/big.pak", Content("big", 600000)}, {"game.ini", "new=1\n"}});
    for (const bool parts : {false, true}) {
        SCOPED_TRACE(parts ? "sub-packages" : "single package");
        DeleteDirectoryTree(game);
        CreateDirectoryW(game.c_str(), nullptr);
        PlantGame(game);
        ClearUnzipKeys();
        rec.Clear();
        const auto before = Snapshot(game);
        const std::string tag = parts ? "p" : "s";
        json full = {{"external_version", "2.0" + tag}, {"interior_version", 200}};
        std::vector<std::string> urls;
        if (parts) {
            const size_t half = zip.size() / 2;
            json subs = json::array();
            for (const std::string& part : {zip.substr(0, half), zip.substr(half)}) {
                urls.push_back("part" + std::to_string(urls.size()) + tag);
                subs.push_back(
                    {{"subpackage_url", Serve(urls.back(), part)}, {"subpackage_md5", Md5Of(part)}});
            }
            full["subpackage_files"] = subs;
        } else {
            urls.push_back("full" + tag + ".zip");
            full["url"] = Serve(urls.back(), zip);
            full["md5"] = Md5Of(zip);
        }
        AnswerSequence({full, full, full});
        const std::wstring temp = dir + Widen("2.0" + tag) + L"_200\\";
        const std::wstring kept = temp + (parts ? L"tmpGamePackageData.zip" : L"game_all_package_200");
        auto files = std::make_shared<ScriptedFiles>();
        files->free = zip.size() + (1 << 20);  // the package and a little more
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            params->ver_code = 100;
            params->room_needed = 0;
            params->room_volume.clear();
            auto h = NewHandler();
            h->SetInstallFiles(files);
            EXPECT_EQ(UpdateResult::NoRoom, Run(h));
            uint64_t need = 0;
            ASSERT_TRUE(StagingRoomNeeded(kept, files->ClusterBytes(temp), need));
            EXPECT_EQ(need - files->free, params->room_needed);
            EXPECT_FALSE(params->room_volume.empty());
            EXPECT_TRUE(Snapshot(game) == before) << "the game folder changed";
            EXPECT_TRUE(ReadAll(kept) == zip);
            EXPECT_EQ(kept, UnzipKey(L"uzipfile"));
            for (const std::string& url : urls) EXPECT_EQ(1u, GetsOf(url)) << url;
            if (parts) {
                EXPECT_FALSE(Exists(temp + L"game_package_0") || Exists(temp + L"game_package_1"));
            }
        }
        // Room made: the next start installs the kept package, downloading nothing.
        params->ver_code = 100;
        EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
        EXPECT_TRUE(ReadAll(game + L"data\\big.pak") == Content("big", 600000));
        EXPECT_EQ(L"200", VerIni(L"ver_code"));
        EXPECT_FALSE(Exists(temp));
        EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
        for (const std::string& url : urls) EXPECT_EQ(1u, GetsOf(url)) << url;
    }
}

// A drive that fills up while the increment is unpacked (the estimate before it passed): no room,
// with the drive and the bytes, the package kept for the next start, which installs it once the
// room is there; no "File occupied" and no new download at every start.
TEST_F(IncreUpdate, DriveFullDuringTheUnpackIsNoRoomAndKeepsThePackage) {
    PlantGame(game);
    const auto before = Snapshot(game);
    const std::string zip = MakeZip(work, {{"data/big.pak", Content("big", 600000)}, {"res/a.lua", "a"}});
    Answer({{"external_version", "1.1"}, {"interior_version", 100}, {"increment_files", OneIncrement("full.zip", zip)}});
    auto files = std::make_shared<ScriptedFiles>();
    files->free = 50u << 20;
    files->unpack = [&](const std::wstring&, const std::wstring& folder, const Unpacker&, UnpackRecord& record) {
        WriteAll(folder + L"partial.dat", std::string(4096, 'x'));
        record.AddFile(L"partial.dat", 4096);
        record.diskFull = true;
        files->free = 1000;  // what the drive has left
        return ZLIBZIP::kDiskFull;
    };
    auto h = NewHandler();
    h->SetInstallFiles(files);
    EXPECT_EQ(UpdateResult::NoRoom, Run(h));
    EXPECT_GT(params->room_needed, 0u);
    EXPECT_FALSE(params->room_volume.empty());
    EXPECT_TRUE(Snapshot(game) == before) << "the game folder changed";
    const std::wstring kept = UnzipKey(L"uzipfile");
    EXPECT_TRUE(ReadAll(kept) == zip) << Narrow(kept);
    // Room made: the next start installs the kept package without a download.
    params->ver_code = 100;
    Answer({{"external_version", "1.1"}, {"interior_version", 101}});
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    EXPECT_TRUE(ReadAll(game + L"data\\big.pak") == Content("big", 600000));
    EXPECT_EQ(1u, GetsOf("full.zip"));
    EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
}

// Marks every entry name of a zip as UTF-8 (general-purpose flag bit 11), in the local headers
// and in the central directory.
std::string MarkNamesUtf8(std::string zip) {
    for (const auto& header : {std::make_pair(std::string("PK\x03\x04", 4), size_t(6)),
                               std::make_pair(std::string("PK\x01\x02", 4), size_t(8))}) {
        for (size_t at = zip.find(header.first); at != std::string::npos; at = zip.find(header.first, at + 4))
            zip[at + header.second + 1] = static_cast<char>(zip[at + header.second + 1] | 0x08);
    }
    return zip;
}

// An archive that marks its names as UTF-8 is unpacked under those names: the first unpacker would
// write them under ANSI names and report success.
TEST_F(IncreUpdate, NamesMarkedUtf8AreKept) {
    const std::string zip = MarkNamesUtf8(MakeZip(work, {{"caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt", "utf-8 named"}}));
    Answer({{"interior_version", 100}, {"increment_files", OneIncrement("utf8.zip", zip)}});
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ("utf-8 named", ReadAll(game + L"caf\u00e9\\r\u00e9sum\u00e9.txt"));
}

// A game file marked read-only that an increment replaces goes aside, and then away with the rest
// of the update: nothing of the update stays beside the game.
TEST_F(IncreUpdate, ReplacedReadOnlyFilesLeaveNoUpdateFolderBehind) {
    PlantGame(game);
    ASSERT_TRUE(SetFileAttributesW((game + L"a_first.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string zip = MakeZip(work, {{"a_first.dat", "new first"}});
    Answer({{"external_version", "1.1"},
            {"interior_version", 100},
            {"increment_files", OneIncrement("inc.zip", zip)}});
    // The folder the replaced file goes aside to lies beside the game, not in the update's folder.
    auto besideGame = [&] {
        std::set<std::wstring> folders;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.is_directory()) folders.insert(e.path().filename().wstring());
        return folders;
    };
    const auto before = besideGame();
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ("new first", ReadAll(game + L"a_first.dat"));
    EXPECT_FALSE(Exists(dir + L"1.1_100")) << "the update's folder stayed";
    EXPECT_TRUE(besideGame() == before) << "a folder of the update stayed beside the game";
}

// The handler of a launcher that ends at its Nth write of the pending-unpack record.
class EndsAtRecordWrite : public IncreUpgradeHandler {
public:
    explicit EndsAtRecordWrite(int at) : at_(at) {}
    void WriteUnzipInfo(const wchar_t* key, const std::wstring& value) override {
        if (++writes_ == at_) throw std::runtime_error("the launcher ends here");
        IncreUpgradeHandler::WriteUnzipInfo(key, value);
    }
    int writes() const { return writes_; }

private:
    int at_;
    int writes_ = 0;
};

// A launcher that ends while it records an increment's unpack, over what an earlier whole-folder
// unpack left in the record: the next start never takes the increment for a whole game (which
// would swap the player's files out of the folder). It redoes the increment, or updates anew.
TEST_F(IncreUpdate, RecordCutAmongItsWritesIsNeverAWholeFolderSwap) {
    const std::string zip = MakeZip(work, {{"a_first.dat", "new first"}});
    const json inc = {{"external_version", "1.1"},
                      {"interior_version", 100},
                      {"increment_files", OneIncrement("inc.zip", zip)}};
    for (int at = 1; at <= 6; ++at) {
        SCOPED_TRACE("ended at write " + std::to_string(at));
        DeleteDirectoryTree(game);
        CreateDirectoryW(game.c_str(), nullptr);
        PlantGame(game);
        ClearUnzipKeys();
        // What a launcher ended while it cleared a full package's record leaves.
        WriteIniText(settings, L"UnZipDataInfo", L"uzipfile", L"");
        WriteIniText(settings, L"UnZipDataInfo", L"uzipfloder", dir + L"2.0_200\\");
        WriteIniText(settings, L"UnZipDataInfo", L"uzipdestfloder", game);
        WriteIniText(settings, L"UnZipDataInfo", L"uzipreplace", L"1");
        Answer(inc);
        params->ver_code = 100;
        auto ended = std::make_shared<EndsAtRecordWrite>(at);
        ended->SetReporter(nullptr);
        ended->SetMonitorWarningSink(nullptr);
        ended->SetSettingsPath(settings);
        ended->SetRetryPause(std::chrono::milliseconds(0));
        ended->SetLauncherFolder(dir + L"launcher\\");
        Run(ended);
        params->ver_code = 100;
        const int result = Run();
        EXPECT_TRUE(result == UpdateResult::Updated || result == UpdateResult::AlreadyLatest) << result;
        EXPECT_EQ("the player's save", ReadAll(game + L"saves\\slot1.sav"));
        EXPECT_TRUE(ReadAll(game + L"b_second.dat") == Content("old second", 50000));
        EXPECT_EQ("new first", ReadAll(game + L"a_first.dat"));
    }
}

// A record that names the launcher's folder (or a drive root) for a whole-folder unpack is never
// carried out: the folder keeps every file.
TEST_F(IncreUpdate, WholeFolderRedoIntoAnUnsafeFolderIsRefused) {
    const std::wstring launcher = dir + L"launcher\\";
    CreateDirectoryW(launcher.c_str(), nullptr);
    WriteAll(launcher + L"qvLauncher.exe", "the launcher");
    const std::wstring temp = dir + L"2.0_200\\";
    CreateDirectoryW(temp.c_str(), nullptr);
    WriteAll(temp + L"game_all_package_200", MakeZip(work, {{"x.dat", "x"}}));
    WriteIniText(settings, L"UnZipDataInfo", L"uzipfloder", temp);
    WriteIniText(settings, L"UnZipDataInfo", L"uzipdestfloder", launcher);
    WriteIniText(settings, L"UnZipDataInfo", L"uzipreplace", L"1");
    WriteIniText(settings, L"UnZipDataInfo", L"vercode", L"200");
    WriteIniText(settings, L"UnZipDataInfo", L"uzipfile", temp + L"game_all_package_200");
    Answer({{"interior_version", 100}});
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    EXPECT_EQ("the launcher", ReadAll(launcher + L"qvLauncher.exe"));
    EXPECT_FALSE(Exists(launcher + L"x.dat"));
    EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
}

// An antivirus that quarantines a fresh package (or a clean-up tool that removes, holds or changes
// it) between its MD5 check and its unpack: its bytes no longer pass the answer's MD5, so it is not
// taken for a package damaged as published, which once ended every later start with "Installation
// Failure" and nothing fetched. What is left goes, and the next start fetches and installs it. A
// package whose bytes still pass (here joined sub-packages whose archive fails its CRC) is marked.
TEST_F(IncreUpdate, APackageTakenOrChangedAfterItsCheckIsFetchedAgainNotMarked) {
    const std::map<std::string, std::string> entries = {{"a_first.dat", "new first"},
                                                        {"b_second.dat", Content("new second", 200000)}};
    const std::string zip = MakeZip(work, entries);
    const std::string damaged = DamagedZip(work, entries);
    HANDLE held = INVALID_HANDLE_VALUE;
    struct Case {
        const char* name;
        std::function<void(const std::wstring&)> act;  // on the archive, right before its unpack
        bool parts;                                    // the full package in two sub-packages
        LauncherResult result;
    };
    const Case cases[] = {
        {"increment quarantined", [](const std::wstring& a) { DeleteFileW(a.c_str()); }, false,
         UpdateResult::InstallFailed},
        {"increment held",
         [&held](const std::wstring& a) {
             held = CreateFileW(a.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         false, UpdateResult::InstallFailed},
        {"increment changed", [](const std::wstring& a) { WriteAll(a, "cleaned"); }, false, UpdateResult::InstallFailed},
        {"joined sub-packages changed", [](const std::wstring& a) { WriteAll(a, "cleaned"); }, true,
         UpdateResult::InstallFailed},
        {"joined sub-packages damaged as published", [](const std::wstring&) {}, true, UpdateResult::PackageUnusable},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteDirectoryTree(game);
        CreateDirectoryW(game.c_str(), nullptr);
        PlantGame(game);
        ClearUnzipKeys();
        rec.Clear();
        params->ver_code = 100;
        const auto before = Snapshot(game);
        const std::string tag = std::to_string(++round);
        const std::string& bytes = c.result == UpdateResult::PackageUnusable ? damaged : zip;
        std::vector<std::string> rels;
        if (c.parts) {
            json subs = json::array();
            for (const std::string& part : {bytes.substr(0, 1000), bytes.substr(1000)}) {
                rels.push_back("part" + std::to_string(rels.size()) + "_" + tag);
                subs.push_back({{"subpackage_url", Serve(rels.back(), part)}, {"subpackage_md5", Md5Of(part)}});
            }
            // The failing start's answer, then the next start's two.
            const json full = {{"external_version", "2." + tag}, {"interior_version", 200}, {"subpackage_files", subs}};
            AnswerSequence({full, full, {{"external_version", "2." + tag}, {"interior_version", 200}}});
        } else {
            rels.push_back("inc" + tag + ".zip");
            Answer({{"external_version", "1." + tag}, {"interior_version", 100},
                    {"increment_files", OneIncrement(rels.back(), bytes)}});
        }
        auto files = std::make_shared<ScriptedFiles>();
        files->unpack = [&c](const std::wstring& archive, const std::wstring& folder, const Unpacker& real,
                             UnpackRecord& record) {
            c.act(archive);
            return real(archive, folder, record);
        };
        auto h = NewHandler();
        h->SetInstallFiles(files);
        int result = -1;
        const auto lines = LogLinesOf([&] { result = Run(h); });
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
        EXPECT_EQ(c.result, result);
        EXPECT_TRUE(Snapshot(game) == before) << "the game folder changed";
        EXPECT_TRUE(rec.HasState(UpgradeState::InstallFailed));
        if (c.result == UpdateResult::PackageUnusable) {
            EXPECT_NE(L"", UnzipKey(L"unusablemd5"));
            continue;
        }
        EXPECT_EQ(1u, LinesWith(lines, L"was removed or changed after its download (an antivirus?)")) << Joined(lines);
        EXPECT_EQ(L"", UnzipKey(L"unusablemd5"));
        EXPECT_EQ(L"", UnzipKey(L"uzipfile"));
        // The next start: fetched again (or, held only for a while, installed as it is).
        EXPECT_EQ(UpdateResult::Updated, Run());
        EXPECT_EQ("new first", ReadAll(game + L"a_first.dat"));
        EXPECT_EQ(c.parts ? L"200" : L"101", VerIni(L"ver_code"));
        for (const std::string& rel : rels) EXPECT_GE(2u, GetsOf(rel)) << rel;
    }
}

// A mark kept from an earlier start (an older launcher took a package an antivirus had removed for
// one damaged as published): the start honours it, nothing fetched; the player's retry fetches and
// checks the package once more, and once it installs the mark goes.
TEST_F(IncreUpdate, ThePlayersRetryChecksAKeptUnusableMarkOnceMore) {
    const std::string zip = MakeZip(work, {{"g.dat", "good"}});
    WritePrivateProfileStringW(L"UnZipDataInfo", L"unusablemd5", Widen(Md5Of(zip)).c_str(), settings.c_str());
    WritePrivateProfileStringW(L"UnZipDataInfo", L"unusablecode", L"-1", settings.c_str());
    Answer({{"external_version", "1.1"}, {"interior_version", 100}, {"increment_files", OneIncrement("inc.zip", zip)}});
    EXPECT_EQ(UpdateResult::PackageUnusable, Run());
    EXPECT_EQ(0u, GetsOf("inc.zip"));
    int result = -1;
    const auto lines = LogLinesOf([&] { result = Run(); });
    EXPECT_EQ(UpdateResult::Updated, result);
    EXPECT_EQ(1u, GetsOf("inc.zip"));
    EXPECT_EQ(1u, LinesWith(lines, L"could not be installed at an earlier start, install code -1: fetched and checked "
                                   L"once more at the player's retry"))
        << Joined(lines);
    EXPECT_EQ("good", ReadAll(game + L"g.dat"));
    EXPECT_EQ(L"", UnzipKey(L"unusablemd5"));
}

// Versions are whole numbers, compared as such: "interior_version": "0104" once wrote ver_code=0104,
// the next start asked with 104, found the two different and installed the full package again,
// emptying game\ of the player's files, at every start.
TEST_F(IncreUpdate, AVersionWithLeadingZerosIsTheSameNumber) {
    const std::string zip = MakeZip(work, {{"game.dat", "v104"}});
    const json full = {{"external_version", "1.0.4"}, {"interior_version", "0104"}, {"url", Serve("full.zip", zip)},
                       {"md5", Md5Of(zip)}};
    params->ver_code = 99;
    Answer(full);  // the same answer to every request
    EXPECT_EQ(UpdateResult::Updated, Run());
    EXPECT_EQ(L"104", VerIni(L"ver_code"));
    WriteAll(game + L"screenshot.png", "the player's");
    EXPECT_EQ(UpdateResult::AlreadyLatest, Run());
    EXPECT_NE(std::string::npos, VersionQueries().back().find("&interior_version=104&"));
    EXPECT_EQ(1u, GetsOf("full.zip"));
    EXPECT_EQ("the player's", ReadAll(game + L"screenshot.png"));
}

// Only its MD5 vouches for a package (whose program the launcher then starts): an answer that offers
// one to fetch without a well-formed MD5 (none, empty, not 32 hexadecimal digits) fetches nothing,
// and the line names the field. Such a package was once installed unchecked.
TEST_F(IncreUpdate, AnAnswerWithoutAWellFormedMd5FetchesNothing) {
    const std::string zip = MakeZip(work, {{"game.dat", "unchecked"}});
    const std::string url = Serve("pkg.zip", zip);
    const std::string digits31 = Md5Of(zip).substr(1);
    const struct {
        const char* name;
        json answer;
        std::wstring field;
    } cases[] = {
        {"full package without md5", {{"interior_version", 105}, {"url", url}}, L"md5 \"\""},
        {"full package, empty md5", {{"interior_version", 105}, {"url", url}, {"md5", ""}}, L"md5 \"\""},
        {"sub-package of 31 digits",
         {{"interior_version", 105}, {"subpackage_files", {{{"subpackage_url", url}, {"subpackage_md5", digits31}}}}},
         L"subpackage_md5 \"" + Widen(digits31) + L"\""},
        {"increment not hexadecimal",
         {{"interior_version", 100},
          {"increment_files",
           {{{"increment_url", url}, {"increment_md5", std::string(32, 'g')}, {"increment_version", 101}}}}},
         L"increment_md5 \"" + Widen(std::string(32, 'g')) + L"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        params->ver_code = 100;
        Answer(c.answer);
        int result = -1;
        const auto lines = LogLinesOf([&] { result = Run(); });
        EXPECT_EQ(UpdateResult::VersionCheckFailed, result);
        EXPECT_EQ((std::vector<uint16_t>{1, 3, 2}), rec.States());
        EXPECT_EQ(1u, LinesWith(lines, L"[IncreUpgradeHandler] the version answer's " + c.field +
                                           L" is not an MD5 of 32 hexadecimal digits: nothing is fetched"))
            << Joined(lines);
        EXPECT_EQ(0u, lb.RequestsOf("pkg.zip").size());
        EXPECT_FALSE(Exists(game + L"game.dat"));
    }
}

// An answer that is refused asks no package server for anything: a package host that accepts and
// never answers once held "Checking..." 187 s for an answer that was then refused, one size request
// of 30 s for each package at each of its two attempts.
TEST_F(IncreUpdate, ARefusedAnswerAsksNoPackageHost) {
    ASSERT_TRUE(lb.Route({{"path", "silent.zip"}, {"stall_before_headers", true}, {"stall_ms", 40000}}));
    const std::string url = lb.Url("silent.zip");
    auto increment = [&url](json version) {
        return json{{"increment_url", url}, {"increment_md5", std::string(32, 'a')}, {"increment_version", version}};
    };
    const struct {
        const char* name;
        json increments;
        std::wstring line;
    } cases[] = {
        {"a dotted version", {increment(106), increment("1.0.5")},
         L"[IncreUpgradeHandler] the version answer's increment_version \"1.0.5\" is not a whole number"},
        {"two increments of one version", {increment(105), increment(106), increment("0105")},
         L"[IncreUpgradeHandler] the version answer lists two increments of version 105: nothing is fetched"},
    };
    params->version_request_attempts = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer({{"interior_version", 104}, {"increment_files", c.increments}});
        int result = -1;
        const auto lines = LogLinesOf([&] { result = Run(); });
        EXPECT_EQ(UpdateResult::VersionCheckFailed, result);
        EXPECT_EQ(2u, LinesWith(lines, c.line)) << Joined(lines);
        EXPECT_EQ(0u, lb.RequestsOf("silent.zip").size());
    }
}

// The sizes of the packages a run fetches (for its progress and reports only) are asked within one
// bound for all of them: a host that never answers the first costs that bound, and the sizes left
// stay unknown. Each package's own download asks its host again, so a package without its size is
// fetched all the same.
TEST_F(IncreUpdate, PackageSizesAreAskedWithinOneBound) {
    json incs = json::array();
    for (int v : {101, 102, 103}) {
        const std::string zip = MakeZip(work, {{"v.txt", std::to_string(v)}});
        const std::string rel = "inc" + std::to_string(v);
        json route = {{"path", rel}, {"body_b64", Base64EncodeString(zip)}};
        // The first package's host lets its first request (the size) wait for an answer.
        if (v == 101)
            route["sequence"] = {{{"stall_before_headers", true}, {"stall_ms", 10000}}, json::object()};
        ASSERT_TRUE(lb.Route(route));
        incs.push_back({{"increment_url", lb.Url(rel)}, {"increment_md5", Md5Of(zip)}, {"increment_version", v}});
    }
    Answer({{"interior_version", 100}, {"increment_files", incs}});
    auto h = NewHandler();
    h->SetSizeProbeBudget(std::chrono::milliseconds(1500));
    EXPECT_EQ(UpdateResult::Updated, Run(h));
    EXPECT_EQ("103", ReadAll(game + L"v.txt"));
    auto heads = [this](const std::string& rel) {
        size_t n = 0;
        for (const auto& r : lb.RequestsOf(rel))
            if (r.value("method", std::string()) == "HEAD") ++n;
        return n;
    };
    // The size request and the download's own; the other two were left unknown, the bound spent.
    EXPECT_EQ(2u, heads("inc101"));
    EXPECT_EQ(1u, heads("inc102"));
    EXPECT_EQ(1u, heads("inc103"));
}

TEST(DownloadStallWatchdog, StopsOnlyAfterTheLimitWithoutProgress) {
    int64_t now = 0;
    bool active = false;
    DownloadProgress progress;
    int stalls = 0;
    DownloadStallWatchdog dog([&] { return active; }, [&] { return progress; }, [&] { ++stalls; }, 30000,
                              [&] { return now; });
    struct Step {
        int64_t at;
        bool active;
        long long bytes, total;
        bool fires;
    };
    const Step steps[] = {
        {0, false, 0, 0, false},        // nothing downloads
        {40000, true, 0, 0, false},     // a download begins: watched from here
        {69999, true, 0, 0, false},     // just under the limit
        {70000, true, 0, 0, true},      // 30 s without progress
        {70001, true, 0, 0, false},     // the next attempt is watched from its start
        {90000, true, 10, 100, false},  // progress resets the time
        {119999, true, 10, 100, false},
        {120000, true, 10, 100, true},    // a known size not reached yet is no excuse
        {130000, false, 10, 100, false},  // unpacking: not a download
        {200000, false, 10, 100, false},
        // Every byte is there and the engine checks the file: two minutes pass, nothing is stopped.
        {210000, true, 100, 100, false},
        {250000, true, 100, 100, false},
        {290000, true, 100, 100, false},
        {330000, true, 100, 100, false},
        // A new attempt at 0 of 100 is watched from there.
        {340000, true, 0, 100, false},
        {370000, true, 0, 100, true},
    };
    for (const Step& s : steps) {
        now = s.at;
        active = s.active;
        progress = DownloadProgress{s.bytes, s.total};
        EXPECT_EQ(s.fires, dog.Check()) << "at " << s.at;
    }
    EXPECT_EQ(3, stalls);
}

}  // namespace
