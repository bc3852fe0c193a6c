#pragma once
// A web-account channel under test: the recording host and shell, the manual clock, the browser
// library double, the loopback account service and the channel with its game start recorded. A
// channel's fixture names its page language and run parameters, and how its channel is attached.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BrowserDllHost.h"
#include "LogCapture.h"
#include "RecordingChannelShell.h"
#include "RuzeBrowserDouble.h"
#include "WebRunFixture.h"
#include "foundation/tests/message_pump.h"

namespace webtest {

template <class Channel>
class WebChannelFixture : public WebRunFixture {
  public:
    using TestChannel = StartRecordingChannel<Channel>;

    GAMELAUNCHER::RecordingChannelShell shell;
    doubles::RuzeBrowserDouble browser;
    // The browser library the case's channels open their pages in: the double.
    BrowserDllHost browserHost{&browser};
    // The process's first game start and folder cache, as a new process has them.
    GAMELAUNCHER::WebChannelProcessState processState;
    std::unique_ptr<TestChannel> channel;

    // The host, the clock, the shell and the browser library the case's channels are made with.
    GAMELAUNCHER::ChannelSeams Seams() {
        return WebRunFixture::Seams().WithShell(shell.Shell()).WithBrowser(browserHost);
    }

    void SetUp() override {
        WebRunFixture::SetUp();
        if (HasFatalFailure()) return;
        host.gameProcessId = 4242;
        browser.SetCheckPageFiles(false);
        PrepareRun();
        channel.reset(new TestChannel(Seams(), processState));
        Attach(*channel);
    }
    void TearDown() override {
        if (channel) Settle(*channel);
        channel.reset();
    }

    bool Recorded(const std::string& line) {
        for (const auto& r : browser.Records())
            if (r == line) return true;
        return false;
    }
    // What the browser library recorded after the first `from` records.
    std::vector<std::string> NewRecords(size_t from) {
        std::vector<std::string> all = browser.Records();
        return std::vector<std::string>(all.begin() + from, all.end());
    }

    // Page commands the channel does not serve: what each call returns and the log line it leaves.
    // None of them answers the page.
    struct UnservedCommand {
        const char* command;
        bool result;
        const wchar_t* logged;
    };
    void ExpectUnservedCommands(const std::vector<UnservedCommand>& cases) {
        GAMELAUNCHER::LogCapture log;
        for (const UnservedCommand& c : cases) {
            EXPECT_EQ(browser.Call(c.command, "{}"), c.result) << c.command;
            EXPECT_TRUE(log.Holds(c.logged)) << c.command << "\n" << log.Dump();
        }
        EXPECT_TRUE(browser.Replies().empty());
    }

    // onCheckUserIsRealName: the page hears, in 123 bytes, that the player has given a real name.
    void ExpectRealNameAnswer() {
        EXPECT_TRUE(browser.Call("onCheckUserIsRealName", ""));
        const std::string realName =
            R"({"status":0,"data":{"is_real":1,"is_charge":1,"real_name":"","id_type":1,"card":"","is_ad_device":0},"desc":"\u6210\u529f"})";
        EXPECT_EQ(realName.size(), 123u);
        EXPECT_EQ(browser.Replies(), std::vector<std::string>{realName});
    }

    // Starts the game. direct: at once, with no request of path. Else the start waits for the answer
    // to one more request of path, then comes on the UI thread; *request is that request.
    void StartGameExpecting(bool direct, const std::string& path, nlohmann::json* request) {
        const int startsBefore = channel->starts;
        const size_t requestsBefore = lb.RequestsOf(path).size();
        EXPECT_TRUE(channel->StartGame(nullptr, params, nullptr));
        if (direct) {
            EXPECT_EQ(channel->starts, startsBefore + 1);
            EXPECT_EQ(lb.RequestsOf(path).size(), requestsBefore);
            return;
        }
        EXPECT_EQ(channel->starts, startsBefore) << "the start waits for the answer";
        ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return channel->starts > startsBefore; }, 10000));
        EXPECT_EQ(channel->startThread, GetCurrentThreadId());
        nlohmann::json seen = lb.RequestsOf(path);
        ASSERT_GT(seen.size(), requestsBefore);
        *request = seen.back();
    }

    // A game's request to open a URL, and what the browser library and the shell were asked.
    struct OpenUrlCase {
        const char* params;
        int mode;
        const char* browserRecord;  // or ""
        const char* shellCall;      // or ""
    };
    void ExpectOpenUrl(const std::vector<OpenUrlCase>& cases) {
        for (const OpenUrlCase& c : cases) {
            SCOPED_TRACE(c.params);
            size_t records = browser.Records().size();
            shell.ClearCalls();
            channel->OpenUrl(c.params, c.mode);
            EXPECT_EQ(NewRecords(records), *c.browserRecord ? std::vector<std::string>{c.browserRecord}
                                                            : std::vector<std::string>{});
            EXPECT_EQ(shell.Calls(),
                      *c.shellCall ? std::vector<std::string>{c.shellCall} : std::vector<std::string>{});
        }
    }

    // The exit step while a page command's request waits for an answer that comes only after the
    // step's time limit (the answer of path is held back that long): the step returns at its limit
    // and drops the page's reply, which the browser library made (here: a token it holds), while
    // the request ends on its own later and answers nobody. A reply still held once the library
    // was freed crashed the launcher at exit.
    void ExpectExitStepEndsWithRequestStillWaiting(const char* command, const char* args, const std::string& path,
                                                   const std::string& answer) {
        using namespace std::chrono;
        const int heldBackMs = static_cast<int>(duration_cast<milliseconds>(TestChannel::kStopLimit).count()) + 2500;
        ASSERT_TRUE(lb.Route({{"path", path}, {"delay_ms", heldBackMs}, {"body", answer}}));
        auto library = std::make_shared<int>(0);
        auto answered = std::make_shared<std::atomic<int>>(0);
        channel->OnJsCall(command, args, [library, answered](const std::string&) {
            ++*answered;
            return true;
        });
        ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return !lb.RequestsOf(path).empty(); }, 10000));
        const int before = answered->load();
        const auto start = steady_clock::now();
        channel->Uninit();
        EXPECT_LT(steady_clock::now() - start, milliseconds(heldBackMs)) << "the exit step waited for the answer";
        EXPECT_EQ(library.use_count(), 1) << "the page's reply outlived the exit step";
        qvtest::PumpMessagesUntil([] { return false; }, heldBackMs);  // the answer comes and goes
        EXPECT_EQ(answered->load(), before) << "a reply reached the page after the exit step";
    }

    // A login page that cannot open (here: no library) fails the start with 104.
    void ExpectStartFailsWithoutBrowserLibrary() {
        BrowserDllHost noLibrary(nullptr);
        TestChannel other(Seams().WithBrowser(noLibrary), processState);
        Attach(other);
        int err = -1;
        EXPECT_FALSE(other.HandleArgs(&err, nullptr));
        EXPECT_EQ(err, 104);
        Settle(other);
    }

    // After the game: the launcher restarts unless hardConfig.ini says restart_login=no (as written).
    void ExpectRestartUnlessConfigSaysNo() {
        std::wstring ini = dir + L"hardConfig.ini";
        struct Case {
            const wchar_t* value;  // null: no file
            const char* call;
        } cases[] = {{nullptr, "RestartApp "},
                     {L"no", "ExitApp 1 1"},
                     {L"No", "RestartApp "},
                     {L"yes", "RestartApp "}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value ? c.value : L"no file");
            DeleteFileW(ini.c_str());
            if (c.value) WritePrivateProfileStringW(L"GameInfo", L"restart_login", c.value, ini.c_str());
            host.ClearCalls();
            channel->OnRevGameClosed();
            EXPECT_EQ(host.Calls(), std::vector<std::string>{c.call});
        }
    }

  protected:
    // The channel's own run parameters and page language, before the channel is made.
    virtual void PrepareRun() {}
    // Gives the channel the run parameters and its cache folder, as its Init would.
    virtual void Attach(TestChannel& c) = 0;
    // Lets the requests a channel started end before it goes.
    virtual void Settle(TestChannel&) {}
};

}  // namespace webtest
