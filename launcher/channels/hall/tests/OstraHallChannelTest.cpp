/*
 * Runs the hall channel's start against recording doubles and checks what reaches each of them. A
 * case builds a fixture, makes a channel from its seams and passes a command line to
 * HandleArgsFrom, which opens the login page in the shell double and acts on the scripted answer.
 * The outcome is then read from the channel's flags, the host's exit code, the shell's call list
 * and the records received by the hall window double. The hall messenger is one instance shared by
 * the cases, so the fixture resets it on both sides of each. The page answer must be scripted
 * before the start, because the start consumes it.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CustomConfig.h"
#include "GameHallOstraChannelState.h"
#include "HallMessenger.h"
#include "HallWindowDouble.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

// Gives the channel a config of its own and a fixed file parameter, so the expected addresses
// depend neither on a real configuration nor on the name of the test executable.
class Ostra : public GameHallOstraChannelState {
  public:
    explicit Ostra(ChannelSeams seams = ChannelSeams(), const std::string& page = "https://hall.test/login")
        : GameHallOstraChannelState(seams) {
        m_spConfig = std::make_shared<CustomConfig>();
        m_spConfig->login_page_url = page;
    }
    // Replaces the launch parameters that BuildGameParams draws on, such as the game name.
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }

  protected:
    std::wstring ReadFileParam() const override { return L"client_v2"; }
};

// The application, the shell and the clock of one case; the hall messenger forgets its window.
struct OstraFixture {
    // The channel reports into these three objects through its seams, so a case declares the
    // fixture before the channel: locals are destroyed in reverse order, and the doubles then
    // outlive it.
    RecordingChannelHost host;
    RecordingChannelShell shell;
    ManualChannelClock clock;
    // What the case's channel is made with.
    ChannelSeams Seams() { return ChannelSeams(host, clock.Clock(), shell.Shell()); }
    // Without the reset, a window handle taken from one case's command line could still be the
    // messenger's target in the next case.
    OstraFixture() { OstraHallMessenger::GetInstance().Reset(); }
    ~OstraFixture() { OstraHallMessenger::GetInstance().Reset(); }
    // Returns just the addresses of the login pages opened, in call order. The prefix
    // "openLoginPage " is 14 characters long with its blank, so substr(14) starts at the address.
    std::vector<std::string> Opened() const {
        std::vector<std::string> out;
        for (const std::string& call : shell.Calls())
            if (call.compare(0, 14, "openLoginPage ") == 0) out.push_back(call.substr(14));
        return out;
    }
};

// Puts the live window handle in place of the first {hall}, which is 6 characters long. A line
// without the mark comes back unchanged, which lets the table hold rows that name no window.
std::wstring ReplaceWinId(const wchar_t* line, const std::wstring& winid) {
    std::wstring text = line;
    size_t at = text.find(L"{hall}");
    if (at != std::wstring::npos) text.replace(at, 6, winid);
    return text;
}

}  // namespace

// The query members come out in one fixed order whatever the order on the command line. A missing
// or empty serverid becomes 0, a missing pzext stays as an empty member, and of two serverid
// options the later wins, so 1 then 2 gives 2.
TEST(OstraHallChannel, ArgumentsGiveThePageAddress) {
    struct Case {
        const wchar_t* line;
        const char* url;
        const wchar_t* serverid;
    } cases[] = {
        // clang-format off
        {L"hall.exe --winid=123 --token=T1 --source=S1 --serverid=7 --pzext=P1",
         "https://hall.test/login?token=T1&source=S1&serverid=7&pzext=P1&fileparam=client_v2", L"7"},
        {L"hall.exe --winid=123 --token=T1 --source=S1 --serverid=",
         "https://hall.test/login?token=T1&source=S1&serverid=0&pzext=&fileparam=client_v2", L"0"},
        {L"hall.exe --source=S1 --token=T1 --winid=123",
         "https://hall.test/login?token=T1&source=S1&serverid=0&pzext=&fileparam=client_v2", L"0"},
        // Without a window, a token or a source: the file parameter alone.
        {L"hall.exe --token=T1 --source=S1", "https://hall.test/login?fileparam=client_v2", L"0"},
        {L"hall.exe --winid= --token=T1 --source=S1", "https://hall.test/login?fileparam=client_v2", L"0"},
        {L"hall.exe --winid --token=T1 --source=S1", "https://hall.test/login?fileparam=client_v2", L"0"},
        {L"hall.exe --winid=5 --TOKEN=T1 --source=S1", "https://hall.test/login?fileparam=client_v2", L"0"},
        {L"hall.exe", "https://hall.test/login?fileparam=client_v2", L"0"},
        // Values are form-encoded: an "&" or "=" in a value cannot add a query member.
        {L"hall.exe --winid=9 --token=a&b=c --source=s=1 --pzext=x#y",
         "https://hall.test/login?token=a%26b%3Dc&source=s%3D1&serverid=0&pzext=x%23y&fileparam=client_v2", L"0"},
        {L"hall.exe --winid=9 \"--token=t \u00e9\" --source=s --serverid=1 --serverid=2",
         "https://hall.test/login?token=t+%C3%A9&source=s&serverid=2&pzext=&fileparam=client_v2", L"2"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.line));
        OstraFixture f;
        f.shell.pageUser.user_id = "u1";
        Ostra ch(f.Seams());
        // Starts at -1 so that the 0 expected below must have been written by the call.
        int err = -1;
        EXPECT_TRUE(ch.HandleArgsFrom(c.line, &err));
        EXPECT_EQ(err, 0);
        // Comparing the whole list also proves that the page was opened exactly once.
        EXPECT_EQ(f.Opened(), std::vector<std::string>{c.url});
        EXPECT_EQ(ch.ServerId(), c.serverid);
        EXPECT_TRUE(ch.IsReady());
        EXPECT_TRUE(f.shell.Called("sleep 500"));
    }
}

// The parameter runs from the first underscore of the file name to its last dot: a_b.c.exe gives
// b.c and xy_hall_7.exe gives hall_7. Underscores in the directory do not count, so
// C:\my_games\game.exe gives an empty text.
TEST(OstraHallChannel, FileParameterFromTheExecutableName) {
    struct Case {
        const wchar_t* name;
        const wchar_t* param;
    } cases[] = {
        {L"game_client_v2.exe", L"client_v2"},
        {L"C:\\Games\\Hall\\game_client_v2.exe", L"client_v2"},
        {L"d:/hall/a_b.c.exe", L"b.c"},
        {L"C:\\my_games\\game.exe", L""},
        {L"game", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameHallOstraChannelState::FileParamFromName(c.name), c.param) << WideToUtf8(c.name);

    const std::wstring dir = Utf8ToWide(qvtest::MakeScratchDir());
    EXPECT_EQ(GameHallOstraChannelState::FileParamFromIni(dir + L"VozUvevAda.ini"), L"") << "no file";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the next line reads the file.
    std::ofstream(WideToUtf8(dir + L"VozUvevAda.ini")) << "[ExeFileName]\r\nEFName=D:\\g\\xy_hall_7.exe\r\n";
    EXPECT_EQ(GameHallOstraChannelState::FileParamFromIni(dir + L"VozUvevAda.ini"), L"hall_7");
    std::ofstream(WideToUtf8(dir + L"other.ini")) << "[ExeFileName]\r\nName=xy_hall.exe\r\n";
    EXPECT_EQ(GameHallOstraChannelState::FileParamFromIni(dir + L"other.ini"), L"") << "no EFName";
}

// What each page result leaves: the start's error, the flags, the exit code and the hall's records.
TEST(OstraHallChannel, PageResultsReachTheHall) {
    struct Case {
        const wchar_t* line;  // {hall} stands for the hall window's handle
        int code;
        const char* userId;
        bool answer;
        bool ok;
        int err;
        bool ready;
        // 159 marks the rows in which the start fails, and the IsFailed check below is derived
        // from it; the rows whose start goes on expect 999.
        int exitCode;
        std::vector<std::string> reports;
        size_t records;  // kind-1 records the hall received
    } cases[] = {
        // clang-format off
        {L"hall.exe --winid={hall} --token=t --source=s", 0, "u1", true, true, 0, true, 999,
         {"report 80301|from web login|"}, 0},
        {L"hall.exe --winid={hall} --token=t", 1, "", true, false, 104, false, 159,
         {"report 80301|from web login|", "report 80302|from web close|"}, 1},
        {L"hall.exe", 1, "", true, false, 104, false, 159,
         {"report 80301|from web login|", "report 80302|from web close|"}, 0},
        // No user, another code or no answer at all: the start goes on and the window waits.
        {L"hall.exe --winid={hall} --token=t", 0, "", true, true, 0, false, 999, {"report 80301|from web login|"}, 0},
        {L"hall.exe --winid={hall} --token=t", 2, "u1", true, true, 0, false, 999, {"report 80301|from web login|"}, 0},
        {L"hall.exe --winid={hall} --token=t", 0, "u1", false, true, 0, false, 999, {}, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.line) + " code " + std::to_string(c.code));
        // Declared before the fixture, so the window is destroyed last, after the fixture has made
        // the messenger forget it.
        HallWindowDouble hall;
        OstraFixture f;
        f.shell.pageCode = c.code;
        f.shell.pageUser.user_id = c.userId;
        f.shell.pageAnswers = c.answer;
        Ostra ch(f.Seams());
        int err = -1;
        // In the second row the page answers 1: the start returns false with error 104, exit code
        // 159 and a second report, and the hall gets one record. The third row ends the same way
        // but names no window, so no record arrives.
        EXPECT_EQ(ch.HandleArgsFrom(ReplaceWinId(c.line, hall.WinIdText()), &err), c.ok);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ch.IsReady(), c.ready);
        EXPECT_EQ(ch.IsFailed(), c.exitCode == 159);
        EXPECT_EQ(f.host.ExitCode(), c.exitCode);
        // The page processes are ended, then 500 ms pass; the hall reports no "open login window".
        std::vector<std::string> calls = f.shell.Calls();
        // Stops the case here if the list is short, since the lines below index the fifth call and
        // build ranges from it.
        ASSERT_GE(calls.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
                  (std::vector<std::string>{"endProcessByName corvexWebEngine.exe",
                                            "endProcessByName corvexWebEngine.exe",
                                            "endProcessByName corvexWebEngine.exe", "sleep 500"}));
        // Only the prefix is compared, because the address varies with the row's arguments.
        EXPECT_EQ(calls[4].compare(0, 14, "openLoginPage "), 0) << calls[4];
        // Everything after the fifth call must match, so an unexpected extra call fails the row
        // too. With no answer from the page, not even the login report is made.
        EXPECT_EQ(std::vector<std::string>(calls.begin() + 5, calls.end()), c.reports);
        std::vector<HallWindowDouble::Record> records = hall.Records();
        ASSERT_EQ(records.size(), c.records);
        for (const auto& r : records) {
            EXPECT_EQ(r.kind, 1);
            EXPECT_EQ(r.text, L"1");
            // The length counts characters without the closing zero: 1 for "1", and 5 for "tok-1"
            // in the next test.
            EXPECT_EQ(r.length, 1);
            EXPECT_EQ(r.wParam, reinterpret_cast<WPARAM>(hall.Hwnd())) << "wParam is the hall's own window";
        }
    }
}

TEST(OstraHallChannel, VerifiedGameAndExitTellTheHall) {
    HallWindowDouble hall;
    OstraFixture f;
    f.shell.pageUser.user_id = "u1";
    {
        // Not logged in: the exit tells the hall nothing; a verified game still sends the token.
        f.shell.pageUser.user_id = "";
        Ostra idle(f.Seams());
        int err = 0;
        ASSERT_TRUE(idle.HandleArgsFrom(L"hall.exe --winid=" + hall.WinIdText() + L" --token=", &err));
        // The exit comes first on purpose: the single record found afterwards is of kind 2, so it
        // came from the verified game and the exit sent nothing.
        idle.OnNotifyExit();
        idle.OnGameVerified();
        ASSERT_EQ(hall.Records().size(), 1u);
        EXPECT_EQ(hall.Records()[0].kind, 2);
        EXPECT_EQ(hall.Records()[0].length, 0) << "an empty token";
    }
    f.shell.pageUser.user_id = "u1";
    Ostra ch(f.Seams());
    int err = 0;
    ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe --winid=" + hall.WinIdText() + L" --token=tok-1 --source=s", &err));
    // Drops what the start itself made the host record, so the next comparison sees the verified
    // game's calls alone.
    f.host.ClearCalls();
    ch.OnGameVerified();
    EXPECT_EQ(f.host.Calls(), std::vector<std::string>{"ExitApp 0 0"}) << "the launcher window hides";
    ch.OnNotifyExit();
    std::vector<HallWindowDouble::Record> records = hall.Records();
    // The window double keeps its records across both channels: index 0 is the empty token of the
    // idle one, and 1 and 2 come from this one.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].kind, 2);
    EXPECT_EQ(records[1].text, L"tok-1");
    EXPECT_EQ(records[1].length, 5);
    EXPECT_TRUE(records[1].zeroAfterText);
    EXPECT_EQ(records[2].kind, 1);
    EXPECT_EQ(records[2].text, L"1");
}

TEST(OstraHallChannel, PagesOfTheGameInTheWebView) {
    OstraFixture f;
    f.shell.pageUser.user_id = "u1";
    Ostra idle(f.Seams());
    idle.OpenPayPage(R"({"url":"https://pay.test/a"})");
    Ostra ch(f.Seams());
    int err = 0;
    ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe --winid=1 --token=t --source=s", &err));
    // The start has already recorded the ended processes, the wait and the login page; clearing
    // them leaves the page requests alone for the comparison.
    f.shell.ClearCalls();
    ch.OpenUrl(R"({"url":"https://news.test/a%20b"})", 1);
    ch.OpenUrl(R"({"url":"https%3A%2F%2Fnews.test%2Fc"})", 0);
    ch.OpenPayPage(R"({"url":"https://pay.test/a%20b"})");
    // A pay page with a file address or an empty one opens nothing, so the five requests leave
    // three calls.
    ch.OpenPayPage(R"({"url":"file:///c:/windows/win.ini"})");
    ch.OpenPayPage(R"({"url":""})");
    EXPECT_EQ(f.shell.Calls(), (std::vector<std::string>{"openUrlWindow https://news.test/a%20b 1200 850 0",
                                                         "openUrl https://news.test/c",
                                                         "openUrlWindow https://pay.test/a%20b 1200 850 0"}));
}

TEST(OstraHallChannel, LaunchTextCarriesTheHallUserBlock) {
    OstraFixture f;
    // The values are filled in by position, so they follow the member order of the struct. Each is
    // different, so a value landing under the wrong key shows up below.
    f.shell.pageUser = CORVEXDLL::tagPFUserInfo{"u-9", "pf1", "gk", "s3", "1700000000", "v2", "1",
                                                "x8", "x9", "pk", "uk", "a", "t", "k"};
    auto params = std::make_shared<ChannelParams>();
    params->op_id = "566";
    params->op_game_name = "Hall Game";
    Ostra ch(f.Seams());
    ch.SetParams(params);
    int err = 0;
    // The user block reaches the channel through the page's answer, so the start has to run before
    // the launch text is built.
    ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe --winid=0 --token=tok --source=src", &err));
    Json::Value v;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &v));
    EXPECT_EQ(v["user_id"], "u-9");
    EXPECT_EQ(v["pf"], "pf1");
    EXPECT_EQ(v["gkey"], "gk");
    EXPECT_EQ(v["login_server_id"], "s3");
    EXPECT_EQ(v["login_time"], "1700000000");
    EXPECT_EQ(v["vip_level"], "v2");
    EXPECT_EQ(v["is_adult"], "1");
    EXPECT_EQ(v["pf_key"], "pk");
    EXPECT_EQ(v["user_key"], "uk");
    EXPECT_EQ(v["op_game_name"], "Hall Game");
    // The total of 40 catches a key added or lost that the lookups above do not name.
    EXPECT_EQ(v.size(), 31u + 9u) << "the common keys and the hall block, nothing more";
}
