// After the game has closed (its message 409) its newest logs are zipped, uploaded to the address
// the dump service names, reported before and after, and the zip is removed again.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include <shlobj.h>

#include <fstream>
#include <string>

#include "ChannelContext.h"
#include "foundation/http_defaults.h"
#include "LauncherApp.h"
#include "RecordingChannelState.h"
#include "loopback_client.h"
#include "report_params.h"

namespace {

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The folder that "%USERNAME%/AppData" in the run parameters stands for.
std::wstring AppDataRoot() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path))) return std::wstring();
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

void WriteFile(const std::wstring& path, const std::string& text) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << text;
}

void EmptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileW((folder + L"\\" + fd.cFileName).c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

int CountFiles(const std::wstring& pattern) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
}

// The event id of each record posted to the collection route, in order, with its request body.
std::vector<std::pair<std::string, std::string>> PostedEvents(const nlohmann::json& requests) {
    std::vector<std::pair<std::string, std::string>> events;
    for (const auto& r : requests) {
        std::string text = r["body"];
        nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
        if (!body.is_array()) continue;
        for (const auto& record : body)
            if (record.is_object() && record.contains("event_id") && record["event_id"].is_string())
                events.emplace_back(record["event_id"].get<std::string>(), text);
    }
    return events;
}

class GameLogUpload : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lb_.Ready());
        state_ = new RecordingChannelState();
        params_ = std::make_shared<GAMELAUNCHER::ChannelParams>();
        // A folder of this test's own under the application data, emptied first: process ids come
        // round again, and an earlier run may have left its logs.
        std::string sub =
            std::string("qvlogs-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        params_->game_dump_dir = "%USERNAME%/AppData/" + sub;
        folder_ = AppDataRoot() + Widen(sub);
        CreateDirectoryW(folder_.c_str(), nullptr);
        EmptyFolder(folder_);
        params_->game_dump_fileextend = ".log;.txt";
        params_->dump_url = lb_.Url("dump");
        params_->micro_up_url = lb_.Url("micro");
        params_->game_id = "g100";
        params_->op_id = "566";
        app_ = std::make_unique<LauncherApp>(GAMELAUNCHER::ChannelContext::Collaborators::Real(), params_,
                                             state_);
        ctx_ = &app_->Context();
        AppReportTexts texts;
        texts.report_url = lb_.Url("collect");
        SetAppReportTexts(texts);
        lb_.Route({{"path", "collect"}, {"json", {{"code", 0}}}});
        lb_.Route({{"path", "micro"}, {"json", {{"code", 0}}}});
        lb_.Route({{"path", "dump"}, {"json", {{"code", 0}, {"data", {{"upload_url", lb_.Url("upload")}}}}}});
    }

    void WriteLogs() {
        WriteFile(folder_ + L"\\old.log", "old");
        Sleep(50);
        WriteFile(folder_ + L"\\game.log", "newest log");
        WriteFile(folder_ + L"\\trace.txt", "newest text");
        WriteFile(folder_ + L"\\other.dat", "not a log");
    }

    qvtest::Loopback lb_;
    std::unique_ptr<LauncherApp> app_;
    GAMELAUNCHER::ChannelContext* ctx_ = nullptr;
    RecordingChannelState* state_ = nullptr;
    std::shared_ptr<GAMELAUNCHER::ChannelParams> params_;
    std::wstring folder_;
};

}  // namespace

TEST_F(GameLogUpload, NewestLogsAreZippedUploadedReportedAndTheZipRemoved) {
    lb_.Route(
        {{"path", "upload"}, {"json", {{"code", 0}, {"data", {{"url", "http://logs.example/l.zip"}}}}}});
    WriteLogs();
    ctx_->DispatchGameMessage("{\"cmd\":409}");

    nlohmann::json uploads = lb_.RequestsOf("upload");
    ASSERT_EQ(1u, uploads.size());
    ASSERT_TRUE(uploads[0].contains("parts"));
    ASSERT_EQ(1u, uploads[0]["parts"].size());
    std::string part = uploads[0]["parts"][0]["data"];
    EXPECT_EQ(0u, part.find("PK\x03\x04")) << "the part is a zip";
    // The newest file of each pattern, and nothing else.
    EXPECT_NE(std::string::npos, part.find("game.log"));
    EXPECT_NE(std::string::npos, part.find("trace.txt"));
    EXPECT_EQ(std::string::npos, part.find("old.log"));
    EXPECT_EQ(std::string::npos, part.find("other.dat"));

    auto events = PostedEvents(lb_.RequestsOf("collect"));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("82003", events[0].first);
    EXPECT_EQ("82004", events[1].first);
    EXPECT_NE(std::string::npos, events[1].second.find("http://logs.example/l.zip"))
        << "the archive's address";
    nlohmann::json micro = lb_.RequestsOf("micro");
    ASSERT_EQ(1u, micro.size());
    EXPECT_NE(std::string::npos, micro[0]["body"].get<std::string>().find("http://logs.example/l.zip"));

    EXPECT_EQ(0, CountFiles(folder_ + L"\\*.zip")) << "the zip is removed";
    EXPECT_EQ("OnGameLogUpload 0;OnRevGameClosed;", state_->Joined());
    EXPECT_EQ(0, LauncherExitCode);
}

TEST_F(GameLogUpload, RejectedUploadEndsWithoutTheSecondReport) {
    // The zip goes whatever the answer.
    lb_.Route({{"path", "upload"}, {"json", {{"code", 7}}}});
    WriteLogs();
    ctx_->DispatchGameMessage("{\"cmd\":409}");
    EXPECT_EQ(1u, lb_.RequestsOf("upload").size()) << "an answer with a code ends the tries";
    auto events = PostedEvents(lb_.RequestsOf("collect"));
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("82003", events[0].first);
    EXPECT_EQ(0u, lb_.RequestsOf("micro").size());
    EXPECT_EQ(0, CountFiles(folder_ + L"\\*.zip"));
}

TEST_F(GameLogUpload, SkipFlagOrNoLogsUploadNothing) {
    lb_.Route({{"path", "upload"}, {"json", {{"code", 0}}}});
    // No log in the folder: reported before, nothing uploaded.
    ctx_->DispatchGameMessage("{\"cmd\":409}");
    EXPECT_EQ(0u, lb_.RequestsOf("upload").size());
    // The game asked to skip the upload (295).
    WriteLogs();
    ctx_->DispatchGameMessage("{\"cmd\":295}");
    ctx_->DispatchGameMessage("{\"cmd\":409}");
    EXPECT_EQ(0u, lb_.RequestsOf("upload").size());
}

// The dump service, the upload and the feedback record over HTTPS, with the peer verified against
// the shared trust settings: a server with the test CA's certificate is reached; a self-signed
// one is refused before anything is sent.
TEST_F(GameLogUpload, RequestsGoOverVerifiedHttps) {
    const std::string savedCa = HttpDefaults::CaBundlePath();
    HttpDefaults::SetCaBundlePath(lb_.CaFile());
    lb_.Route({{"path", "upload"}, {"json", {{"code", 0}, {"data", {{"url", "https://logs.example/l.zip"}}}}}});
    lb_.Route({{"path", "dump"}, {"json", {{"code", 0}, {"data", {{"upload_url", lb_.HttpsUrl("upload")}}}}}});
    params_->dump_url = lb_.HttpsUrl("dump");
    params_->micro_up_url = lb_.HttpsUrl("micro");
    WriteLogs();
    ctx_->DispatchGameMessage("{\"cmd\":409}");
    EXPECT_EQ(1u, lb_.RequestsOf("dump").size());
    EXPECT_EQ(1u, lb_.RequestsOf("upload").size());
    ASSERT_EQ(1u, lb_.RequestsOf("micro").size());
    EXPECT_NE(std::string::npos, lb_.RequestsOf("micro")[0]["body"].get<std::string>().find("https://logs.example/l.zip"));

    // The same services behind a certificate nobody vouches for.
    params_->dump_url = lb_.SelfSignedUrl("dump");
    params_->micro_up_url = lb_.SelfSignedUrl("micro");
    WriteLogs();
    ctx_->DispatchGameMessage("{\"cmd\":409}");
    EXPECT_EQ(1u, lb_.RequestsOf("dump").size());
    EXPECT_EQ(1u, lb_.RequestsOf("upload").size());
    EXPECT_EQ(1u, lb_.RequestsOf("micro").size());
    HttpDefaults::SetCaBundlePath(savedCa);
}
