#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ChannelParams.h"
#include "CustomConfig.h"
#include "GameHallDunmoreChannelState.h"
#include "HallMessenger.h"
#include "HallWindowDouble.h"
#include "LogCapture.h"
#include "PartnerDoubleRecord.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

using namespace GAMELAUNCHER;

namespace {

const wchar_t kLibrary[] = L"DunmoreGameSDK.dll";
// A stand-in for the partner's key setting (the real one is a PKCS#8 key in base64).
const char kSdkKey[] = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7test+key/Q==";
const char kLogin[] =
    "ZMSDKLogin {\"appid\":\"app-32\",\"cpid\":\"cp-9001\",\"bizid\":\"1199000373\",\"key\":\"MIIEvQIBADANBgkqhkiG9w0BAQEF"
    "AASCBKcwggSjAgEAAoIBAQC7test+key/Q==\"}";

class Dunmore : public GameHallDunmoreChannelState {
  public:
    explicit Dunmore(ChannelSeams seams, std::wstring folder = sdktest::DoublesFolder(), unsigned limitMs = 5000)
        : GameHallDunmoreChannelState(seams), m_folder(std::move(folder)), m_limitMs(limitMs) {
        m_spConfig = std::make_shared<CustomConfig>();
        m_spParams = std::make_shared<ChannelParams>();
        m_spParams->op_id = "3202";
        m_spParams->op_app_id = "app-32";
        m_spParams->op_game_id = "cp-9001";
        m_spParams->dunmore_sdk_key = kSdkKey;
        m_spParams->bizid = "biz-7";
        m_spParams->pay_url = "https://pay.test/p";
        m_spParams->notify_url = "https://pay.test/n";
    }

  protected:
    std::wstring LibraryFolder() const override { return m_folder; }
    unsigned SdkResultLimitMs() const override { return m_limitMs; }

  private:
    std::wstring m_folder;
    unsigned m_limitMs;
};

// The application, the shell and the double's record of one case; the hall messenger forgets
// its window.
struct DunmoreFixture {
    sdktest::PartnerDoubleRecord record{kLibrary};
    RecordingChannelHost host;
    RecordingChannelShell shell;
    DunmoreFixture() { DunmoreHallMessenger::GetInstance().Reset(); }
    // What the case's channel is made with.
    ChannelSeams Seams() { return ChannelSeams().WithHost(host).WithShell(shell.Shell()); }
    ~DunmoreFixture() { DunmoreHallMessenger::GetInstance().Reset(); }
};

std::wstring WithHall(const std::wstring& line, const HallWindowDouble& hall) {
    std::wstring text = line;
    size_t at = text.find(L"{hall}");
    if (at != std::wstring::npos) text.replace(at, 6, hall.WinIdText());
    return text;
}

}  // namespace

TEST(DunmoreChannel, HallWindowArgumentsAndTheProgramOnlyLogin) {
    HallWindowDouble hall;
    struct Case {
        const wchar_t* line;
        const wchar_t* callback;  // QV_DUNMORE_CALLBACK
        int err;
        bool sdkCalled;
        const wchar_t* serverId;
        const wchar_t* logged;
    } cases[] = {
        // clang-format off
        {L"hall.exe --winid={hall} --token=t --source=s", L"sync", 0, true, L"0", L""},
        {L"hall.exe --source=s --winid={hall} --serverid=12 --token=t", L"sync", 0, true, L"12", L""},
        {L"hall.exe --winid={hall} --token=t --serverid=", L"never", 104, true, L"0",
         L"[Ostragame lobby channel] connect game lobby failed."},
        // No such window, no --winid, or one written otherwise: the SDK is not loaded.
        {L"hall.exe --winid=12 --token=t --source=s", L"sync", 104, false, L"0",
         L"[Ostragame lobby channel] valid cmd args failed."},
        {L"hall.exe --token=t --source=s", L"sync", 104, false, L"0", L"[Ostragame lobby channel] valid cmd args failed."},
        {L"hall.exe --WINID={hall} --token=t", L"sync", 104, false, L"0", L"[Ostragame lobby channel] valid cmd args failed."},
        // The program only: the login runs without a hall window; a failed one is 102.
        {L"hall.exe", L"sync", 0, true, L"0", L""},
        {L"hall.exe", L"never", 102, true, L"0", L""},
        // clang-format on
    };
    for (const Case& c : cases) {
        const std::wstring line = WithHall(c.line, hall);
        SCOPED_TRACE(WideToUtf8(line) + " " + WideToUtf8(c.callback));
        DunmoreFixture f;
        f.record.Set(L"QV_DUNMORE_CALLBACK", c.callback);
        LogCapture log;
        Dunmore ch(f.Seams(), sdktest::DoublesFolder(), 300);
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(line, &err), c.err == 0);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ch.IsReady(), c.err == 0);
        if (c.err == 0) {
            EXPECT_EQ(ch.ServerId(), c.serverId);
        }
        const bool called = f.record.Text().find(kLogin) != std::string::npos;
        EXPECT_EQ(called, c.sdkCalled) << f.record.Text();
        if (c.sdkCalled) {
            EXPECT_EQ(f.record.Calls().at(0), "ZMSDKInit");
            EXPECT_TRUE(f.shell.Called("endProcessByName corvexWebEngine.exe"));
            EXPECT_TRUE(f.shell.Called("sleep 500"));
        }
        if (*c.logged) {
            EXPECT_TRUE(log.Holds(c.logged)) << log.Dump();
        }
        // Neither the token nor the partner's key reach the log.
        EXPECT_FALSE(log.Holds(L"--token=t ")) << log.Dump();
        EXPECT_FALSE(log.Holds(L"7test+key")) << log.Dump();
    }
}

// The SDK answers inside the login call, later from a thread of its own, or never: the wait ends
// in every case, and a result that never comes fails the start with its notice (no exit code 159,
// which would keep the notice from being shown).
TEST(DunmoreChannel, TheSdkAnswersSynchronouslyFromAThreadOrNever) {
    struct Case {
        const wchar_t* callback;
        bool ready;
        bool exit159;
    } cases[] = {{L"sync", true, false}, {L"thread 300", true, false}, {L"never", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.callback));
        DunmoreFixture f;
        f.record.Set(L"QV_DUNMORE_CALLBACK", c.callback);
        LogCapture log;
        Dunmore ch(f.Seams(), sdktest::DoublesFolder(), 1500);
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(ch.SdkLogin(), c.ready);
        EXPECT_LT(GetTickCount64() - start, 10000u);
        EXPECT_EQ(ch.IsReady(), c.ready);
        EXPECT_EQ(f.host.Called("SetExitCode 159"), c.exit159);
        if (c.ready) {
            EXPECT_EQ(ch.Age(), "18");
            EXPECT_EQ(ch.Tgt(), "a");
            EXPECT_EQ(ch.SdkToken(), "b");
        } else {
            EXPECT_TRUE(log.Holds(L"[Ostragame hall] sdk login gave no result (time limit).")) << log.Dump();
        }
    }
}

// A callback that comes after the login gave up, or after the channel is gone, changes nothing.
TEST(DunmoreChannel, ALateResultIsIgnored) {
    DunmoreFixture f;
    f.record.Set(L"QV_DUNMORE_CALLBACK", L"thread 700");
    {
        Dunmore ch(f.Seams(), sdktest::DoublesFolder(), 100);
        EXPECT_FALSE(ch.SdkLogin());
        ASSERT_TRUE(f.record.Text().find("callback") == std::string::npos) << f.record.Text();
        for (int i = 0; i < 100 && f.record.Text().find("callback thread") == std::string::npos; ++i) Sleep(50);
        EXPECT_NE(f.record.Text().find("callback thread -> 1"), std::string::npos) << f.record.Text();
        EXPECT_FALSE(ch.IsReady());
        EXPECT_TRUE(ch.Age().empty());
    }
    // The channel is destroyed while a callback is on its way.
    f.record.Set(L"QV_DUNMORE_CALLBACK", L"thread 300");
    {
        Dunmore ch(f.Seams(), sdktest::DoublesFolder(), 50);
        EXPECT_FALSE(ch.SdkLogin());
    }
    auto callbacks = [&f] {
        size_t n = 0;
        for (const std::string& call : f.record.Calls()) n += call == "callback thread -> 1";
        return n;
    };
    for (int i = 0; i < 100 && callbacks() < 2; ++i) Sleep(50);
    EXPECT_EQ(callbacks(), 2u) << f.record.Text();
}

// The launcher's UI thread keeps answering while the SDK's answer is pending.
TEST(DunmoreChannel, TheUiThreadAnswersDuringTheWait) {
    DunmoreFixture f;
    f.record.Set(L"QV_DUNMORE_CALLBACK", L"thread 1500");
    struct Window {
        static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
            if (m == WM_APP) {
                SetEvent(reinterpret_cast<HANDLE>(lp));  // the answer to a posted message
                return 0;
            }
            return DefWindowProcW(w, m, wp, lp);
        }
    };
    WNDCLASSW wc{};
    wc.lpfnWndProc = Window::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QvDunmoreLauncherTest";
    RegisterClassW(&wc);
    HWND launcher = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                    wc.hInstance, nullptr);
    HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> outcome{0};  // 1: answered while the SDK's result was pending
    std::thread peer([&] {
        Sleep(200);
        PostMessageW(launcher, WM_APP, 0, reinterpret_cast<LPARAM>(answered));
        if (WaitForSingleObject(answered, 5000) == WAIT_OBJECT_0)
            outcome = f.record.Text().find("callback") == std::string::npos ? 1 : 2;
    });
    Dunmore ch(f.Seams(), sdktest::DoublesFolder(), 10000);
    EXPECT_TRUE(ch.SdkLogin());
    peer.join();
    EXPECT_EQ(outcome.load(), 1) << f.record.Text();
    CloseHandle(answered);
    DestroyWindow(launcher);
}

TEST(DunmoreChannel, SdkResultsTable) {
    struct Case {
        const wchar_t* result;
        bool ok;
        const char* age;
        const char* tgt;
        const char* token;
    } cases[] = {
        // clang-format off
        {LR"({"retcode":"success","age":"18","data":{"tgt":"a","token":"b","result":"r"}})", true, "18", "a", "b"},
        {LR"({"retcode":"Success","age":"18","data":{"tgt":"a","token":"b"}})", false, "", "", ""},
        {LR"({"retcode":"fail"})", false, "", "", ""},
        // A retcode that is no text, or none at all, is no refusal.
        {LR"({"retcode":0,"age":"20","data":{"tgt":"x"}})", true, "20", "x", ""},
        {LR"({"age":18,"data":{"tgt":5,"token":"t"}})", true, "", "", "t"},
        {LR"({"retcode":"success","data":"tgt"})", true, "", "", ""},
        // A result that is no JSON object is a failed login.
        {L"login ok", false, "", "", ""},
        {LR"(["success"])", false, "", "", ""},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.result));
        DunmoreFixture f;
        f.record.Set(L"QV_DUNMORE_RESULT", c.result);
        Dunmore ch(f.Seams());
        EXPECT_EQ(ch.SdkLogin(), c.ok);
        EXPECT_EQ(ch.IsReady(), c.ok);
        EXPECT_EQ(f.host.Called("SetExitCode 159"), !c.ok);
        EXPECT_EQ(ch.Age(), c.age);
        EXPECT_EQ(ch.Tgt(), c.tgt);
        EXPECT_EQ(ch.SdkToken(), c.token);
        EXPECT_NE(f.record.Text().find(std::string("callback sync -> 1")), std::string::npos) << f.record.Text();
    }
    // A null result leaves the login waiting.
    Dunmore ch(ChannelSeams{});
    EXPECT_FALSE(ch.OnSdkResult(nullptr));
    EXPECT_FALSE(ch.IsReady());
    EXPECT_FALSE(ch.IsFailed());
}

TEST(DunmoreChannel, WithoutTheLoginExportTheLoginFailsAtOnce) {
    DunmoreFixture f;
    Dunmore ch(f.Seams(), sdktest::DoublesFolder(L"dunmore_nologin"));
    HallWindowDouble hall;
    int err = -1;
    EXPECT_FALSE(ch.HandleArgsFrom(L"hall.exe --winid=" + hall.WinIdText() + L" --token=t", &err));
    EXPECT_EQ(err, 104);
    EXPECT_TRUE(f.record.Calls().empty()) << f.record.Text();  // not even ZMSDKInit
    // Not a refusal of the partner's: the start-up notice is shown as usual.
    EXPECT_FALSE(f.host.Called("SetExitCode 159"));
}

// Without the launcher's folder (an install path past MAX_PATH gives none) the library is not
// looked for by name: the copy in the current folder is not taken, and the login fails as it does
// for a missing library.
TEST(DunmoreChannel, WithoutTheLaunchersFolderNoLibraryIsTakenByName) {
    DunmoreFixture f;
    Dunmore ch(f.Seams(), std::wstring());
    HallWindowDouble hall;
    LogCapture log;
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(sdktest::DoublesFolder().c_str()));  // it holds the library
    int err = -1;
    const bool started = ch.HandleArgsFrom(L"hall.exe --winid=" + hall.WinIdText() + L" --token=t", &err);
    SetCurrentDirectoryW(previous);
    EXPECT_FALSE(started);
    EXPECT_EQ(err, 104);
    EXPECT_TRUE(f.record.Calls().empty()) << f.record.Text();
    EXPECT_EQ(GetModuleHandleW(kLibrary), nullptr);
    EXPECT_TRUE(log.Holds(L"sdk library or its exports missing (3).")) << log.Dump();
}

TEST(DunmoreChannel, LoginJsonIsEscapedInItsOrder) {
    EXPECT_EQ(GameHallDunmoreChannelState::LoginJson("a1", "c2", "1199000373", "K=="),
              R"({"appid":"a1","cpid":"c2","bizid":"1199000373","key":"K=="})");
    EXPECT_EQ(GameHallDunmoreChannelState::LoginJson("a\",\"x\":\"", "c\\", "", ""),
              R"({"appid":"a\",\"x\":\"","cpid":"c\\","bizid":"","key":""})");
}

TEST(DunmoreChannel, HallRecordsPagesAndLaunchKeys) {
    DunmoreFixture f;
    HallWindowDouble hall;
    Dunmore ch(f.Seams());
    ch.OpenPayPage(R"({"url":"https://pay.test/a"})");  // before the login: nothing
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe --winid=" + hall.WinIdText() + L" --token=tok-1 --source=s", &err));

    ch.OnGameVerified();
    ch.OnNotifyExit();
    ASSERT_TRUE(hall.WaitForRecords(2, 5000));
    auto records = hall.Records();
    EXPECT_EQ(records[0].kind, 2);
    EXPECT_EQ(records[0].text, L"tok-1");
    EXPECT_EQ(records[0].length, 5);
    EXPECT_EQ(records[1].kind, 1);
    EXPECT_EQ(records[1].text, L"1");
    EXPECT_TRUE(f.host.Called("ExitApp 0 0"));

    ch.OpenUrl(R"({"url":"https://page.test/a%20b"})", 1);
    ch.OpenUrl(R"({"url":"https://page.test/c%20d"})", 0);
    ch.OpenUrl(R"({"url":""})", 1);
    ch.OpenPayPage(R"({"url":"https://pay.test/x%20y"})");
    ch.OpenPayPage(R"({"url":7})");
    std::vector<std::string> pages;
    for (const std::string& call : f.shell.Calls())
        if (call.compare(0, 4, "open") == 0) pages.push_back(call);
    EXPECT_EQ(pages, (std::vector<std::string>{"openUrlWindow https://page.test/a%20b 1200 850 0",
                                               "openUrl https://page.test/c%20d",
                                               "openWebViewPage https://pay.test/x%20y"}));

    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    EXPECT_EQ(launch["age"].asString(), "18");
    EXPECT_EQ(launch["tgt"].asString(), "a");
    EXPECT_EQ(launch["token"].asString(), "b");
    EXPECT_EQ(launch["bizid"].asString(), "biz-7");
    EXPECT_EQ(launch["pay_url"].asString(), "https://pay.test/p");
    EXPECT_EQ(launch["notify_url"].asString(), "https://pay.test/n");
}

TEST(DunmoreChannel, AntiAddictionNoticeLeavesTheGameAlone) {
    RecordingChannelHost host;
    host.launcherHwnd = reinterpret_cast<HWND>(0x4242);
    Dunmore ch(ChannelSeams().WithHost(host));
    ch.OnAntiAddictionExit();
    auto boxes = host.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, L"Notice");
    EXPECT_EQ(boxes[0].content, L"cause:\u7531\u4e8e\u9632\u6c89\u8ff7\u9650\u5236,10\u79d2\u540e\u6e38\u620f\u5c06\u9000\u51fa!");
    EXPECT_EQ(boxes[0].applyText, L"OK");
    EXPECT_TRUE(boxes[0].cancelText.empty());
    EXPECT_EQ(boxes[0].parent, reinterpret_cast<HWND>(0x4242));
    EXPECT_EQ(boxes[0].skin, L"XML_MSGBOX");
    host.ClearCalls();
    EXPECT_TRUE(host.AnswerLastBox(L""));
    EXPECT_FALSE(host.Called("ExitApp 1 1"));
    EXPECT_FALSE(host.Called("CloseGame 0"));
}
