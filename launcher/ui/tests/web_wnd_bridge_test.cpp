// The web-window library bridge against the RuzeWndDll.dll double and its broken variants: what
// loads, what each call reaches, the helpers of the three channels, and the callbacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "WebWndHelper.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "test_env.h"

using uitest::Pump;

namespace {

// The path ends in a backslash, so callers append a variant folder or a file name directly.
std::wstring Doubles() { return DuiLib::CPaintManagerUI::GetInstancePath() + L"doubles\\"; }

// Each test works in one scratch folder: the host is pointed at it to find the library, and the
// double writes its call record there. Install therefore has to run before a RuzeWndHost is built
// on the folder.
class WebWndBridgeTest : public uitest::LauncherWindowsTest {
protected:
    // The scenario variable belongs to the process, so one set by an earlier test would still be
    // in force here; setting it to null removes it.
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        folder = Utf8ToWide(qvtest::MakeScratchDir());
        ::SetEnvironmentVariableW(L"QV_RUZEWND_SCENARIO", nullptr);
    }
    // Puts a build of the library (or nothing) into the test's folder.
    void Install(const std::wstring& variantFolder) {
        // An empty variant leaves the folder without a library, which is the "no library" case.
        if (variantFolder.empty()) return;
        // Without copy options copy_file fails when the target exists, so a folder takes one
        // Install only.
        std::filesystem::copy_file(std::filesystem::path(variantFolder + L"RuzeWndDll.dll"),
                                   std::filesystem::path(folder + L"RuzeWndDll.dll"));
    }
    // Reads the record afresh on each call, one entry per line. A record that was never written
    // gives an empty list, the same as "nothing was called".
    std::vector<std::string> Calls() const {
        std::ifstream in(std::filesystem::path(folder + L"ruzewnd_calls.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::wstring folder;
};

TEST_F(WebWndBridgeTest, UnusableLibrariesLeaveAnEmptyHostThatCallsNothing) {
    struct Case {
        const char* what;
        std::wstring variant;
        // The "null instance" variant still records one line: its export was found and called, and
        // the host counts as not loaded because no instance came back.
        std::vector<std::string> calls;
    } cases[] = {
        {"no library", L"", {}},
        {"no export", Doubles() + L"variants\\ruzewnd_noexport\\", {}},
        {"null instance", Doubles() + L"variants\\ruzewnd_nullinstance\\", {"getInstance null"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per case keeps the library and the record of one case out of the next.
        folder = Utf8ToWide(qvtest::MakeScratchDir()) + Utf8ToWide(c.what) + L"\\";
        std::filesystem::create_directories(std::filesystem::path(folder));
        Install(c.variant);
        RuzeWndHost host(folder);
        EXPECT_FALSE(host.IsLoaded());
        // Counts the callbacks' copies: each of the two lambdas below holds one reference, so a
        // helper or host that stored both would leave the count at 3 instead of 1. Both objects
        // are still alive when it is checked. The value itself would rise if either callback ran.
        auto token = std::make_shared<int>(0);
        WebWndHelper helper(WebWndChannel::kGameHallTovani, host);
        helper.OpenLoginPage(
            "https://127.0.0.1/login",
            [token](const int&, const std::string&, const CORVEXDLL::tagPFUserInfo&) { return ++*token > 0; },
            [token](std::string, std::string) { return ++*token > 0; });
        helper.OpenUrl("https://127.0.0.1/page");
        helper.SendText("cookie");
        host.OpenUrl("https://127.0.0.1/pay");
        // The callback copies are gone, never called.
        EXPECT_EQ(token.use_count(), 1);
        EXPECT_EQ(*token, 0);
        EXPECT_EQ(Calls(), c.calls);
    }
}

// Calls each host method with arguments of its own, so that a call landing in the wrong slot, or
// with swapped arguments, changes the record. The comparison covers the order as well.
TEST_F(WebWndBridgeTest, EveryCallReachesItsSlot) {
    Install(Doubles());
    RuzeWndHost host(folder);
    ASSERT_TRUE(host.IsLoaded());
    host.OpenLoginWindow("https://127.0.0.1/login", "");
    host.OpenUrlWindow("https://127.0.0.1/pay", 650, 438, 1);
    host.OpenUrlInKeyedWindow("sid=1", "https://127.0.0.1/keyed");
    host.SendText("sid=2");
    host.OpenLoginPage("https://127.0.0.1/page-login");
    host.OpenUrl("https://127.0.0.1/dunmore-pay");
    // Empty callbacks must reach the library too, as "empty", and not be dropped on the way.
    host.SetMessageCallback(nullptr);
    host.SetCookieCallback(nullptr);
    // The first two entries come from building the host, before the test calls anything.
    std::vector<std::string> expected = {
        "getInstance",
        "Init instance",
        "OpenLoginWindow https://127.0.0.1/login title=",
        "OpenUrlWindow https://127.0.0.1/pay 650x438 flag=1",
        "OpenUrlInKeyedWindow key=sid=1 https://127.0.0.1/keyed",
        "SendText sid=2",
        "OpenLoginPage https://127.0.0.1/page-login",
        "OpenUrl https://127.0.0.1/dunmore-pay",
        "SetMessageCallback empty",
        "SetCookieCallback empty",
    };
    EXPECT_EQ(Calls(), expected);
}

TEST_F(WebWndBridgeTest, ChannelHelpersOpenTheirLoginAndPages) {
    struct Case {
        WebWndChannel channel;
        // The login line the channel must produce. Only the OpenLoginWindow form carries the
        // title, so for the other two channels SetLoginTitle leaves no trace in the record.
        const char* login;
    } cases[] = {
        {WebWndChannel::kTamsin, "OpenLoginPage https://127.0.0.1/login"},
        {WebWndChannel::kGameHallTovani, "OpenLoginPage https://127.0.0.1/login"},
        {WebWndChannel::kGameHallQvT3, "OpenLoginWindow https://127.0.0.1/login title=\xd3\xce\xcf\xb7"},
    };
    Install(Doubles());
    RuzeWndHost host(folder);
    ASSERT_TRUE(host.IsLoaded());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        // One host serves all three channels. Removing the record drops the lines of its
        // construction and of the previous channel, so each pass compares only its own calls.
        std::filesystem::remove(std::filesystem::path(folder + L"ruzewnd_calls.txt"));
        WebWndHelper helper(c.channel, host);
        helper.SetLoginTitle("\xd3\xce\xcf\xb7");  // the game's name in GBK
        // The helper has to hand over both callbacks before it opens the login, as the expected
        // order shows; the null cookie callback is passed on as "empty".
        helper.OpenLoginPage(
            "https://127.0.0.1/login", [](const int&, const std::string&, const CORVEXDLL::tagPFUserInfo&) { return true; },
            nullptr);
        // A page opened without a size gets 1200x850 and flag 0.
        helper.OpenUrl("https://127.0.0.1/a");
        helper.OpenUrlSized("https://127.0.0.1/b", 650, 438, 1);
        helper.OpenUrlInKeyedWindow("sid=3", "https://127.0.0.1/c", false);  // the key is ignored
        helper.OpenUrlInKeyedWindow("sid=3", "https://127.0.0.1/d", true);
        helper.SendText("sid=4");
        std::vector<std::string> expected = {
            "SetMessageCallback set",
            "SetCookieCallback empty",
            c.login,
            "OpenUrlWindow https://127.0.0.1/a 1200x850 flag=0",
            "OpenUrlWindow https://127.0.0.1/b 650x438 flag=1",
            "OpenUrlWindow https://127.0.0.1/c 1200x850 flag=0",
            "OpenUrlInKeyedWindow key=sid=3 https://127.0.0.1/d",
            "SendText sid=4",
        };
        EXPECT_EQ(Calls(), expected);
    }
}

TEST_F(WebWndBridgeTest, LoginResultAndCookieArriveOnTheUiThread) {
    Install(Doubles());
    RuzeWndHost host(folder);
    ASSERT_TRUE(host.IsLoaded());
    ::SetEnvironmentVariableW(L"QV_RUZEWND_SCENARIO", L"message=0|logged in|user-7;cookie=first|sid=abc");
    const DWORD ui = ::GetCurrentThreadId();
    // Success is code 0, so the start value must differ from it to show that the callback ran.
    int code = -1;
    std::string text, user, cookie;
    // No running thread has the id 0, so a callback that never came also fails the thread checks.
    DWORD messageThread = 0, cookieThread = 0;
    WebWndHelper helper(WebWndChannel::kGameHallQvT3, host);
    helper.OpenLoginPage(
        "https://127.0.0.1/login",
        [&](const int& c, const std::string& t, const CORVEXDLL::tagPFUserInfo& u) {
            code = c;
            text = t;
            user = u.user_id;
            messageThread = ::GetCurrentThreadId();
            return true;
        },
        [&](std::string, std::string value) {
            // The scenario's cookie entry has two parts; the second, "sid=abc", is the value, and
            // "first" arrives in the unnamed parameter.
            cookie = value;
            cookieThread = ::GetCurrentThreadId();
            return true;
        });
    EXPECT_EQ(code, -1);  // nothing before the UI thread runs its loop
    Pump(200);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "logged in");
    EXPECT_EQ(user, "user-7");
    EXPECT_EQ(cookie, "sid=abc");
    EXPECT_EQ(messageThread, ui);
    EXPECT_EQ(cookieThread, ui);
}

}  // namespace

namespace {

// What the message callback saw, one line per call: code, text and the fourteen user fields.
struct LoginResults {
    std::vector<std::string> lines;
    std::vector<DWORD> ticks;
    // The callback holds a pointer to this object, which must stay in place for as long as the
    // callback can be called.
    RuzeMessageCallback Callback() {
        return [this](const int& code, const std::string& text, const CORVEXDLL::tagPFUserInfo& u) {
            lines.push_back(std::to_string(code) + " " + text + " [" + u.user_id + "," + u.pf + "," + u.gkey + "," +
                            u.login_server_id + "," + u.login_time + "," + u.vip_level + "," + u.is_adult + "," +
                            u.reserved8 + "," + u.reserved9 + "," + u.pf_key + "," + u.user_key + "," + u.age +
                            "," + u.tgt + "," + u.token + "]");
            ticks.push_back(::GetTickCount());
            return code == 0;
        };
    }
};

}  // namespace

TEST_F(WebWndBridgeTest, ScenarioGivesEveryFieldSeveralMessagesInOrderAndItsDelays) {
    Install(Doubles());
    RuzeWndHost host(folder);
    ASSERT_TRUE(host.IsLoaded());
    // The same scenario in the environment and in a file (with a comment and CRLF line ends).
    const std::string entries[] = {
        "message=2|wait%7Cplease|",
        "delay=400",
        "message=0|ok|u-7|pf1|gk|s9|1700000000|3|1|r8|r9|pfk|uk|18|tgt%3B1|tok%25",
        "cookie=first|sid=a%3Bb",
    };
    // "|" separates fields and ";" separates entries, so text containing them is percent-encoded:
    // "wait%7Cplease" arrives as "wait|please", "tgt%3B1" as "tgt;1" and "tok%25" as "tok%".
    std::string inEnv, inFile = "# login that answers late\r\n";
    for (const std::string& e : entries) {
        inEnv += (inEnv.empty() ? "" : ";") + e;
        inFile += e + "\r\n";
    }
    const std::wstring scenarioFile = folder + L"scenario.txt";
    // Binary mode keeps the CRLF ends as written; text mode would turn each into CR CR LF. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // library reads it.
    std::ofstream(std::filesystem::path(scenarioFile), std::ios::binary) << inFile;
    // A leading "@" makes the rest of the variable the path of a scenario file.
    for (const std::wstring& scenario : {Utf8ToWide(inEnv), L"@" + scenarioFile}) {
        SCOPED_TRACE(WideToUtf8(scenario));
        ::SetEnvironmentVariableW(L"QV_RUZEWND_SCENARIO", scenario.c_str());
        LoginResults results;
        std::string cookie;
        // Replaces the previous pass's callbacks, whose results and cookie no longer exist.
        host.SetMessageCallback(results.Callback());
        host.SetCookieCallback([&cookie](std::string, std::string value) {
            cookie = value;
            return true;
        });
        host.OpenLoginWindow("https://127.0.0.1/login", "");
        // The cookie is the scenario's last entry, so once it is there both messages are too. The
        // wait ends after 5 seconds at the latest, and the unsigned subtraction holds even if the
        // tick count wraps.
        for (DWORD start = ::GetTickCount(); cookie.empty() && ::GetTickCount() - start < 5000;) Pump(20);
        // The first message gives only a code and a text, so all fourteen user fields must come
        // out empty and not hold leftovers.
        EXPECT_EQ((std::vector<std::string>{"2 wait|please [,,,,,,,,,,,,,]",
                                            "0 ok [u-7,pf1,gk,s9,1700000000,3,1,r8,r9,pfk,uk,18,tgt;1,tok%]"}),
                  results.lines);
        ASSERT_EQ(2u, results.ticks.size());
        // The tick count advances in steps of several milliseconds, so a delay of 400 can measure
        // a little shorter; 350 leaves room for that.
        EXPECT_GE(results.ticks[1] - results.ticks[0], 350u) << "the delay between the two messages";
        EXPECT_EQ("sid=a;b", cookie);
    }
}

// The "never" entry also holds back what follows it: the message with code 0 behind it must not
// arrive.
TEST_F(WebWndBridgeTest, ScenarioNeverLeavesTheLoginUnanswered) {
    Install(Doubles());
    RuzeWndHost host(folder);
    ASSERT_TRUE(host.IsLoaded());
    ::SetEnvironmentVariableW(L"QV_RUZEWND_SCENARIO", L"never;message=0|late|u-1");
    LoginResults results;
    host.SetMessageCallback(results.Callback());
    host.OpenLoginPage("https://127.0.0.1/login");
    // Runs the message loop long enough for a wrongly sent answer to show up; without it the empty
    // result would prove nothing.
    Pump(300);
    EXPECT_TRUE(results.lines.empty());
    const std::vector<std::string> calls = Calls();
    // Stops the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("login left unanswered", calls.back());
}
