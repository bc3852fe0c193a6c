// The run controller: update results, the download-stall watchdog and the game start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AppReporting.h"
#include "ChannelContext.h"
#include "LauncherApp.h"
#include "MsgBoxWnd.h"
#include "foundation/string_util.h"
#include "RecordingChannelState.h"
#include "RunPhase.h"
#include "report_params.h"
#include "ScriptedUpdateRunner.h"
#include "ads_reporter.h"
#include "download_stall_watchdog.h"
#include "foundation/file_logger.h"
#include "duilib/UIlib.h"
#include "loopback_client.h"
#include "test_env.h"

namespace {

uint32_t g_now = 0;

class RunController : public ::testing::Test {
  protected:
    void SetUp() override {
        updates_ = std::make_shared<qvtest::ScriptedUpdateRunner>();
        Make(GAMELAUNCHER::ChannelContext::Collaborators::Real());
        // Reports of these runs go to a loopback port where nothing listens.
        AppReportTexts texts;
        texts.report_url = "http://127.0.0.1:9/collect";
        SetAppReportTexts(texts);
        LauncherExitCode = 999;
        appreport::SetObserver([this](const appreport::ReportCall& c) {
            std::lock_guard<std::mutex> hold(lock_);
            reports_.push_back(c.eventId);
            codes_.push_back(c.code);
        });
    }
    void TearDown() override {
        appreport::SetObserver(nullptr);
    }
    // A new application and run controller with these collaborators, over a new channel state.
    void Make(GAMELAUNCHER::ChannelContext::Collaborators collaborators) {
        state_ = new RecordingChannelState();
        state_->needUpdate = true;
        collaborators.updates = updates_;
        app_ = std::make_unique<LauncherApp>(std::move(collaborators),
                                             std::make_shared<GAMELAUNCHER::ChannelParams>(), state_);
        ctx_ = &app_->Context();
    }
    // The machine's collaborators, with the test's clock g_now for the stall watchdog.
    static GAMELAUNCHER::ChannelContext::Collaborators WithFakeClock() {
        auto collaborators = GAMELAUNCHER::ChannelContext::Collaborators::Real();
        collaborators.clock = [] { return static_cast<int64_t>(g_now); };
        return collaborators;
    }
    // Pumps the UI thread until the channel state recorded op, or the time is up.
    bool PumpUntil(const std::string& op, DWORD ms = 5000) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            if (state_->Has(op)) return true;
            Sleep(10);
        }
        return false;
    }
    void PumpFor(DWORD ms) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(10);
        }
    }
    bool Reported(const std::string& id) {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& r : reports_)
            if (r == id) return true;
        return false;
    }
    bool ReportedWithCode(const std::string& id, int code) {
        std::lock_guard<std::mutex> hold(lock_);
        for (size_t i = 0; i < reports_.size(); ++i)
            if (reports_[i] == id && codes_[i] == code) return true;
        return false;
    }
    // Runs an update that writes the game folder and ends with result, and waits (up to 5 s) for
    // the notice it makes the run controller show; the notice's text goes to text.
    MsgBoxWnd* NoticeOfUpdateResult(const char* gameFolder, int result, std::wstring& text) {
        DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
        app_->LoadUiResources();
        const std::string folder = gameFolder;
        updates_->SetScript([folder, result](GAMELAUNCHER::UpdateParams& params, const std::atomic<bool>&) {
            params.game_root_path = folder;
            params.Wrote(GAMELAUNCHER::UpdateParams::Written::GameFolder);
            return result;
        });
        ctx_->StartUpdateOrGame();
        DWORD start = ::GetTickCount();
        while (app_->CurrentMessageBox() == nullptr && ::GetTickCount() - start < 5000) PumpFor(10);
        MsgBoxWnd* box = app_->CurrentMessageBox();
        DuiLib::CControlUI* content = box ? box->FindControl(L"content") : nullptr;
        text = content ? std::wstring(content->GetText()) : std::wstring();
        return content ? box : nullptr;
    }
    void RunUpdateWithResult(int result) {
        updates_->SetScript(
            [result](GAMELAUNCHER::UpdateParams&, const std::atomic<bool>&) { return result; });
        ctx_->StartUpdateOrGame();
    }

    std::shared_ptr<qvtest::ScriptedUpdateRunner> updates_;
    std::unique_ptr<LauncherApp> app_;
    GAMELAUNCHER::ChannelContext* ctx_ = nullptr;
    RecordingChannelState* state_ = nullptr;
    std::mutex lock_;
    std::vector<std::string> reports_;
    std::vector<int> codes_;
};

}  // namespace

TEST_F(RunController, UpdatedGameIsReportedAndStarted) {
    RunUpdateWithResult(0);
    ASSERT_TRUE(PumpUntil("StartGame"));
    EXPECT_TRUE(Reported("80015"));
    EXPECT_TRUE(Reported("80020"));
    EXPECT_TRUE(state_->Has("SetStatus 12"));
}

TEST_F(RunController, CurrentGameStartsWithoutTheUpdateReport) {
    RunUpdateWithResult(103);
    ASSERT_TRUE(PumpUntil("StartGame"));
    EXPECT_FALSE(Reported("80015"));
}

// A failed version request, download or install (other than a held file): the failed state, with
// the retry and the play button, and the game not started.
TEST_F(RunController, FailedVersionRequestDownloadOrInstallShowsTheFailedState) {
    for (int result : {102, 104, static_cast<int>(GAMELAUNCHER::UpdateResult::PackageUnusable),
                       static_cast<int>(GAMELAUNCHER::UpdateResult::InstallFailed)}) {
        state_->Clear();
        RunUpdateWithResult(result);
        EXPECT_TRUE(PumpUntil("SetFailedState 1")) << result;
        EXPECT_FALSE(state_->Has("StartGame")) << result;
    }
}

// Behind a window nobody sees, the failed state would wait for a player who cannot answer: the
// run ends with 999 and a line naming the result.
TEST_F(RunController, RetryableUpdateFailuresBehindAnUnseenWindowEndTheRun) {
    namespace R = GAMELAUNCHER::UpdateResult;
    for (int result : {R::VersionCheckFailed, R::DownloadFailed, R::InstallBusy, R::PackageUnusable, R::InstallFailed}) {
        Make(GAMELAUNCHER::ChannelContext::Collaborators::Real());  // a run ends once
        state_->visible = 0;
        LauncherExitCode = 5;
        RunUpdateWithResult(result);
        EXPECT_TRUE(PumpUntil("Uninit")) << result;
        EXPECT_EQ(999, LauncherExitCode) << result;
        EXPECT_FALSE(state_->Has("SetFailedState 1")) << result;
        EXPECT_TRUE(ctx_->Phase().IsEnding()) << result;
        EXPECT_EQ(999, ctx_->Phase().EndingExitCode()) << result;
    }
}

// An update that says nothing behind an unseen window (a service that never answers) ends with 157
// once the bound passed on the run's clock; news keeps it.
TEST_F(RunController, AnUnseenUpdateWithoutNewsEndsWith157) {
    g_now = 1000;
    Make(WithFakeClock());
    state_->visible = 0;
    std::atomic<bool> reported{false};
    updates_->SetScript([&reported](GAMELAUNCHER::UpdateParams& p, const std::atomic<bool>& stop) {
        p.state_callback(GAMELAUNCHER::UpgradeState::Checking);
        reported = true;
        while (!stop.load()) Sleep(10);
        return static_cast<int>(GAMELAUNCHER::UpdateResult::Stopped);
    });
    ctx_->StartUpdateOrGame();
    const DWORD began = GetTickCount();
    while (!reported.load() && GetTickCount() - began < 10000) PumpFor(20);
    ASSERT_TRUE(reported.load());
    g_now += GAMELAUNCHER::RunPhase::kUnseenSilenceMs;
    PumpFor(1500);  // ticks within the bound end nothing
    EXPECT_FALSE(state_->Has("Uninit"));
    g_now += 1;
    EXPECT_TRUE(PumpUntil("Uninit", 20000));
    EXPECT_EQ(157, LauncherExitCode);
}

TEST_F(RunController, StoppedUpdateDoesNothing) {
    RunUpdateWithResult(101);
    PumpFor(500);
    EXPECT_EQ("", state_->Joined());
}

TEST_F(RunController, OccupiedFileOrUnwritableFolderWithInvisibleWindowEndsTheRunKeepingTheExitCode) {
    for (int result : {105, static_cast<int>(GAMELAUNCHER::UpdateResult::FolderNotWritable)}) {
        Make(GAMELAUNCHER::ChannelContext::Collaborators::Real());  // a run ends once
        state_->visible = 0;
        LauncherExitCode = 5;
        RunUpdateWithResult(result);
        EXPECT_TRUE(PumpUntil("Uninit")) << result;
        EXPECT_EQ(5, LauncherExitCode) << result;
        EXPECT_FALSE(state_->Has("StartGame")) << result;
    }
}

// Another account made the game's folders: the notice says so and names the folder, instead of
// asking for a restart because of an occupied file; the answer ends the run.
TEST_F(RunController, AGameFolderThisAccountMayNotWriteIsNamedInTheNotice) {
    std::wstring text;
    MsgBoxWnd* box =
        NoticeOfUpdateResult("d:\\qvgame_7\\game\\", GAMELAUNCHER::UpdateResult::FolderNotWritable, text);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(0u, text.find(UiText(L"This Windows account may not change the game folder, so the game cannot be "
                                   L"updated.")))
        << testing::PrintToString(text);
    EXPECT_NE(std::wstring::npos, text.find(L"\nd:\\qvgame_7\\game\\")) << testing::PrintToString(text);
    EXPECT_EQ(std::wstring::npos, text.find(UiText(L"File occupied")));
    EXPECT_FALSE(state_->Has("StartGame"));
    box->OnApply();
    EXPECT_TRUE(PumpUntil("OnRevGameClosed"));
    EXPECT_EQ(999, LauncherExitCode);
}

// A ver.ini whose ver_code is no whole number, which nothing shows an update wrote: the update
// installed nothing, a notice names the fix and the file, and the game starts as it is at its
// answer (at once behind a window nobody sees). Such a ver.ini once ended every start with "Check
// Failure".
TEST_F(RunController, AnUnknownGameVersionIsNamedAndTheGameStartsAsItIs) {
    std::wstring text;
    MsgBoxWnd* box = NoticeOfUpdateResult("d:\\game\\", GAMELAUNCHER::UpdateResult::VersionUnknown, text);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(0u, text.find(UiText(L"The game's version file holds no version number the update can use, so the game "
                                   L"was not updated.")))
        << testing::PrintToString(text);
    EXPECT_NE(std::wstring::npos, text.find(L"\nd:\\game\\ver.ini")) << testing::PrintToString(text);
    EXPECT_FALSE(state_->Has("StartGame"));
    box->OnApply();
    EXPECT_TRUE(PumpUntil("StartGame"));
    EXPECT_FALSE(state_->Has("SetFailedState 1"));

    Make(GAMELAUNCHER::ChannelContext::Collaborators::Real());
    state_->visible = 0;
    RunUpdateWithResult(GAMELAUNCHER::UpdateResult::VersionUnknown);
    EXPECT_TRUE(PumpUntil("StartGame"));
}

TEST_F(RunController, UnknownUpdateErrorSetsTheGeneralExitCode) {
    state_->visible = 0;
    LauncherExitCode = 5;
    RunUpdateWithResult(100);
    EXPECT_TRUE(PumpUntil("Uninit"));
    EXPECT_EQ(999, LauncherExitCode);
}

TEST_F(RunController, CheckAgainRunsTheUpdateOnTheUiThread) {
    std::atomic<int> runs{0};
    updates_->SetScript(
        [&runs](GAMELAUNCHER::UpdateParams&, const std::atomic<bool>&) { return ++runs == 1 ? 106 : 103; });
    ctx_->StartUpdateOrGame();
    ASSERT_TRUE(PumpUntil("StartGame"));
    EXPECT_EQ(2, runs.load());
}

TEST_F(RunController, NoUpdateNeededStartsAtOnceWithoutTicker) {
    state_->needUpdate = false;
    ctx_->StartUpdateOrGame();
    ASSERT_TRUE(PumpUntil("StartGame"));
    EXPECT_FALSE(ctx_->ticker());
}

TEST_F(RunController, FailedGameStartSetsExitCode152) {
    state_->needUpdate = false;
    state_->startResult = false;
    state_->visible = 0;
    ctx_->StartUpdateOrGame();
    ASSERT_TRUE(PumpUntil("Uninit"));
    EXPECT_EQ(152, LauncherExitCode);
    EXPECT_TRUE(Reported("80022"));
}

// With the window shown, the failed start asks for a restart; the exit code stays 152 through the
// notice's answer, as the exit-code table of the operator's guide says.
TEST_F(RunController, FailedGameStartWithTheWindowShownEndsWith152AfterTheNotice) {
    DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    app_->LoadUiResources();
    state_->needUpdate = false;
    state_->startResult = false;
    ctx_->StartUpdateOrGame();
    DWORD start = ::GetTickCount();
    while (app_->CurrentMessageBox() == nullptr && ::GetTickCount() - start < 5000) PumpFor(10);
    MsgBoxWnd* box = app_->CurrentMessageBox();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(152, LauncherExitCode);
    box->OnApply();
    EXPECT_TRUE(PumpUntil("OnRevGameClosed"));
    EXPECT_EQ(152, LauncherExitCode);
}

// The runtime-library installer (the patch run) is watched by the same watchdog as the game's
// packages: a patch of unknown size (no Content-Length) whose server stops sending is stopped
// after 30 s without progress, and the run ends with the failed download.
TEST_F(RunController, StalledPatchOfUnknownSizeIsStopped) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    ASSERT_TRUE(lb.Route({{"path", "vc_runtime.exe"},
                          {"gen", {{"size", 400000}, {"seed", 3}}},
                          {"no_length", true},
                          {"stall_after", 2000},
                          {"stall_ms", 30000}}));
    Make(WithFakeClock());
    auto params = ctx_->params();
    params->patch_update = lb.Url("vc_runtime.exe");
    params->game_root_path = qvtest::MakeScratchDir() + "game\\";
    g_now = 1000;
    ctx_->StartRuntimeInstall();
    int stalls = 0;
    const DWORD began = GetTickCount();
    while (!Reported("80012") && GetTickCount() - began < 20000) {
        PumpFor(100);
        g_now += 2000;  // 2 s of the watchdog's clock per look
        if (ctx_->CheckDownloadStall()) ++stalls;
    }
    EXPECT_EQ(1, stalls);
    EXPECT_TRUE(ReportedWithCode("80012", 104));
    EXPECT_FALSE(Reported("80013"));
}

// While the bytes keep coming, however slowly, nothing is stopped; nor is anything watched
// when no download runs.
TEST_F(RunController, DownloadThatMakesProgressIsNeverStalled) {
    Make(WithFakeClock());
    struct FakeDownload : GAMELAUNCHER::WatchedDownload {
        bool IsDownloading() override { return active; }
        GAMELAUNCHER::DownloadProgress Progress() override { return {bytes, 0}; }
        void StopDownload() override { ++stops; }
        bool active = true;
        long long bytes = 0;
        int stops = 0;
    };
    auto download = std::make_shared<FakeDownload>();
    g_now = 0;
    ctx_->WatchDownload(download);
    for (int i = 0; i < 10; ++i) {
        g_now += 29000;
        download->bytes += 1;
        EXPECT_FALSE(ctx_->CheckDownloadStall());
    }
    download->active = false;
    g_now += 60000;
    EXPECT_FALSE(ctx_->CheckDownloadStall());
    download->active = true;
    EXPECT_FALSE(ctx_->CheckDownloadStall());
    g_now += 30000;
    EXPECT_TRUE(ctx_->CheckDownloadStall());
    EXPECT_EQ(1, download->stops);
    download.reset();  // a run that is gone is not watched
    g_now += 60000;
    EXPECT_FALSE(ctx_->CheckDownloadStall());
}

// Only the watchdog stops a download: a message another process posts to the notify window (here
// 0x202, a button-up) stops nothing.
TEST_F(RunController, AStrayMessageStopsNoDownload) {
    struct FakeDownload : GAMELAUNCHER::WatchedDownload {
        bool IsDownloading() override { return true; }
        GAMELAUNCHER::DownloadProgress Progress() override { return {0, 0}; }
        void StopDownload() override { ++stops; }
        int stops = 0;
    };
    auto download = std::make_shared<FakeDownload>();
    ctx_->WatchDownload(download);
    ctx_->HandleMessage(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(0, download->stops);
}

// Any program can post the notify window's RunOnUi (0xFC0) with any value: the window runs only what
// a thread handed to PostToUi, each task once, and never calls, reads or frees what a message
// carries.
TEST_F(RunController, RunOnUiRunsOnlyTheTasksHandedToPostToUi) {
    bool forgedRan = false;
    auto forged = std::make_unique<std::function<void()>>([&forgedRan] { forgedRan = true; });
    std::atomic<int> ran{0};
    const HWND notify = ctx_->NotifyHwnd();
    std::thread poster([&] {
        PostMessageW(notify, NotifyWndMsg::RunOnUi, 0, reinterpret_cast<LPARAM>(forged.get()));
        PostMessageW(notify, NotifyWndMsg::RunOnUi, 0x10, 0x10);
        EXPECT_TRUE(ctx_->PostToUi([&ran] { ++ran; }));
        PostMessageW(notify, NotifyWndMsg::RunOnUi, 0, 0x10000000);
    });
    poster.join();
    // Every message was posted before the pump: one pass handles them all.
    MSG msg;
    while (PeekMessageW(&msg, notify, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(1, ran.load());
    EXPECT_FALSE(forgedRan);
    ASSERT_TRUE(*forged) << "the forged object was not freed";
}

// Any program can post the notify window the numbers its events once had (start the game 0xFB9, an
// update's error 0xFBB with its value, the channel notice 0xFBC, the reload 0xFBD) and WM_TIMER with
// the ids its timers had: none of them does anything. The launcher's own events and timer ticks
// still come, as tasks it queued.
TEST_F(RunController, ForgedEventsAndTimerTicksFindNothingToDo) {
    Make(WithFakeClock());
    state_->visible = 0;  // an update error would end the run at once
    std::atomic<int> updateRuns{0};
    updates_->SetScript([&updateRuns](GAMELAUNCHER::UpdateParams&, const std::atomic<bool>&) {
        ++updateRuns;
        return GAMELAUNCHER::UpdateResult::Stopped;
    });
    struct FakeDownload : GAMELAUNCHER::WatchedDownload {
        bool IsDownloading() override { return true; }
        GAMELAUNCHER::DownloadProgress Progress() override { return {0, 0}; }
        void StopDownload() override { ++stops; }
        std::atomic<int> stops{0};
    };
    auto download = std::make_shared<FakeDownload>();
    g_now = 0;
    ctx_->WatchDownload(download);
    ASSERT_FALSE(ctx_->CheckDownloadStall());  // the watch begins
    g_now = 60000;  // the watchdog's next look stops the download
    const HWND notify = ctx_->NotifyHwnd();
    for (UINT forged : {0xFB9u, 0xFBCu, 0xFBDu}) ASSERT_TRUE(PostMessageW(notify, forged, 0, 0));
    ASSERT_TRUE(PostMessageW(notify, 0xFBB, 100, 0));
    for (WPARAM timerId : {WPARAM(0x5157), WPARAM(0x5158)}) ASSERT_TRUE(PostMessageW(notify, WM_TIMER, timerId, 0));
    // Only the forged messages: the stall timer's own first tick comes a second later.
    MSG msg;
    while (PeekMessageW(&msg, notify, 0xFB9, 0xFBD, PM_REMOVE) || PeekMessageW(&msg, notify, WM_TIMER, WM_TIMER, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ("", state_->Joined());
    EXPECT_EQ(0, updateRuns.load());
    EXPECT_EQ(0, download->stops.load());
    EXPECT_EQ(999, LauncherExitCode);

    // The launcher's own: the stall timer's tick, and the channel notice the bridge hands over.
    const DWORD began = GetTickCount();
    while (download->stops.load() == 0 && GetTickCount() - began < 10000) {
        PumpFor(20);
        g_now += 1000;
    }
    EXPECT_EQ(1, download->stops.load());
    ctx_->NotifyChannel(true);
    EXPECT_TRUE(PumpUntil("OnChannelNotify"));
    EXPECT_FALSE(state_->Has("StartGame"));
}

// A flood of messages the notify window does not know (any program can post them) costs one log
// line for the first and a count at most once a second, not a line each.
TEST_F(RunController, AFloodOfUnknownMessagesLogsTheFirstAndThenACount) {
    const std::wstring log = Utf8ToWide(qvtest::MakeScratchDir()) + L"flood_log.txt";
    OpenLog(true, true, log.c_str());
    const HWND notify = ctx_->NotifyHwnd();
    constexpr int kFlood = 5000;
    const DWORD began = GetTickCount();
    for (int i = 0; i < kFlood; ++i) ASSERT_TRUE(PostMessageW(notify, 0x7FF0, static_cast<WPARAM>(i), 0));
    MSG msg;
    while (PeekMessageW(&msg, notify, 0x7FF0, 0x7FF0, PM_REMOVE)) DispatchMessageW(&msg);
    const DWORD took = GetTickCount() - began;
    ctx_->Uninit();  // the count not yet logged
    OpenLog(true, false, nullptr);

    std::ifstream in(log.c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 2) bytes.erase(0, 2);
    const std::string text = WideToUtf8(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2));
    int lines = 0, counted = 0;
    bool firstNamed = false;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = text.substr(at, end - at);
        const size_t tag = line.find("[vordic] start game err:");
        if (tag == std::string::npos) continue;
        ++lines;
        if (line.find("message 0x7ff0") != std::string::npos) firstNamed = true;
        const size_t further = line.find(" further unknown messages");
        if (further != std::string::npos) counted += std::stoi(line.substr(tag + 24, further - tag - 24));
    }
    EXPECT_TRUE(firstNamed) << text;
    EXPECT_EQ(kFlood - 1, counted) << text;
    EXPECT_LE(lines, 3 + static_cast<int>(took / 1000)) << text;
}

// A player who came through a campaign: after an update that installed something the campaign's
// endpoint hears of the install (event 4) and of the start (event 5); a game that was already
// current reports only the start.
TEST_F(RunController, CampaignHearsOfTheInstallAndTheStart) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    ASSERT_TRUE(lb.Route({{"path", "upload.php"}, {"body", "ok"}}));
    const std::wstring name = L"qvRunAds_" + std::to_wstring(GetCurrentProcessId());
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + name + L"\\adsdata").c_str(),
                                             0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    for (const auto& v : {std::make_pair(L"source_type", L"1"), std::make_pair(L"ad_id", L"ad7")})
        RegSetValueExW(key, v.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.second),
                       static_cast<DWORD>((wcslen(v.second) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    AdsReporter::Hooks hooks;
    hooks.endpoint = lb.Url("upload.php");
    AdsReporter ads(hooks);
    ads.SetParams(name, "3833", "g9", "dev1");
    auto collaborators = GAMELAUNCHER::ChannelContext::Collaborators::Real();
    collaborators.ads = &ads;
    Make(collaborators);
    ctx_->params()->acc_system_id = "acc";
    ctx_->params()->user_id = "u1";

    // The paths of the requests to the endpoint (their queries differ, so they are found by path).
    auto paths = [&lb] {
        std::vector<std::string> out;
        for (const auto& r : lb.Requests()) {
            const std::string path = r["path"];
            if (path.find("/upload.php?") != std::string::npos) out.push_back(path);
        }
        return out;
    };
    auto eids = [&paths](size_t want) {
        std::vector<std::string> out;
        const DWORD began = GetTickCount();
        while (paths().size() < want && GetTickCount() - began < 10000) Sleep(20);
        Sleep(200);  // nothing more comes
        for (const std::string& path : paths()) {
            const size_t at = path.find("eid=");
            out.push_back(path.substr(at + 4, path.find('&', at) - at - 4));
            EXPECT_NE(std::string::npos, path.find("&account=acc_u1&")) << path;
            EXPECT_NE(std::string::npos, path.find("&q=ad7&")) << path;
        }
        std::sort(out.begin(), out.end());  // each event runs on a thread of its own
        return out;
    };
    RunUpdateWithResult(0);
    EXPECT_TRUE(PumpUntil("StartGame"));
    EXPECT_EQ((std::vector<std::string>{"mini-install", "mini-open"}), eids(2));

    state_->Clear();
    RunUpdateWithResult(103);
    EXPECT_TRUE(PumpUntil("StartGame"));
    EXPECT_EQ((std::vector<std::string>{"mini-install", "mini-open", "mini-open"}), eids(3));

    app_.reset();  // the run controller goes before the reporter it was given
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + name).c_str());
}

// The settings window refuses a folder move while an update changes the game's files: the run
// counts as running from its start to its result, and a replaced run's late result does not end
// its successor's.
TEST_F(RunController, AnUpdateRunsFromItsStartToItsResult) {
    std::mutex mutex;
    std::condition_variable changed;
    int release = 0, started = 0;
    // Run n waits until release reaches n.
    updates_->SetScript([&](GAMELAUNCHER::UpdateParams&, const std::atomic<bool>&) {
        std::unique_lock<std::mutex> lock(mutex);
        const int mine = ++started;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return release >= mine; });
        return 103;
    });
    // Each run's thread numbers itself when its script starts: wait for that before the next start,
    // so that the first run is run 1 whatever order the threads get the processor in.
    auto waitStarted = [&](int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= n; });
    };
    EXPECT_FALSE(ctx_->IsUpdateRunning());
    ctx_->StartUpdateOrGame();
    EXPECT_TRUE(ctx_->IsUpdateRunning());
    ASSERT_TRUE(waitStarted(1));
    // A second start stops the first run, which may still be installing (a stopped unpack runs to
    // its end): the next run starts only once the stopped one has given its result.
    ctx_->StartUpdateOrGame();
    PumpFor(300);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(1, started) << "the next run started beside the stopped one";
        release = 1;  // lets the first run go; the second waits for 2
    }
    changed.notify_all();
    const DWORD began = GetTickCount();
    for (bool second = false; !second && GetTickCount() - began < 20000;) {
        PumpFor(20);
        std::lock_guard<std::mutex> lock(mutex);
        second = started >= 2;
    }
    ASSERT_TRUE(waitStarted(2));
    PumpFor(100);
    EXPECT_TRUE(ctx_->IsUpdateRunning()) << "the replaced run's result ended the running one";
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = 2;
    }
    changed.notify_all();
    ASSERT_TRUE(PumpUntil("StartGame"));
    EXPECT_FALSE(ctx_->IsUpdateRunning());
}

// An update that lacked room on its drive says which drive and how much more room it needs, and
// leaves the exit code alone; another install into the game folder that outlasted the wait gives
// the player the failed state to retry from.
TEST_F(RunController, UpdateWithoutRoomNamesTheDriveAndTheRoomItNeeds) {
    // The notice is the launcher's own box, made from the skin (a box that cannot be made asks
    // through the system's box instead, which nobody answers here).
    DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    app_->LoadUiResources();
    LauncherExitCode = 5;
    updates_->SetScript([](GAMELAUNCHER::UpdateParams& p, const std::atomic<bool>&) {
        p.room_volume = L"D:\\";
        p.room_needed = 3ull << 30;
        p.Wrote(GAMELAUNCHER::UpdateParams::Written::RoomNeeded);
        return GAMELAUNCHER::UpdateResult::NoRoom;
    });
    ctx_->StartUpdateOrGame();
    const DWORD began = GetTickCount();
    while (!app_->CurrentMessageBox() && GetTickCount() - began < 10000) PumpFor(20);
    ASSERT_NE(nullptr, app_->CurrentMessageBox());
    const std::wstring content = app_->CurrentMessageBox()->Content();
    EXPECT_NE(std::wstring::npos, content.find(L" D: ")) << WideToUtf8(content);
    EXPECT_NE(std::wstring::npos, content.find(L" " + FormatSizeText(3ll << 30) + L",")) << WideToUtf8(content);
    EXPECT_EQ(std::wstring::npos, content.find(L"{")) << WideToUtf8(content);
    EXPECT_EQ(5, LauncherExitCode);
    EXPECT_FALSE(state_->Has("StartGame"));

    RunUpdateWithResult(GAMELAUNCHER::UpdateResult::InstallBusy);
    EXPECT_TRUE(PumpUntil("SetFailedState 1"));
}

// While another launcher's install holds the game folder, the window says so in the player's
// language (the language files hold the text), not "Installing..." alone for minutes.
TEST_F(RunController, WaitingForAnotherInstallIsShownInTheLanguageOfTheWindow) {
    DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    app_->LoadUiResources();
    DuiLib::CResourceManager& resources = DuiLib::CResourceManager::GetInstance();
    std::string chinese;
    ASSERT_TRUE(resources.ReadFile(L"lang\\zh_CN\\lang.js", chinese));
    ASSERT_TRUE(resources.LoadLanguageJson(chinese.c_str()));
    ASSERT_TRUE(resources.HasText(GAMELAUNCHER::kAnotherInstallRunsText));
    const std::wstring expected = UiText(GAMELAUNCHER::kAnotherInstallRunsText);
    ASSERT_NE(std::wstring(GAMELAUNCHER::kAnotherInstallRunsText), expected);
    std::atomic<bool> shown{false};
    updates_->SetScript([&shown](GAMELAUNCHER::UpdateParams& p, const std::atomic<bool>& stop) {
        p.state_callback(GAMELAUNCHER::UpgradeState::Installing);
        p.status_text_callback(GAMELAUNCHER::kAnotherInstallRunsText);
        for (int i = 0; i < 1000 && !shown.load() && !stop.load(); ++i) Sleep(10);
        return GAMELAUNCHER::UpdateResult::InstallBusy;
    });
    ctx_->StartUpdateOrGame();
    const DWORD began = GetTickCount();
    while (!shown.load() && GetTickCount() - began < 10000) {
        PumpFor(20);
        for (const std::wstring& text : state_->StatusTexts())
            if (text == expected) shown = true;
    }
    EXPECT_TRUE(shown.load());
    EXPECT_TRUE(PumpUntil("SetFailedState 1"));
    resources.ResetTextMap();
}
