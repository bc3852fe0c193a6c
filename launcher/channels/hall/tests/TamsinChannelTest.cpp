/*
 * Checks a channel whose login comes entirely from the text its web page returns, a list of pairs
 * such as "uid=1001&sid=7". HandleArgsFrom opens the page through the recording shell, which
 * answers with the pageCode and pageText of the case, so both must be set before that call. The
 * uid ends up in User(), while the sid and the whole text go into the ChannelParams object that
 * the case shares with the channel. BuildGameParams later writes these values into the launch
 * text. The recording host keeps the notices, the exit code and the closing calls, which tell a
 * failed start from one that is still waiting.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "CustomConfig.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "TamsinChannelState.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

using namespace GAMELAUNCHER;

namespace {

class Tamsin : public TamsinChannelState {
  public:
    Tamsin(ChannelSeams seams, std::shared_ptr<ChannelParams> p) : TamsinChannelState(seams) {
        // Moves just the pointer. A case that kept its own copy still sees the same object, and so
        // can read kyr_server_id and yl_msg after the channel has written them.
        m_spParams = std::move(p);
        m_spConfig = std::make_shared<CustomConfig>();
    }
    std::shared_ptr<CustomConfig> Config() { return m_spConfig; }
    // Leaves the channel without settings, a state that NeedGameUpdate has to cope with.
    void DropConfig() { m_spConfig.reset(); }
};

// The login page is opened at sembra_url exactly as given, with its own query. A non-empty
// serverId stands for a server known before the login, which the channel falls back on when the
// answer has no sid.
std::shared_ptr<ChannelParams> Params(const std::string& serverId = "") {
    auto p = std::make_shared<ChannelParams>();
    p->op_id = "17";
    p->sembra_url = "https://login.tamsin.test/page?g=1";
    p->kyr_server_id = serverId;
    return p;
}

struct TamsinFixture {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    ManualChannelClock clock;
    // What the case's channel is made with.
    ChannelSeams Seams() { return ChannelSeams(host, clock.Clock(), shell.Shell()); }
};

}  // namespace

// Keys must match exactly, so "UID" and " uid" are not found. A pair is split at its first "=",
// which gives "a=b" for "uid=a=b", and of two equal keys the last one wins. A line break ends a
// value but not the reading: "uid=10\n01&sid=7\nrest" gives 10 and 7. A key without "=" counts as
// empty.
TEST(TamsinChannel, AnswerPairs) {
    struct Case {
        const char* text;
        const char* uid;
        const char* sid;
    } cases[] = {
        {"uid=1001&sid=7", "1001", "7"},
        {"sid=7&uid=1001&x=9", "1001", "7"},
        {"UID=1001&sid=7", "", "7"},
        {" uid=1001&sid=7", "", "7"},
        {"uid=10\n01&sid=7\nrest", "10", "7"},
        {"uid=1&uid=2&sid=", "2", ""},
        {"uid=a=b&&sid", "a=b", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string uid, sid;
        TamsinChannelState::ReadLoginAnswer(c.text, uid, sid);
        EXPECT_EQ(uid, c.uid) << c.text;
        EXPECT_EQ(sid, c.sid) << c.text;
    }
}

// An answer is complete when it has a uid and a server id is known. In the second row the answer
// has no sid, so the 44 already in the parameters stays and completes it.
TEST(TamsinChannel, CompleteAnswersStartTheGame) {
    struct Case {
        const char* what;
        std::string initServerId;
        const char* answer;
        const char* userId;
        const char* serverId;
    } cases[] = {
        {"uid and sid", "", "uid=1001&sid=7", "1001", "7"},
        {"sid from init.dat", "44", "uid=1001", "1001", "44"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TamsinFixture f;
        f.shell.pageCode = 200;
        f.shell.pageText = c.answer;
        auto params = Params(c.initServerId);
        Tamsin ch(f.Seams(), params);
        int err = -1;
        // The arguments have no effect: the page address and the user id below come from the
        // parameters and the page's answer.
        EXPECT_TRUE(ch.HandleArgsFrom(L"tamsin.exe ignored=1 --token=x", &err));
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(ch.IsReady());
        EXPECT_FALSE(ch.IsFailed());
        // The exit code stays at 999 after a good login; the failing cases further down end at
        // 159.
        EXPECT_EQ(f.host.ExitCode(), 999);
        EXPECT_EQ(ch.User().user_id, c.userId);
        EXPECT_EQ(params->kyr_server_id, c.serverId);
        EXPECT_EQ(params->yl_msg, c.answer);
        // No pause after the page processes; "open login window" is reported; no notice.
        EXPECT_EQ(f.shell.Calls(),
                  (std::vector<std::string>{"endProcessByName corvexWebEngine.exe",
                                            "endProcessByName corvexWebEngine.exe",
                                            "endProcessByName corvexWebEngine.exe",
                                            "report 81003|open login window|open success",
                                            "openLoginPage https://login.tamsin.test/page?g=1",
                                            "report 80301|from web login|"}));
        EXPECT_TRUE(f.host.Calls().empty());
        // A later result of any code counts as complete again and replaces yl_msg.
        EXPECT_TRUE(ch.OnWebLoginResult(3, "closed", CORVEXDLL::tagPFUserInfo()));
        EXPECT_EQ(params->yl_msg, "closed");
        // The text "closed" holds no uid and the user block passed in is empty, yet the user id of
        // the first answer is kept.
        EXPECT_EQ(ch.User().user_id, c.userId);
    }
}

// These answers lack the uid, the sid or both. "uid=1001" fails here although it succeeds above,
// because Params() sets no server id to fall back on.
TEST(TamsinChannel, IncompleteAnswerShowsTheNoticeAndFailsTheStart) {
    for (const char* answer : {"uid=1001", "UID=1001&sid=7", "sid=7", ""}) {
        SCOPED_TRACE(answer);
        TamsinFixture f;
        f.shell.pageCode = 200;
        f.shell.pageText = answer;
        Tamsin ch(f.Seams(), Params());
        int err = -1;
        EXPECT_FALSE(ch.HandleArgsFrom(L"tamsin.exe", &err));
        EXPECT_EQ(err, 102);
        EXPECT_TRUE(ch.IsFailed());
        EXPECT_EQ(f.host.ExitCode(), 159);
        EXPECT_TRUE(f.host.Called("ShowMessageBoxModal Notice|Please restart the game.cause:login game failed ...|OK|"));
        // Stops the case when there is no box, since the next lines index the first one.
        ASSERT_EQ(f.host.Boxes().size(), 1u);
        EXPECT_EQ(f.host.Boxes()[0].skin, L"XML_MSGBOX");
        EXPECT_EQ(f.host.Boxes()[0].parent, nullptr) << "no launcher window during the start";
        // Tells a bad answer from a closed page, which is reported as "from web close".
        EXPECT_EQ(f.shell.Calls().back(), "report 80302|web login failed|");
    }
}

TEST(TamsinChannel, ClosedPageFailsTheStartWithoutNotice) {
    // Only an answer with code 200 is read: a closed page's text counts for nothing.
    for (int code : {0, 1, 404}) {
        TamsinFixture f;
        f.shell.pageCode = code;
        // The text would be a complete login, so the failure can only come from the code.
        f.shell.pageText = "uid=5&sid=6";
        Tamsin ch(f.Seams(), Params());
        int err = -1;
        EXPECT_FALSE(ch.HandleArgsFrom(L"tamsin.exe", &err)) << code;
        EXPECT_EQ(err, 102) << code;
        EXPECT_TRUE(ch.IsFailed());
        EXPECT_FALSE(ch.IsReady());
        EXPECT_EQ(f.host.ExitCode(), 159);
        EXPECT_TRUE(f.host.Boxes().empty());
        EXPECT_EQ(f.shell.Calls().back(), "report 80302|from web close|") << code;
    }
}

// Without a page result the start is neither failed nor ready. HandleArgsFrom still returns true
// with error 0, and a later OnWebLoginResult is what could decide it.
TEST(TamsinChannel, NoLibraryMeansNoAnswerAndTheWindowWaits) {
    TamsinFixture f;
    f.shell.pageAnswers = false;
    Tamsin ch(f.Seams(), Params());
    int err = -1;
    EXPECT_TRUE(ch.HandleArgsFrom(L"tamsin.exe", &err));
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(ch.IsReady());
    EXPECT_FALSE(ch.IsFailed());
}

// A window that is not visible switches the update off; without a config the update stays on. No
// page or box is involved, so default seams are enough.
TEST(TamsinChannel, UpdateFollowsWindowVisibility) {
    Tamsin ch(ChannelSeams(), Params());
    EXPECT_TRUE(ch.NeedGameUpdate());
    ch.Config()->wnd_visible = 0;
    EXPECT_FALSE(ch.NeedGameUpdate());
    ch.DropConfig();
    EXPECT_TRUE(ch.NeedGameUpdate()) << "no settings read";
}

TEST(TamsinChannel, PagesAndRestartNotice) {
    TamsinFixture f;
    f.shell.pageCode = 200;
    f.shell.pageText = "uid=1&sid=2";
    Tamsin idle(f.Seams(), Params());
    idle.OpenPayPage(R"({"url":"https://pay.test/a"})");
    Tamsin ch(f.Seams(), Params());
    int err = 0;
    ASSERT_TRUE(ch.HandleArgsFrom(L"tamsin.exe", &err));
    // The calls of the login would otherwise stand before the two windows compared below.
    f.shell.ClearCalls();
    ch.OpenUrl(R"({"url":"https://news.test/a%20b"})", 1);
    // This channel opens the pay page in an ordinary URL window, with its own size of 650 by 438
    // and without a cookie. The %20 is passed on undecoded.
    ch.OpenPayPage(R"({"url":"https://pay.test/a%20b"})");
    // Unescaped this is \\server\share\pay.html, a share and not a web address, so no third call
    // may appear.
    ch.OpenPayPage(R"({"url":"\\\\server\\share\\pay.html"})");
    // With a process id set, the notice is expected to lead to CloseGame as well as to ExitApp.
    f.host.gameProcessId = 4242;
    ch.OnRevKickedOut();
    ASSERT_TRUE(f.host.AnswerLastBox(L""));
    EXPECT_EQ(f.shell.Calls(), (std::vector<std::string>{"openUrlWindow https://news.test/a%20b 1200 850 0",
                                                         "openUrlWindow https://pay.test/a%20b 650 438 1"}));
    EXPECT_TRUE(f.host.Called("CloseGame 1"));
    EXPECT_TRUE(f.host.Called("ExitApp 1 1"));
}

TEST(TamsinChannel, LaunchTextCarriesTheAnswer) {
    TamsinFixture f;
    f.shell.pageCode = 200;
    // The extra pair means nothing to the login but must survive, because yl_msg carries the
    // page's text unchanged.
    f.shell.pageText = "uid=1001&sid=7&extra=x";
    auto params = Params();
    params->channel_id = "cps-3";
    params->exe_extra_parame = "-x";
    params->kyr_pay_url = "https://pay.test/";
    params->op_app_key = "key1";
    Tamsin ch(f.Seams(), params);
    int err = 0;
    ASSERT_TRUE(ch.HandleArgsFrom(L"tamsin.exe", &err));
    Json::Value v;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &v));
    EXPECT_EQ(v["user_id"], "1001");
    // The page supplies no more than the uid, so the other user members are empty. They still have
    // to be present: in JsonCpp a missing member is null, which is not equal to an empty text.
    for (const char* key : {"user_key", "pf_key", "pf", "gkey", "is_adult", "vip_level", "login_server_id",
                            "login_time"})
        EXPECT_EQ(v[key], "") << key;
    EXPECT_EQ(v["channel_id"], "cps-3");
    EXPECT_EQ(v["exe_extra_parame"], "-x");
    EXPECT_EQ(v["kyr_pay_url"], "https://pay.test/");
    // The parameters started without a server id, so this 7 is the sid of the answer.
    EXPECT_EQ(v["kyr_server_id"], "7");
    EXPECT_EQ(v["yl_msg"], "uid=1001&sid=7&extra=x");
    EXPECT_EQ(v["op_app_key"], "key1");
    // 46 members in all. A member added to or dropped from the launch text makes this fail, so the
    // sum has to change with it.
    EXPECT_EQ(v.size(), 31u + 9u + 6u);
}
