// After the game has closed (its message 409) its newest logs are zipped, uploaded to the address
// the dump service names, reported before and after, and the zip is removed again: on a worker,
// within one deadline, while the channel hears of the close at once.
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

    void TearDown() override {
        // No upload of this test may run on into the next.
        if (ctx_) ctx_->WaitForGameLogUpload();
    }

    // The game's close notice, and the end of the upload it starts.
    void CloseGame() {
        ctx_->DispatchGameMessage("{\"cmd\":409}");
        ASSERT_TRUE(ctx_->WaitForGameLogUpload()) << "the upload ends by its deadline";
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
    CloseGame();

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

    EXPECT_EQ(0, CountFiles(folder_ + L"\\Logs_*")) << "the zip and its folder are removed";
    EXPECT_EQ("OnGameLogUpload 0;OnRevGameClosed;", state_->Joined());
    EXPECT_EQ(0, LauncherExitCode);
}

TEST_F(GameLogUpload, RejectedUploadEndsWithoutTheSecondReport) {
    // The zip goes whatever the answer.
    lb_.Route({{"path", "upload"}, {"json", {{"code", 7}}}});
    WriteLogs();
    CloseGame();
    EXPECT_EQ(1u, lb_.RequestsOf("upload").size()) << "an answer with a code ends the tries";
    auto events = PostedEvents(lb_.RequestsOf("collect"));
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("82003", events[0].first);
    EXPECT_EQ(0u, lb_.RequestsOf("micro").size());
    EXPECT_EQ(0, CountFiles(folder_ + L"\\Logs_*"));
}

TEST_F(GameLogUpload, SkipFlagOrNoLogsUploadNothing) {
    lb_.Route({{"path", "upload"}, {"json", {{"code", 0}}}});
    // No log in the folder: reported before, nothing uploaded.
    CloseGame();
    EXPECT_EQ(0u, lb_.RequestsOf("upload").size());
    // The game asked to skip the upload (295).
    WriteLogs();
    ctx_->DispatchGameMessage("{\"cmd\":295}");
    CloseGame();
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
    CloseGame();
    EXPECT_EQ(1u, lb_.RequestsOf("dump").size());
    EXPECT_EQ(1u, lb_.RequestsOf("upload").size());
    ASSERT_EQ(1u, lb_.RequestsOf("micro").size());
    EXPECT_NE(std::string::npos, lb_.RequestsOf("micro")[0]["body"].get<std::string>().find("https://logs.example/l.zip"));

    // The same services behind a certificate nobody vouches for.
    params_->dump_url = lb_.SelfSignedUrl("dump");
    params_->micro_up_url = lb_.SelfSignedUrl("micro");
    WriteLogs();
    CloseGame();
    EXPECT_EQ(1u, lb_.RequestsOf("dump").size());
    EXPECT_EQ(1u, lb_.RequestsOf("upload").size());
    EXPECT_EQ(1u, lb_.RequestsOf("micro").size());
    HttpDefaults::SetCaBundlePath(savedCa);
}

namespace {

// An answer nested deeper than the JSON reader's limit of 1,000 levels.
std::string NestedAnswer() { return "{\"code\":0,\"data\":" + std::string(1100, '[') + std::string(1100, ']') + "}"; }

// The game's close notice as the game sends it: queued, and dispatched by the notify window. Returns
// the seconds the window took over it, or a negative value when the channel never heard of the
// close within limitMs.
double CloseGameThroughTheNotifyWindow(GAMELAUNCHER::ChannelContext* ctx, RecordingChannelState* state,
                                       DWORD limitMs) {
    const ULONGLONG start = GetTickCount64();
    ctx->PostGameMessage("{\"cmd\":409}");
    MSG msg;
    while (GetTickCount64() - start < limitMs && !state->Has("OnRevGameClosed")) {
        if (PeekMessageW(&msg, ctx->NotifyHwnd(), 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    if (!state->Has("OnRevGameClosed")) return -1;
    return static_cast<double>(GetTickCount64() - start) / 1000.0;
}

// A post time limit of the test's own for the length of a scope.
class PostLimitsScope {
  public:
    explicit PostLimitsScope(long totalSeconds) : saved_(HttpDefaults::GetPostTimeLimits()) {
        HttpDefaults::PostTimeLimits limits = saved_;
        limits.totalSeconds = totalSeconds;
        HttpDefaults::SetPostTimeLimits(limits);
    }
    ~PostLimitsScope() { HttpDefaults::SetPostTimeLimits(saved_); }

  private:
    HttpDefaults::PostTimeLimits saved_;
};

}  // namespace

// After the game has closed the launcher ends, within a bounded time, whatever the dump service and
// the upload answer: a nesting the JSON reader refuses, an answer that trickles in for minutes, or a
// failure. Each case runs through the notify window, as the game's notice arrives.
TEST_F(GameLogUpload, TheChannelHearsOfTheCloseWhateverTheServicesAnswer) {
    // Small posts may take 3 s here; the slow answers below would take a minute each.
    PostLimitsScope limits(3);
    const std::string slowJson = "{\"code\":0,\"data\":{\"url\":\"http://logs.example/l.zip\"}}" + std::string(300, ' ');
    const struct {
        const char* name;
        nlohmann::json dump;    // null: the fixture's good answer
        nlohmann::json upload;
        nlohmann::json micro;   // null: the fixture's good answer
        bool reported;          // 82004 and the feedback record follow
    } cases[] = {
        {"dump answer nested past the limit", {{"body", NestedAnswer()}}, {{"json", {{"code", 0}}}}, nullptr, false},
        {"upload answer nested past the limit", nullptr, {{"body", NestedAnswer()}}, nullptr, true},
        {"upload answer trickles", nullptr, {{"body", slowJson}, {"rate", 5}}, nullptr, false},
        {"feedback answer trickles", nullptr, {{"json", {{"code", 0}}}}, {{"body", slowJson}, {"rate", 5}}, true},
        {"upload resets", nullptr, {{"body", slowJson}, {"reset_after", 0}}, nullptr, false},
        {"dump service fails", {{"status", 500}, {"body", "down"}}, {{"json", {{"code", 0}}}}, nullptr, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        // Each case has routes of its own, so that the requests it made are told apart.
        const std::string tag = std::to_string(++round);
        nlohmann::json dump = c.dump.is_null()
                                  ? nlohmann::json{{"json", {{"code", 0}, {"data", {{"upload_url", lb_.Url("upload" + tag)}}}}}}
                                  : c.dump;
        dump["path"] = "dump" + tag;
        nlohmann::json upload = c.upload;
        upload["path"] = "upload" + tag;
        nlohmann::json micro = c.micro.is_null() ? nlohmann::json{{"json", {{"code", 0}}}} : c.micro;
        micro["path"] = "micro" + tag;
        ASSERT_TRUE(lb_.Route(dump) && lb_.Route(upload) && lb_.Route(micro));
        params_->dump_url = lb_.Url("dump" + tag);
        params_->micro_up_url = lb_.Url("micro" + tag);
        state_->Clear();
        // Counted from here: an earlier run under the same process id may have left records.
        const size_t before = PostedEvents(lb_.RequestsOf("collect")).size();
        const size_t microBefore = lb_.RequestsOf("micro" + tag).size();
        WriteLogs();

        const double seconds = CloseGameThroughTheNotifyWindow(ctx_, state_, 60000);
        EXPECT_GE(seconds, 0.0) << c.name << ": the channel never heard of the close";
        // The upload runs on a worker: the window's thread does not wait for it.
        EXPECT_LT(seconds, 20.0) << c.name;
        EXPECT_EQ("OnGameLogUpload 0;OnRevGameClosed;", state_->Joined()) << c.name;
        ASSERT_TRUE(ctx_->WaitForGameLogUpload()) << c.name << ": the upload ends by its deadline";
        auto events = PostedEvents(lb_.RequestsOf("collect"));
        ASSERT_GE(events.size(), before + 1) << c.name;
        EXPECT_EQ("82003", events[before].first) << c.name;
        EXPECT_EQ(c.reported ? before + 2 : before + 1, events.size()) << c.name;
        EXPECT_EQ(microBefore + (c.reported ? 1u : 0u), lb_.RequestsOf("micro" + tag).size()) << c.name;
        EXPECT_EQ(0, CountFiles(folder_ + L"\\Logs_*")) << c.name << ": the zip is removed";
    }
}

// Logs that cannot be read (the game still holds them locked) are left out of the archive and the
// rest go; when none can be read nothing is uploaded and nothing is reported as sent.
TEST_F(GameLogUpload, LockedLogsAreLeftOutAndNothingIsSentWithoutAny) {
    lb_.Route({{"path", "upload"}, {"json", {{"code", 0}, {"data", {{"url", "http://logs.example/l.zip"}}}}}});
    auto lock = [&](const wchar_t* name) {
        return CreateFileW((folder_ + L"\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    };
    WriteLogs();
    // The only text log is locked; the newest log is not.
    HANDLE trace = lock(L"trace.txt");
    ASSERT_NE(INVALID_HANDLE_VALUE, trace);
    CloseGame();
    nlohmann::json uploads = lb_.RequestsOf("upload");
    ASSERT_EQ(1u, uploads.size());
    std::string part = uploads[0]["parts"][0]["data"];
    EXPECT_NE(std::string::npos, part.find("game.log"));
    EXPECT_EQ(std::string::npos, part.find("trace.txt")) << "the locked log is left out";
    EXPECT_EQ(2u, PostedEvents(lb_.RequestsOf("collect")).size());
    EXPECT_EQ(1u, lb_.RequestsOf("micro").size());

    // Every log locked.
    HANDLE game = lock(L"game.log");
    HANDLE old = lock(L"old.log");
    ASSERT_NE(INVALID_HANDLE_VALUE, game);
    ASSERT_NE(INVALID_HANDLE_VALUE, old);
    state_->Clear();
    CloseGame();
    EXPECT_EQ(1u, lb_.RequestsOf("upload").size()) << "nothing could be zipped: nothing is uploaded";
    auto events = PostedEvents(lb_.RequestsOf("collect"));
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ("82003", events[2].first) << "no 82004 for logs never sent";
    EXPECT_EQ(1u, lb_.RequestsOf("micro").size()) << "no feedback record points at a log never sent";
    EXPECT_EQ(0, CountFiles(folder_ + L"\\Logs_*")) << "no archive stays behind";
    EXPECT_EQ("OnGameLogUpload 0;OnRevGameClosed;", state_->Joined());
    CloseHandle(old);
    CloseHandle(trace);
    CloseHandle(game);
}

// The channel hears of the close while the upload still runs; an upload the service never answers
// ends by the upload's one deadline, without a second attempt.
TEST_F(GameLogUpload, AStalledUploadEndsByItsDeadlineAfterTheChannelHeardOfTheClose) {
    // The deadline: 3 s for a small post and a second for every 64 KiB of the archive.
    PostLimitsScope limits(3);
    lb_.Route({{"path", "upload"}, {"stall_before_headers", true}, {"stall_ms", 120000}});
    WriteLogs();
    ctx_->DispatchGameMessage("{\"cmd\":409}");
    EXPECT_EQ("OnGameLogUpload 0;OnRevGameClosed;", state_->Joined());
    EXPECT_TRUE(ctx_->GameLogUploadRunning()) << "the channel heard of the close before the upload ended";
    EXPECT_TRUE(ctx_->WaitForGameLogUpload()) << "the upload ends by its deadline";
    EXPECT_FALSE(ctx_->GameLogUploadRunning());
    EXPECT_EQ(1u, lb_.RequestsOf("upload").size()) << "no second attempt after a time-out";
    auto events = PostedEvents(lb_.RequestsOf("collect"));
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("82003", events[0].first) << "no 82004 for an upload that never arrived";
    EXPECT_EQ(0u, lb_.RequestsOf("micro").size());
    EXPECT_EQ(0, CountFiles(folder_ + L"\\Logs_*")) << "no archive stays behind";
}
