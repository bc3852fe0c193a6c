// The common form of the channel operations, through the test channel: each argument form, each
// action and restart-notice variant, the open-mode-1 routes, the launch keys and the window
// settings, with the application, the shell and the clock replaced by recorders.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "CustomConfig.h"
#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "ScriptedChannel.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

using namespace GAMELAUNCHER;

namespace {

// Flattens the options into one string so that a whole map is compared at once. std::map yields
// its keys in order of their character codes, which is why "--WINID=7" comes before "--token=a=b"
// in an expected text, whatever their order on the command line.
std::string Values(const std::map<std::wstring, std::wstring>& values) {
    std::string out;
    for (const auto& kv : values) out += WideToUtf8(kv.first) + "=" + WideToUtf8(kv.second) + ";";
    return out;
}

// An invented handle with no real window behind it. The tests that use it put a recorder in place
// of the host, so it is only compared and noted down.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234)); }

}  // namespace

// Reads one command line per row. In the Pair and Colon forms an argument is cut at its first
// separator: "--token=a=b" gives the value "a=b" and "uid:u:x" gives "u:x". A bare "--winid" gives
// an empty value, and a key given twice keeps the later one, so the 5 of "--winid=5" is lost. Case
// matters in a key: "--WINID" is an option of its own.
TEST(StandardChannel, ArgumentForms) {
    struct Case {
        const char* what;
        ArgsForm form;
        // The program name counts too: "p.exe auth_key:k uid:u" holds three arguments, below the
        // four asked for, and fails with 103. The NotRead row passes with a minimum of 5 and a
        // bare "p.exe", so that form applies no minimum.
        size_t minimum;
        // The equals sign belongs to the prefix, so Values prints two of them, as in "--token==c".
        // A prefix is matched at the start of an argument: "--source=s--token=b" stays one option
        // with the value "s--token=b". "--other=1" has no listed prefix and is left out of the
        // map, yet it is counted, which makes the count 5.
        std::vector<std::wstring> keys;  // prefix keys
        std::vector<std::wstring> required;
        const wchar_t* line;
        int err;
        // Too few arguments, or one where none is allowed, fail before CheckArgs is called. A
        // missing required option is found inside CheckArgs, so that row has its values filled
        // although it ends with 104.
        bool checked;        // the channel saw values
        const char* values;  // as read
        // The count as CheckArgs saw it, so it stays 0 where CheckArgs was not reached. NotRead
        // reaches CheckArgs and still reports 0, because it did not split the line.
        size_t count;
    } cases[] = {
        // clang-format off
        {"prefix", ArgsForm::Prefix, 1, {L"--token=", L"--source="}, {},
         L"p.exe --token=a --source=s--token=b --other=1 --token=c", 0, true, "--source==s--token=b;--token==c;", 5},
        {"prefix, program only", ArgsForm::Prefix, 1, {L"--token="}, {}, L"p.exe", 0, true, "", 1},
        {"pair", ArgsForm::Pair, 1, {}, {},
         L"p.exe --winid=5 --token=a=b --winid --WINID=7", 0, true, "--WINID=7;--token=a=b;--winid=;", 5},
        {"colon", ArgsForm::Colon, 4, {}, {},
         L"p.exe auth_key:k uid:u:x extraInfo:", 0, true, "auth_key=k;extraInfo=;uid=u:x;", 4},
        {"colon, too few", ArgsForm::Colon, 4, {}, {}, L"p.exe auth_key:k uid:u", 103, false, "", 0},
        {"pair, minimum 5", ArgsForm::Pair, 5, {}, {}, L"p.exe id=1 key=2 port=3", 103, false, "", 0},
        {"pair, required missing", ArgsForm::Pair, 3, {}, {L"port_id", L"language"},
         L"p.exe port_id=1 action_id=2", 104, true, "action_id=2;port_id=1;", 3},
        {"none allowed, program only", ArgsForm::NoneAllowed, 1, {}, {}, L"p.exe", 0, true, "", 1},
        {"none allowed, an argument", ArgsForm::NoneAllowed, 1, {}, {}, L"p.exe -x", 104, false, "", 0},
        {"count only", ArgsForm::CountOnly, 3, {}, {}, L"p.exe a=1 b", 0, true, "", 3},
        {"count only, too few", ArgsForm::CountOnly, 3, {}, {}, L"p.exe a=1", 103, false, "", 0},
        {"not read", ArgsForm::NotRead, 5, {}, {}, L"p.exe", 0, true, "", 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedChannel ch;
        ch.args.form = c.form;
        ch.args.minimumCount = c.minimum;
        ch.prefixKeys = c.keys;
        ch.required = c.required;
        // No row expects -1, so a way out that leaves the code unwritten fails the test, the
        // successful one included.
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.err == 0);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ch.checked, c.checked);
        EXPECT_EQ(Values(ch.values), c.values);
        EXPECT_EQ(ch.count, c.count);
        // CheckArgs sets the ready flag as its last step, so a failure at any earlier point must
        // leave the channel not ready.
        EXPECT_EQ(ch.IsReady(), c.err == 0);
    }
}

// The log lines and the channel's own Uninit on each way out, and the channels that log the command
// line only when it holds an argument, or know one failure code only.
TEST(StandardChannel, ArgumentFailuresLogAndUninit) {
    struct Case {
        const char* what;
        // The first two values are the form and the minimum count. The third limits the command
        // line's log entry to lines that hold an argument. The fourth, when not 0, replaces the
        // code of every failure: with 102 there, both too few arguments (otherwise 103) and a
        // broken link (otherwise 104) come out as 102.
        ArgsRule rule;
        std::vector<std::wstring> required;
        // Handed to FailMissingOption and expected back unchanged while the rule's fourth value is
        // 0. Rows without required options do not reach it.
        int missingCode;
        bool linkUp;
        const wchar_t* line;
        int err;
        // Uninit is expected once when the link fails, since that step comes after the options
        // were accepted, and not at all when the options themselves are refused.
        int uninits;
        std::vector<std::wstring> logged;
        // Each kind of failure has its own log line, so a row also names the lines of the other
        // kinds. Without this, a channel logging every failure text at once would pass.
        std::vector<std::wstring> notLogged;
    } cases[] = {
        // clang-format off
        {"too few", {ArgsForm::Pair, 3, false, 0}, {}, 104, true, L"p.exe a=1", 103, 0,
         {L"[test lobby channel] handle args:p.exe a=1 ", L"[test lobby channel] args(2) "},
         {L"valid cmd args failed.", L"connect game lobby failed."}},
        {"missing option, 104", {ArgsForm::Pair, 1, false, 0}, {L"port"}, 104, true, L"p.exe a=1", 104, 0,
         {L"[test lobby channel] valid cmd args failed."}, {L"connect game lobby failed.", L"args("}},
        {"missing option, 102", {ArgsForm::Pair, 1, false, 0}, {L"port"}, 102, true, L"p.exe a=1", 102, 0,
         {L"[test lobby channel] valid cmd args failed."}, {}},
        {"link down", {ArgsForm::Pair, 1, false, 0}, {L"port"}, 104, false, L"p.exe port=1", 104, 1,
         {L"[test lobby channel] connect game lobby failed."}, {L"valid cmd args failed."}},
        {"every failure 102: too few", {ArgsForm::Pair, 2, false, 102}, {}, 104, true, L"p.exe", 102, 0,
         {L"[test lobby channel] args(1) "}, {}},
        {"every failure 102: link down", {ArgsForm::Pair, 2, false, 102}, {}, 104, false, L"p.exe port=1", 102, 1,
         {L"connect game lobby failed."}, {}},
        {"logged only with arguments: none", {ArgsForm::Pair, 1, true, 0}, {}, 104, true, L"p.exe", 0, 0,
         {}, {L"handle args"}},
        {"logged only with arguments: one", {ArgsForm::Pair, 1, true, 0}, {}, 104, true, L"p.exe k=v", 0, 0,
         {L"[test lobby channel] handle args:p.exe k=v "}, {}},
        {"none allowed: no line of its own", {ArgsForm::NoneAllowed, 1, false, 0}, {}, 104, true, L"p.exe x", 104, 0,
         {L"handle args:p.exe x "}, {L"args(", L"valid cmd", L"connect game"}},
        {"not read: no line at all", {ArgsForm::NotRead, 1, false, 0}, {}, 104, true, L"p.exe x", 0, 0,
         {}, {L"handle args"}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ScriptedChannel ch;
        ch.args = c.rule;
        ch.required = c.required;
        ch.missingCode = c.missingCode;
        ch.linkUp = c.linkUp;
        int err = -1;
        // The return value is left aside here; ArgumentForms ties it to the error code.
        ch.HandleArgsFrom(c.line, &err);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ch.uninitCalls, c.uninits);
        for (const std::wstring& text : c.logged) EXPECT_TRUE(log.Holds(text)) << WideToUtf8(text) << "\n" << log.Dump();
        for (const std::wstring& text : c.notLogged)
            EXPECT_FALSE(log.Holds(text)) << WideToUtf8(text) << "\n" << log.Dump();
    }
}

// A secret value is logged as three asterisks and its length: SECRETKEY has nine characters and
// becomes "***(9)", TOKEN99 has seven and becomes "***(7)". The options around it stay readable,
// so the line still helps when a start fails.
TEST(StandardChannel, SecretOptionsAreMaskedInTheLog) {
    LogCapture log;
    ScriptedChannel ch;
    ch.args.form = ArgsForm::Pair;
    // As with the prefix keys, the equals sign is part of each entry.
    ch.secretKeys = {L"key=", L"/onetime_token="};
    int err = 0;
    ch.HandleArgsFrom(L"p.exe id=7 key=SECRETKEY /onetime_token=TOKEN99 port=1", &err);
    EXPECT_TRUE(log.Holds(L"handle args:p.exe id=7 key=***(9) /onetime_token=***(7) port=1 ")) << log.Dump();
    // Searches everything captured, so the value must not slip out through some other line either.
    EXPECT_FALSE(log.Holds(L"SECRETKEY")) << log.Dump();
    EXPECT_FALSE(log.Holds(L"TOKEN99")) << log.Dump();
}

TEST(StandardChannel, OnActionVariants) {
    struct Case {
        const char* what;
        // In order: when not ready, write the log line and post nothing; leave out the hardware
        // report; launch even when not ready. The row "always launches" sets the last two, so a
        // channel that is not ready still calls ReportStartAndLaunch, without a hardware report
        // before it.
        ActionRule rule;
        bool ready;
        // Matters while the channel is not ready: the window then gets message 0x507 in place of
        // 0x508. The rule that only logs suppresses both.
        bool linkBroken;
        bool window;
        std::vector<std::string> calls;
        const wchar_t* line;
    } cases[] = {
        // clang-format off
        {"ready", {}, true, false, true, {"ReportHardwareInfo", "ReportStartAndLaunch"}, L"[test hall] on action succ. "},
        {"ready, no hardware report", {false, true, false}, true, false, true, {"ReportStartAndLaunch"},
         L"[test hall] on action succ. "},
        {"not ready", {}, false, false, true, {"Post 0x508 0 0"}, L"[test hall] on action failed then try later. "},
        {"not ready, no window attached", {}, false, false, false, {}, L"on action failed then try later. "},
        // The close reached no window: the window hears of it now, and ends the start.
        {"not ready, link broken", {}, false, true, true, {"Post 0x507 0 0"}, L"on action failed then try later. "},
        {"not ready, link broken, only logs", {true, false, false}, false, true, true, {},
         L"on action failed then try later. "},
        {"not ready, only logs", {true, false, false}, false, false, true, {}, L"on action failed then try later. "},
        {"always launches", {false, true, true}, false, false, true, {"ReportStartAndLaunch"}, L"on action succ. "},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingChannelHost host;
        LogCapture log;
        ScriptedChannel ch(ChannelSeams().WithHost(host));
        ch.action = c.rule;
        // Sets the flags directly, without reading a command line, so each row tests OnAction
        // alone.
        ch.SetReady(c.ready);
        ch.SetLinkBroken(c.linkBroken);
        ch.window = c.window ? FakeWindow() : nullptr;
        ch.OnAction();
        // The whole list is compared, so the order counts (hardware report first, then the launch)
        // and one extra call fails the row.
        EXPECT_EQ(host.Calls(), c.calls);
        EXPECT_TRUE(log.Holds(c.line)) << log.Dump();
    }
}

// Drives the notice in two steps, first the kick-out and then the player's answer, and compares
// the host's calls after each. The first comparison proves that nothing is closed or ended while
// the box is still open.
TEST(StandardChannel, RestartNoticeVariants) {
    const std::string notice =
        "ShowMessageBox Notice|Please restart the game.cause:invalid user token|OK|";
    struct Case {
        const char* what;
        // In order: the box title; close the game before the launcher exits; show the box over the
        // game window; exit without a box when the launcher window is hidden. With the third set
        // and a game window present, the answer leads to "CloseGame 0" and no ExitApp; without a
        // game window it leads to ExitApp as usual.
        RestartNoticeRule rule;
        int visible;
        bool gameWindow;
        std::vector<std::string> shown;     // host calls before the answer
        std::vector<std::string> answered;  // host calls after it
        std::vector<std::string> shell;     // shell calls after it
        // The window the box must belong to. It is null for the game-window rule when there is no
        // game window, so the launcher window is not used in its place. The hidden row shows no
        // box and its null is not compared.
        HWND parent;
    } cases[] = {
        // clang-format off
        {"common", {}, 1, true, {notice}, {notice, "ExitApp 1 1"}, {}, FakeWindow()},
        {"title Warning, game ended first", {L"Warning", true, false, false}, 1, true,
         {"ShowMessageBox Warning|Please restart the game.cause:invalid user token|OK|"},
         {"ShowMessageBox Warning|Please restart the game.cause:invalid user token|OK|", "CloseGame 1", "ExitApp 1 1"},
         {}, FakeWindow()},
        {"over the game window", {L"Notice", false, true, false}, 1, true, {notice}, {notice, "CloseGame 0"}, {},
         reinterpret_cast<HWND>(static_cast<INT_PTR>(0x777))},
        {"over the game window, no game", {L"Notice", false, true, false}, 1, false, {notice}, {notice, "ExitApp 1 1"},
         {}, nullptr},
        {"hidden window exits at once", {L"Notice", false, false, true}, 0, true, {"ExitApp 1 1"}, {"ExitApp 1 1"}, {},
         nullptr},
        {"visible window still asks", {L"Notice", false, false, true}, 1, true, {notice}, {notice, "ExitApp 1 1"}, {},
         FakeWindow()},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingChannelHost host;
        RecordingChannelShell shell;
        host.launcherHwnd = FakeWindow();
        // Differs from FakeWindow so that the recorded parent tells the two windows apart.
        host.gameMainWindow = c.gameWindow ? reinterpret_cast<HWND>(static_cast<INT_PTR>(0x777)) : nullptr;
        // The same in every row, including the one without a game, so the two game-window rows
        // differ by the window handle alone.
        host.gameProcessId = 4242;
        ScriptedChannel ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
        ch.notice = c.rule;
        ch.SetVisible(c.visible);
        ch.OnRevKickedOut();
        EXPECT_EQ(host.Calls(), c.shown);
        // The hidden row has no box to answer. In the other rows a missing box has already failed
        // the comparison above.
        if (!host.Boxes().empty()) {
            EXPECT_EQ(host.Boxes().back().parent, c.parent);
            EXPECT_EQ(host.Boxes().back().skin, L"XML_MSGBOX");
            EXPECT_TRUE(host.AnswerLastBox(L"cancle"));  // whatever the answer
        }
        EXPECT_EQ(host.Calls(), c.answered);
        EXPECT_EQ(shell.Calls(), c.shell);
        // The hook runs once on every way out, also where the rule ends with "CloseGame 0" and not
        // with ExitApp.
        EXPECT_EQ(ch.beforeExitCalls, 1);
    }
}

// The route decides for mode 1 alone. The shell receives the address decoded, while the page
// window and the channel's own handler receive it still encoded, exactly as it stood in the
// parameters.
TEST(StandardChannel, OpenUrlModeOneRoutes) {
    const std::string params = R"({"url":"https%3A%2F%2Fexample.com%2Fa%3Fb%3D1"})";
    struct Case {
        UrlModeOneRoute route;
        int mode;
        std::vector<std::string> shell;
        size_t channelUrls;
    } cases[] = {
        {UrlModeOneRoute::Shell, 1, {"openUrl https://example.com/a?b=1"}, 0},
        {UrlModeOneRoute::UrlWindow, 1, {"openUrlWindow https%3A%2F%2Fexample.com%2Fa%3Fb%3D1 1200 850 0"}, 0},
        {UrlModeOneRoute::Nothing, 1, {}, 0},
        {UrlModeOneRoute::Channel, 1, {}, 1},
        // Every other mode goes to the shell, decoded, whatever the route.
        {UrlModeOneRoute::UrlWindow, 0, {"openUrl https://example.com/a?b=1"}, 0},
        {UrlModeOneRoute::Nothing, 2, {"openUrl https://example.com/a?b=1"}, 0},
        {UrlModeOneRoute::Channel, 3, {"openUrl https://example.com/a?b=1"}, 0},
    };
    for (const Case& c : cases) {
        // Packs route and mode into one number for the failure message; the modes here are below
        // 10, so the two stay distinct.
        SCOPED_TRACE(static_cast<int>(c.route) * 10 + c.mode);
        RecordingChannelShell shell;
        ScriptedChannel ch(ChannelSeams().WithShell(shell.Shell()));
        ch.route = c.route;
        ch.OpenUrl(params, c.mode);
        EXPECT_EQ(shell.Calls(), c.shell);
        // Must stop the test on a mismatch, because the next check reads the first element.
        ASSERT_EQ(ch.channelUrls.size(), c.channelUrls);
        if (c.channelUrls) {
            EXPECT_EQ(ch.channelUrls[0], "https%3A%2F%2Fexample.com%2Fa%3Fb%3D1");
        }
    }
    // The web view takes web addresses only, as the shell does.
    RecordingChannelShell shell;
    ScriptedChannel ch(ChannelSeams().WithShell(shell.Shell()));
    ch.route = UrlModeOneRoute::UrlWindow;
    ch.OpenUrl(R"({"url":"file:///c:/windows/win.ini"})", 1);
    EXPECT_TRUE(shell.Calls().empty());
}

// The address is decoded, its scheme checked, and blanks, quotation marks and control characters
// are encoded again. For "x%3D1+2" the plus decodes to a blank and comes out as "x=1%202". The
// scheme matches in either case and keeps its spelling. File addresses, share and drive paths open
// nothing, nor does "https%3a%2f%2f", which decodes to a scheme with no host. A missing key, a
// number as the address and text that is not JSON are ignored without a call.
TEST(StandardChannel, OpenUrlOpensOnlyDecodedWebAddresses) {
    struct Case {
        std::string params;
        // The route stays at Shell in this test, so mode 1 ends at the same call as the others.
        int mode;
        std::wstring opened;  // empty: nothing opened
    } cases[] = {
        {R"({"url":"https://example.com/a?b=1"})", 0, L"https://example.com/a?b=1"},
        {R"({"url":"http%3A%2F%2Fexample.com%2Fpay%3Fx%3D1+2"})", 2, L"http://example.com/pay?x=1%202"},
        // Decoded once, the address still never carries a quotation mark, blank or control
        // character onto the browser's command line, where it would end the address.
        {R"({"url":"https://example.com/?q=%22%20--incognito%20%22"})", 0,
         L"https://example.com/?q=%22%20--incognito%20%22"},
        {R"({"url":"https://example.com/a\"b c\td"})", 0, L"https://example.com/a%22b%20c%09d"},
        {R"({"url":"https://example.com/%E4%B8%AD%0D%0A"})", 0, L"https://example.com/\u4e2d%0D%0A"},
        {R"({"url":"HTTPS://Example.com/"})", 1, L"HTTPS://Example.com/"},
        {R"({"url":"file:///c:/windows/system32/calc.exe"})", 0, L""},
        {R"({"url":"\\\\server\\share\\run.exe"})", 0, L""},
        {R"({"url":"c:\\windows\\notepad.exe"})", 0, L""},
        {R"({"url":"https%3a%2f%2f"})", 0, L""},
        {R"({"url":""})", 0, L""},
        {R"({"link":"https://example.com/"})", 0, L""},
        {R"({"url":5})", 0, L""},
        {"not json", 0, L""},
    };
    for (const Case& c : cases) {
        RecordingChannelShell shell;
        ScriptedChannel ch(ChannelSeams().WithShell(shell.Shell()));
        ch.OpenUrl(c.params, c.mode);
        if (c.opened.empty()) {
            EXPECT_TRUE(shell.Calls().empty()) << c.params;
        } else {
            EXPECT_EQ(shell.Calls(), std::vector<std::string>({"openUrl " + WideToUtf8(c.opened)})) << c.params;
        }
    }
}

TEST(StandardChannel, RevGameClosedExitsWithTheNotice) {
    RecordingChannelHost host;
    ScriptedChannel ch(ChannelSeams().WithHost(host));
    ch.OnRevGameClosed();
    // One call and nothing else: unlike a kick-out, the end of the game shows no box first.
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"ExitApp 1 1"});
}

TEST(StandardChannel, LaunchKeyExclusions) {
    auto params = std::make_shared<ChannelParams>();
    params->op_game_name = "ogn";
    params->collect_url = "http://127.0.0.1/c";
    struct Case {
        // The first value lets op_game_name into the launch text, the second collect_url. Both are
        // filled in the parameters, so a key that is absent was left out by the rule and not for
        // want of a value.
        LaunchKeyRule rule;
        bool opGameName;
        bool collectUrl;
    } cases[] = {{{true, true}, true, true}, {{false, true}, false, true}, {{false, false}, false, false}};
    for (const Case& c : cases) {
        ScriptedChannel ch;
        ch.SetParams(params);
        ch.launchKeys = c.rule;
        std::string text = ch.Launch([](Json::Value& v) { v["user_id"] = "u"; });
        Json::Value v;
        ASSERT_TRUE(ParseJsonValue(text, &v));
        EXPECT_EQ(v.isMember("op_game_name"), c.opGameName) << text;
        EXPECT_EQ(v.isMember("collect_url"), c.collectUrl) << text;
        EXPECT_EQ(v["user_id"].asString(), "u");
        // Thirty keys, user_id among them, are there under every rule, so the three rows expect
        // 32, 31 and 30. A key added to the launch text must be counted here.
        EXPECT_EQ(v.size(), 30u + (c.opGameName ? 1 : 0) + (c.collectUrl ? 1 : 0));
        // The 22 characters are the opening brace, the quoted key, the colon and the quotation
        // mark that opens its value.
        EXPECT_EQ(text.compare(0, 22, "{\"account_system_id\":\""), 0) << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(StandardChannel, LoginTimeElapsedIsLogged) {
    ManualChannelClock clock;
    clock.SetUnixSeconds(1700000100);
    LogCapture log;
    ScriptedChannel ch(ChannelSeams().WithClock(clock.Clock()));
    // 1700000100 minus 1700000000 gives the 100 in the log. A text that is no number counts as 0,
    // so the second call logs the full clock value instead of failing.
    ch.LogElapsed("1700000000");
    ch.LogElapsed("not a number");
    EXPECT_TRUE(log.Holds(L"[test hall] from web login timeout(100) ")) << log.Dump();
    EXPECT_TRUE(log.Holds(L"[test hall] from web login timeout(1700000100) ")) << log.Dump();
}

// A control rectangle counts as given only when its key is a text with all four numbers; the
// others leave the skin's position (a custom.dat of {} once took the close button away), and one
// that is present but unreadable is logged.
TEST(StandardChannel, OnlyRectanglesReadWholeAreGiven) {
    struct Case {
        const char* value;  // as written in the file; null: the key is absent
        bool given;
        // Checked apart from the flag because a broken text can leave numbers behind: "(526,6,554"
        // fills the first three and yields 554 while the rectangle still counts as not given. Code
        // that uses a rectangle must therefore ask the flag.
        LONG right;
    } cases[] = {
        {nullptr, false, 0},
        {R"x("(526,6,554,34)")x", true, 554},
        {R"x("( 526, 6, 554, 34 )")x", true, 554},
        {R"x("(0,0,0,0)")x", true, 0},  // given: the publisher hides the control
        {R"x("526,6,554,34")x", false, 0},
        {R"x("(526,6,554")x", false, 554},
        {R"x("")x", false, 0},
        {"[526,6,554,34]", false, 0},
        {"526", false, 0},
    };
    // All four keys get the same value in a row, so a key read by a different rule stands out.
    const char* const keys[] = {"wnd_close_rc", "wnd_mini_rc", "wnd_btn_service_rc", "wnd_btn_joinpalvo_rc"};
    for (const Case& c : cases) {
        std::string text = "{";
        if (c.value)
            for (const char* key : keys) text += std::string(text.size() > 1 ? "," : "") + "\"" + key + "\":" + c.value;
        text += "}";
        SCOPED_TRACE(text);
        LogCapture log;
        ScriptedChannel ch;
        // An unreadable rectangle does not fail the load; only its flag and the log show it.
        ASSERT_TRUE(ch.LoadResourceFrom(text));
        auto cfg = ch.GetCustomConfig();
        ASSERT_TRUE(cfg);
        EXPECT_EQ(cfg->wnd_close_rc_given, c.given);
        EXPECT_EQ(cfg->wnd_mini_rc_given, c.given);
        EXPECT_EQ(cfg->wnd_btn_service_rc_given, c.given);
        EXPECT_EQ(cfg->wnd_btn_joinpalvo_rc_given, c.given);
        EXPECT_EQ(cfg->wnd_close_rc.right, c.right);
        EXPECT_EQ(cfg->wnd_btn_joinpalvo_rc.right, c.right);
        const bool logged = log.Holds(L"[common channel] custom.dat key \"wnd_close_rc\" is no rectangle");
        // An absent key is normal and stays silent. An empty text is present but unreadable, so it
        // is logged.
        EXPECT_EQ(logged, c.value != nullptr && !c.given) << log.Dump();
    }
}

// custom.dat: missing, empty or not a JSON object fails the start; a value of the wrong type keeps
// its default; a rectangle is the foundation's reading of "(%d,%d,%d,%d)".
TEST(StandardChannel, WindowSettingsAndTheirFailures) {
    struct Case {
        const char* text;
        bool loaded;
        int visible;
        LONG rcRight;
        LONG rcBottom;
        const char* login;
    } cases[] = {
        {"", false, 1, 0, 0, ""},
        {"not json", false, 1, 0, 0, ""},
        {"[1,2]", false, 1, 0, 0, ""},
        {"\"text\"", false, 1, 0, 0, ""},
        {"{}", true, 1, 0, 0, ""},
        {R"x({"wnd_visible":"0","wnd_rc":"(1,2,3,4)","login_page_url":"https://l/"})x", true, 1, 3, 4, "https://l/"},
        {R"x({"wnd_visible":0,"wnd_rc":"1,2,3,4"})x", true, 0, 0, 0, ""},
        {R"x({"wnd_visible":2,"wnd_rc":"(5,6"})x", true, 1, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedChannel ch;
        // Without this the row would not read "wnd_visible" and its value would have no effect.
        ch.row.wndVisible = true;
        EXPECT_EQ(ch.LoadResourceFrom(c.text), c.loaded);
        auto cfg = ch.GetCustomConfig();
        // The configuration object exists even after a failed load, so callers get defaults and
        // not a null pointer.
        ASSERT_TRUE(cfg);
        if (!c.loaded) continue;
        // 0 hides the window and 2 counts as visible. The text "0" is of the wrong type, so the
        // default of 1 remains.
        EXPECT_EQ(cfg->wnd_visible, c.visible);
        EXPECT_EQ(cfg->wnd_rc.right, c.rcRight);
        EXPECT_EQ(cfg->wnd_rc.bottom, c.rcBottom);
        EXPECT_EQ(cfg->login_page_url, c.login);
    }
}
