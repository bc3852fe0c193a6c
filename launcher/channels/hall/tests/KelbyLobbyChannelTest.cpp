/*
 * Drives the Kelby lobby channel one entry point at a time and compares its results, or the calls
 * kept by a recording host and shell, with exact expected strings. Tests that care about outside
 * effects hand the recorders to the channel through ChannelSeams; the others build it without
 * seams. Answers to modal boxes are scripted on the host before the channel is called, since the
 * reply is used inside that same call. Table cases that need a channel build a fresh one, so
 * nothing carries over from the case before.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "KelbyLobbyChannelState.h"
#include "KelbyPointShop.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

using namespace GAMELAUNCHER;

namespace {
// The inherited constructors accept the same seams as the real state. SetParams stores launch
// parameters directly in m_spParams, so BuildGameParams can be tested without the rest of the
// start-up.
class Kelby : public KelbyLobbyChannelState {
  public:
    using KelbyLobbyChannelState::KelbyLobbyChannelState;
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
};

}  // namespace

TEST(KelbyLobbyChannel, ArgumentsNeedBothSlashedOptions) {
    // The two error codes separate a short line from a wrong one: fewer than two options give 103,
    // while two or more without both exact, lower-case slashed names give 104. A refused line
    // leaves both values empty, so "/viewer_id=1 /other=2" does not keep the 1. Order and extra
    // options do not matter, an option without "=" counts as present with an empty value, and only
    // the first "=" separates, so "a=b" survives whole.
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
        // Starts at a value no case expects, so a 0 afterwards proves that HandleArgsFrom wrote
        // it.
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.ok) << WideToUtf8(c.line);
        EXPECT_EQ(err, c.err) << WideToUtf8(c.line);
        EXPECT_EQ(ch.ViewerId(), c.viewer) << WideToUtf8(c.line);
        EXPECT_EQ(ch.OneTimeToken(), c.token) << WideToUtf8(c.line);
        EXPECT_TRUE(ch.IsReady()) << "ready from construction";
    }
}

TEST(KelbyLobbyChannel, PurchaseQuestionText) {
    // This lookup hands the key back as its own translation, so the expected texts show the
    // built-in English wording; the second lookup ignores the key and supplies a text with two
    // placeholders.
    auto english = [](const wchar_t* key) { return std::wstring(key); };
    auto table = [](const wchar_t*) { return std::wstring(L"[XXX] points? Pay [XXX]?"); };
    // The amount is used only when splitting at "|" gives exactly two parts. "120|" has two, the
    // second empty, and shows 120; "120" has one and "120|x|y" has three, so both leave the
    // brackets empty.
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
    // Each [XXX] is replaced, not just the first, and the brackets stay: 5 appears twice as [5].
    EXPECT_EQ(KelbyLobbyChannelState::PurchaseQuestion("5|z", table), L"[5] points? Pay [5]?");
}

TEST(KelbyLobbyChannel, PayOkReplyIsTheIndentedForm) {
    // Compared byte for byte, because the indentation, the space before each colon and the final
    // newline are part of the reply.
    EXPECT_EQ(KelbyLobbyChannelState::PayOkReply(), "{\n   \"cmd\" : \"payOk\",\n   \"info\" : \"\"\n}\n");
}

TEST(KelbyLobbyChannel, LaunchTextHasTheViewerAndNoGameName) {
    auto params = std::make_shared<ChannelParams>();
    params->op_id = "3166";
    // Set on purpose, so that its absence from the launch text below shows that it was removed
    // rather than never filled in.
    params->op_game_name = "Lobby Game";
    Kelby ch;
    ch.SetParams(params);
    int err = 0;
    ASSERT_TRUE(ch.HandleArgsFrom(L"kelby.exe /viewer_id=v\u00e9 /onetime_token=o-1", &err));
    std::string text = ch.BuildGameParams();
    Json::Value v;
    ASSERT_TRUE(ParseJsonValue(text, &v));
    EXPECT_FALSE(v.isMember("op_game_name"));
    EXPECT_EQ(v["pf"], "kelbygame");
    // The wide U+00E9 from the command line must arrive as its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(v["viewer_id"], "v\xC3\xA9");
    EXPECT_EQ(v["onetime_token"], "o-1");
    // The sum is 33: one member fewer for op_game_name, three more for pf, viewer_id and
    // onetime_token. A member added to or dropped from the shared parameters changes the 31.
    EXPECT_EQ(v.size(), 31u - 1u + 3u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(KelbyLobbyChannel, PartnerRequestsWithoutAPartnerAreSilent) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    // No partner is given to the seams, so the four calls that follow have nobody to reach and
    // must not fall back to the shell or the host.
    Kelby ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    ch.OpenUrl(R"({"url":"https://news.test/a"})", 1);
    ch.OpenPayPage(R"({"url":"https://pay.test/a"})");
    ch.HandleAcMsg("openVip", "{}");
    ch.OnNotifyExit();
    EXPECT_TRUE(shell.Calls().empty());
    EXPECT_TRUE(host.Calls().empty());
    // Mode 0 goes to the shell instead of the partner, and the address is percent-decoded on the
    // way: %3A becomes ":" and %2F becomes "/".
    ch.OpenUrl(R"({"url":"https%3A%2F%2Fnews.test%2Fa"})", 0);
    EXPECT_EQ(shell.Calls(), std::vector<std::string>{"openUrl https://news.test/a"});
}

TEST(KelbyLobbyChannel, ReadyAtOnce) {
    RecordingChannelHost host;
    Kelby ch(ChannelSeams().WithHost(host));
    // Neither arguments nor parameters were supplied, yet the action goes through; the hardware
    // report has to come before the launch.
    ch.OnAction();
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"ReportHardwareInfo", "ReportStartAndLaunch"}));
}

// The purchase question: "OK" sends the indented payOk once, "Cancel" (or closing) nothing.
TEST(KelbyLobbyChannel, PurchaseQuestionAnswers) {
    const std::string question =
        "ShowMessageBoxModal Notice|Purchase with [120] Kelby points?|OK|";
    struct Case {
        // The scripted reply of the box: an empty text counts as "OK", and "cancle", spelled
        // exactly so, as the refusal.
        const wchar_t* answer;
        std::vector<std::string> calls;
    } cases[] = {
        {L"", {question, "SendToGame " + KelbyLobbyChannelState::PayOkReply()}},
        {L"cancle", {question}},
    };
    for (const Case& c : cases) {
        RecordingChannelHost host;
        RecordingChannelShell shell;
        host.modalAnswers = {c.answer};
        Kelby ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
        ch.HandleAcMsg("pay_ask", "120|x");
        EXPECT_EQ(host.Calls(), c.calls) << WideToUtf8(c.answer);
        ASSERT_EQ(host.Boxes().size(), 1u);
        EXPECT_EQ(host.Boxes()[0].skin, L"XML_MSGBOX2");
        EXPECT_EQ(host.Boxes()[0].parent, GetDesktopWindow()) << "no launcher window: the desktop";
        EXPECT_TRUE(shell.Calls().empty());
    }
    // Over the launcher window when there is one.
    RecordingChannelHost host;
    // An invented handle, not a real window; it serves only to be compared with the parent that
    // the box was given.
    host.launcherHwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
    host.modalAnswers = {L"cancle"};
    Kelby ch(ChannelSeams().WithHost(host));
    // Without a "|" there is no amount, so the question shows empty brackets here as well.
    ch.HandleAcMsg("pay_ask", "7");
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].parent, host.launcherHwnd);
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"ShowMessageBoxModal Notice|Purchase with [] Kelby points?|OK|"});
}

// The recharge offer opens the point shop only on "OK"; the payment notice is modeless.
TEST(KelbyLobbyChannel, RechargeOfferAndPaymentNotice) {
    for (const wchar_t* answer : {L"", L"cancle"}) {
        RecordingChannelHost host;
        RecordingChannelShell shell;
        host.modalAnswers = {answer};
        Kelby ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
        ch.OnPayInsufficient();
        EXPECT_EQ(host.Calls(), std::vector<std::string>{
                                    "ShowMessageBoxModal Notice|cause:Insufficient Kelby points. Go to recharge?|OK|"});
        EXPECT_EQ(host.Boxes().at(0).skin, L"XML_MSGBOX2");
        // A first character of zero means the empty answer, which is the "OK" case; only that one
        // may open the shop.
        if (*answer)
            EXPECT_TRUE(shell.Calls().empty());
        else
            EXPECT_EQ(shell.Calls(), std::vector<std::string>{"openUrl " QV_KELBY_POINT_SHOP_URL
                                                              "/choice/pay?basket_service_type=my&ref=main_top"});
    }
    RecordingChannelHost host;
    Kelby ch(ChannelSeams().WithHost(host));
    ch.OnPaySuccess();
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"ShowMessageBox Notice|payment successful|OK|"});
    EXPECT_EQ(host.Boxes().at(0).skin, L"XML_MSGBOX");
    // The notice has no parent and another skin than the questions, and it needs no scripted
    // answer.
    EXPECT_EQ(host.Boxes().at(0).parent, nullptr);
}
