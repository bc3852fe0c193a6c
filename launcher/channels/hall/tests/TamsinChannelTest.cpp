#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "CustomConfig.h"
#include "LauncherApp.h"
#include "TamsinChannelState.h"
#include "TextUtil.h"

using namespace GAMELAUNCHER;

namespace {

// Records what the channel asks of the shell; the login page answers at once as scripted.
struct TamsinPage {
    std::vector<std::string> calls;
    std::vector<std::pair<int, std::string>> answers;  // code and text, one result each
    ChannelShell shell;
    TamsinPage() {
        shell.endProcessByName = [this](const std::wstring& name) {
            calls.push_back("end " + qvapp::WideToUtf8(name));
            return false;
        };
        shell.sleep = [this](unsigned ms) { calls.push_back("sleep " + std::to_string(ms)); };
        shell.report = [this](const std::string& id, const std::string& label, const std::string&) {
            calls.push_back("report " + id + " " + label);
        };
        shell.openLoginPage = [this](const std::string& url, const WebLoginResultFn& onResult,
                                     const WebLoginCookieFn& onCookie) {
            calls.push_back("open " + url + (onCookie ? " with cookie" : ""));
            for (const auto& a : answers) onResult(a.first, a.second, CORVEXDLL::tagPFUserInfo());
        };
        ChannelShell::SetForTesting(&shell);
    }
    ~TamsinPage() { ChannelShell::SetForTesting(nullptr); }
};

class Tamsin : public TamsinChannelState {
  public:
    explicit Tamsin(std::shared_ptr<ChannelParams> p) {
        m_spParams = std::move(p);
        m_spConfig = std::make_shared<CustomConfig>();
    }
    std::shared_ptr<CustomConfig> Config() { return m_spConfig; }
    void DropConfig() { m_spConfig.reset(); }
};

std::shared_ptr<ChannelParams> Params(const std::string& serverId = "") {
    auto p = std::make_shared<ChannelParams>();
    p->op_id = "17";
    p->sembra_url = "https://login.tamsin.test/page?g=1";
    p->kyr_server_id = serverId;
    return p;
}

}  // namespace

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

TEST(TamsinChannel, CompleteAnswersStartTheGame) {
    struct Case {
        const char* what;
        std::string initServerId;
        std::vector<std::pair<int, std::string>> answers;
        const char* userId;
        const char* serverId;
        const char* ylMsg;
    } cases[] = {
        {"uid and sid", "", {{200, "uid=1001&sid=7"}}, "1001", "7", "uid=1001&sid=7"},
        {"sid from init.dat", "44", {{200, "uid=1001"}}, "1001", "44", "uid=1001"},
        // A later result of any code counts as complete again and replaces yl_msg.
        {"later result", "", {{200, "uid=1001&sid=7"}, {3, "closed"}}, "1001", "7", "closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TamsinPage page;
        page.answers = c.answers;
        LauncherExitCode = 999;
        auto params = Params(c.initServerId);
        Tamsin ch(params);
        int err = -1;
        EXPECT_TRUE(ch.ReadCommandLine(L"tamsin.exe ignored=1 --token=x", &err));
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(ch.IsReady());
        EXPECT_FALSE(ch.IsFailed());
        EXPECT_EQ(LauncherExitCode, 999);
        EXPECT_EQ(ch.User().user_id, c.userId);
        EXPECT_EQ(params->kyr_server_id, c.serverId);
        EXPECT_EQ(params->yl_msg, c.ylMsg);
        // No pause after the page processes; "open login window" is reported; no cookie callback.
        ASSERT_GE(page.calls.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(page.calls.begin(), page.calls.begin() + 6),
                  (std::vector<std::string>{"end corvexWebEngine.exe", "end corvexWebEngine.exe",
                                            "end corvexWebEngine.exe", "report 81003 open login window",
                                            "open https://login.tamsin.test/page?g=1",
                                            "report 80301 from web login"}));
    }
    LauncherExitCode = 999;
}

TEST(TamsinChannel, ClosedPageFailsTheStart) {
    // Only an answer with code 200 is read: a closed page's text counts for nothing.
    for (int code : {0, 1, 404}) {
        TamsinPage page;
        page.answers = {{code, "uid=5&sid=6"}};
        LauncherExitCode = 999;
        Tamsin ch(Params());
        int err = -1;
        EXPECT_FALSE(ch.ReadCommandLine(L"tamsin.exe", &err)) << code;
        EXPECT_EQ(err, 102) << code;
        EXPECT_TRUE(ch.IsFailed());
        EXPECT_FALSE(ch.IsReady());
        EXPECT_EQ(LauncherExitCode, 159);
        EXPECT_EQ(page.calls.back(), "report 80302 from web close") << code;
    }
    LauncherExitCode = 999;
}

TEST(TamsinChannel, NoLibraryMeansNoAnswerAndTheWindowWaits) {
    TamsinPage page;  // no answers
    Tamsin ch(Params());
    int err = -1;
    EXPECT_TRUE(ch.ReadCommandLine(L"tamsin.exe", &err));
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(ch.IsReady());
    EXPECT_FALSE(ch.IsFailed());
}

TEST(TamsinChannel, UpdateFollowsWindowVisibility) {
    Tamsin ch(Params());
    EXPECT_TRUE(ch.NeedGameUpdate());
    ch.Config()->wnd_visible = 0;
    EXPECT_FALSE(ch.NeedGameUpdate());
    ch.DropConfig();
    EXPECT_TRUE(ch.NeedGameUpdate()) << "no settings read";
}

TEST(TamsinChannel, LaunchTextCarriesTheAnswer) {
    TamsinPage page;
    page.answers = {{200, "uid=1001&sid=7&extra=x"}};
    auto params = Params();
    params->channel_id = "cps-3";
    params->exe_extra_parame = "-x";
    params->kyr_pay_url = "https://pay.test/";
    params->op_app_key = "key1";
    Tamsin ch(params);
    int err = 0;
    ASSERT_TRUE(ch.ReadCommandLine(L"tamsin.exe", &err));
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(ch.BuildGameParams(), v));
    EXPECT_EQ(v["user_id"], "1001");
    for (const char* key : {"user_key", "pf_key", "pf", "gkey", "is_adult", "vip_level", "login_server_id",
                            "login_time"})
        EXPECT_EQ(v[key], "") << key;
    EXPECT_EQ(v["channel_id"], "cps-3");
    EXPECT_EQ(v["exe_extra_parame"], "-x");
    EXPECT_EQ(v["kyr_pay_url"], "https://pay.test/");
    EXPECT_EQ(v["kyr_server_id"], "7");
    EXPECT_EQ(v["yl_msg"], "uid=1001&sid=7&extra=x");
    EXPECT_EQ(v["op_app_key"], "key1");
    EXPECT_EQ(v.size(), 31u + 9u + 6u);
}
