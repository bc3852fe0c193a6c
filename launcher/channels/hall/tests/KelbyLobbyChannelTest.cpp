#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "KelbyLobbyChannelState.h"
#include "TextUtil.h"

using namespace GAMELAUNCHER;

namespace {
class Kelby : public KelbyLobbyChannelState {
  public:
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
};

struct ShellOpens {
    std::vector<std::wstring> opened;
    ChannelShell shell;
    ShellOpens() {
        shell.openUrl = [this](const std::wstring& url) { opened.push_back(url); };
        ChannelShell::SetForTesting(&shell);
    }
    ~ShellOpens() { ChannelShell::SetForTesting(nullptr); }
};
}  // namespace

TEST(KelbyLobbyChannel, ArgumentsNeedBothSlashedOptions) {
    struct Case {
        const wchar_t* line;
        bool ok;
        int err;
        const wchar_t* viewer;
        const wchar_t* token;
    } cases[] = {
        {L"kelby.exe /viewer_id=1 /onetime_token=abc", true, 0, L"1", L"abc"},
        {L"kelby.exe /onetime_token=abc /extra=9 /viewer_id=1", true, 0, L"1", L"abc"},
        {L"kelby.exe /viewer_id /onetime_token", true, 0, L"", L""},
        {L"kelby.exe /viewer_id=1 /onetime_token=a=b", true, 0, L"1", L"a=b"},
        {L"kelby.exe viewer_id=1 onetime_token=abc", false, 104, L"", L""},
        {L"kelby.exe /VIEWER_ID=1 /onetime_token=abc", false, 104, L"", L""},
        {L"kelby.exe /viewer_id=1 /other=2", false, 104, L"", L""},
        {L"kelby.exe /viewer_id=1", false, 103, L"", L""},
        {L"kelby.exe", false, 103, L"", L""},
    };
    for (const Case& c : cases) {
        Kelby ch;
        int err = -1;
        EXPECT_EQ(ch.ReadCommandLine(c.line, &err), c.ok) << qvapp::WideToUtf8(c.line);
        EXPECT_EQ(err, c.err) << qvapp::WideToUtf8(c.line);
        EXPECT_EQ(ch.ViewerId(), c.viewer) << qvapp::WideToUtf8(c.line);
        EXPECT_EQ(ch.OneTimeToken(), c.token) << qvapp::WideToUtf8(c.line);
        EXPECT_TRUE(ch.IsReady()) << "ready from construction";
    }
}

TEST(KelbyLobbyChannel, PurchaseQuestionText) {
    auto english = [](const wchar_t* key) { return std::wstring(key); };
    auto table = [](const wchar_t*) { return std::wstring(L"[XXX] points? Pay [XXX]?"); };
    struct Case {
        const char* params;
        const wchar_t* text;
    } cases[] = {
        {"120|x", L"Purchase with [120] Kelby points?"},
        {"120|", L"Purchase with [120] Kelby points?"},
        {"120", L"Purchase with [] Kelby points?"},
        {"120|x|y", L"Purchase with [] Kelby points?"},
        {"", L"Purchase with [] Kelby points?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KelbyLobbyChannelState::PurchaseQuestion(c.params, english), c.text) << c.params;
    EXPECT_EQ(KelbyLobbyChannelState::PurchaseQuestion("5|z", table), L"[5] points? Pay [5]?");
}

TEST(KelbyLobbyChannel, PayOkReplyIsTheIndentedForm) {
    EXPECT_EQ(KelbyLobbyChannelState::PayOkReply(), "{\n   \"cmd\" : \"payOk\",\n   \"info\" : \"\"\n}\n");
}

TEST(KelbyLobbyChannel, LaunchTextHasTheViewerAndNoGameName) {
    auto params = std::make_shared<ChannelParams>();
    params->op_id = "3166";
    params->op_game_name = "Lobby Game";
    Kelby ch;
    ch.SetParams(params);
    int err = 0;
    ASSERT_TRUE(ch.ReadCommandLine(L"kelby.exe /viewer_id=v\u00e9 /onetime_token=o-1", &err));
    std::string text = ch.BuildGameParams();
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(text, v));
    EXPECT_FALSE(v.isMember("op_game_name"));
    EXPECT_EQ(v["pf"], "kelbygame");
    EXPECT_EQ(v["viewer_id"], "v\xC3\xA9");
    EXPECT_EQ(v["onetime_token"], "o-1");
    EXPECT_EQ(v.size(), 31u - 1u + 3u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(KelbyLobbyChannel, PartnerRequestsWithoutAPartnerAreSilent) {
    ShellOpens shell;
    Kelby ch;
    ch.OpenUrl(R"({"url":"https://news.test/a"})", 1);
    ch.OpenPayPage(R"({"url":"https://pay.test/a"})");
    ch.HandleAcMsg("openVip", "{}");
    ch.OnNotifyExit();
    EXPECT_TRUE(shell.opened.empty());
    ch.OpenUrl(R"({"url":"https%3A%2F%2Fnews.test%2Fa"})", 0);
    EXPECT_EQ(shell.opened, std::vector<std::wstring>{L"https://news.test/a"});
}
