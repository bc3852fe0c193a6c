/*
 * Checks how a page's commands reach their handlers, and the functions that build or read what
 * those handlers exchange: reply texts, the auto-login setting, window requests, the update check,
 * login age and page resources. Most tests run a table of inputs against exact expected results,
 * with the boundary values and malformed inputs in the same table. The tests share no variables;
 * those that need files ask Scratch for a folder and build what they need there. Within such a
 * test the order of steps counts, since each step sees the files the earlier ones left.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "WebAccountBridge.h"
#include "WebTestSupport.h"
#include "test_env.h"
#include "foundation/json_parse.h"

using namespace GAMELAUNCHER;

namespace {

// Widens the path one char at a time, which is right for ASCII paths only. Callers append file
// names directly, so the path has to end in a separator.
std::wstring Scratch() {
    std::string dir = qvtest::MakeScratchDir();
    return std::wstring(dir.begin(), dir.end());
}

}  // namespace

// Runs the same calls under two policies. They must differ only in what a known command without a
// handler returns: true for the mobile hall, false for the other.
TEST(WebAccountBridge, DispatchByCommandTable) {
    struct PolicyCase {
        WebAccountPolicy policy;
        bool noHandlerResult;
    } policies[] = {{MobileHallPolicy(), true}, {[] {
                                                      WebAccountPolicy p;
                                                      p.logTag = L"[other hall]";
                                                      p.logUnknownCommand = true;
                                                      p.noHandlerResult = false;
                                                      return p;
                                                  }(),
                                                  false}};
    for (const PolicyCase& pc : policies) {
        // A new bridge for each policy, so no handler is left pointing at the previous round's
        // calls vector.
        WebAccountBridge bridge(pc.policy, CommonJsCommands());
        std::vector<std::string> calls;
        // The onIntoGame handler is there to stay silent: it would show up in calls if the name
        // with a trailing space below were trimmed and matched.
        for (int id : {kJsLogin, kJsIntoGame, kJsSetAutoLoginStatus})
            bridge.SetHandler(id, [&calls, id](const std::string& args, JsReply reply) {
                calls.push_back(std::to_string(id) + ":" + args);
                if (reply) reply("r" + std::to_string(id));
            });
        webtest::Replies page;
        EXPECT_TRUE(bridge.OnJsCall("onLogin", "{\"a\":1}", page.Reply()));
        EXPECT_TRUE(bridge.OnJsCall("onSetAutoLoginStatus", "x", page.Reply()));
        // Names are compared byte for byte.
        EXPECT_TRUE(bridge.OnJsCall("onlogin", "", page.Reply()));
        // An unknown name returns true under both policies; noHandlerResult does not apply to it.
        EXPECT_TRUE(bridge.OnJsCall("onIntoGame ", "", page.Reply()));
        // Registered without handler.
        EXPECT_EQ(bridge.OnJsCall("onScanCodeLogin", "", page.Reply()), pc.noHandlerResult);
        EXPECT_EQ(bridge.OnJsCall("onMinimize", "", page.Reply()), pc.noHandlerResult);
        EXPECT_EQ(calls, (std::vector<std::string>{"0:{\"a\":1}", "19:x"}));
        // One reply from each of the two handlers that ran; the bridge itself answers nothing for
        // the unknown or unhandled commands.
        EXPECT_EQ(page.Count(), 2u);
    }
    JsCommandMap table = CommonJsCommands();
    EXPECT_EQ(table.size(), 20u);
    EXPECT_EQ(table["onGetAutoLoginStatus"], 18);
    EXPECT_EQ(table["onOpenNewWeb"], 17);
    EXPECT_EQ(table["onQRCodeRequest"], 9);
}

// Compares whole texts, byte for byte. The status and logout replies end in a newline, the
// auto-login and net error replies do not.
TEST(WebAccountBridge, FixedTexts) {
    EXPECT_EQ(MakeStatusReply("into_game"), "{\"status\":\"into_game\"}\n");
    EXPECT_EQ(AutoLoginReply(true), "{\"auto_login\":1,\"status\":0}");
    EXPECT_EQ(AutoLoginReply(false), "{\"auto_login\":0,\"status\":0}");
    EXPECT_EQ(std::string(kNetErrorReply), "{\"status\":1,\"data\":[],\"desc\":\"net error!\"}");
    EXPECT_EQ(std::string(kLogoutReply), "{\"desc\":\"\xe6\x88\x90\xe5\x8a\x9f\",\"status\":0}\n");
}

// Auto-login counts as on until the ini file says otherwise, so the steps go from no file, to a
// file without the key, to written values.
TEST(WebAccountBridge, AutoLoginSetting) {
    std::wstring root = Scratch();
    std::wstring ini = root + L"hardConfig.ini";
    EXPECT_TRUE(IsAutoLoginOn(root));  // no file
    SetAutoLoginFromArgs(root, "{\"autologin\":0}");
    EXPECT_EQ(GetFileAttributesW(ini.c_str()), INVALID_FILE_ATTRIBUTES) << "a missing file is not created";
    // Creates the file through an unrelated key, because SetAutoLoginFromArgs writes only into a
    // file that exists.
    WritePrivateProfileStringW(L"General", L"x", L"1", ini.c_str());
    EXPECT_TRUE(IsAutoLoginOn(root));  // no key
    // Only the number 1 turns the setting on; the text "1" does not. The cases share one file, and
    // the fifth turns the setting on again so that the last proves a missing key writes off
    // instead of keeping the old value.
    struct Case {
        const char* args;
        bool on;
    } cases[] = {{"{\"autologin\":1}", true}, {"{\"autologin\":0}", false}, {"{\"autologin\":\"1\"}", false},
                 {"not json", false},         {"{\"autologin\":1}", true},  {"{}", false}};
    for (const Case& c : cases) {
        SetAutoLoginFromArgs(root, c.args);
        EXPECT_EQ(IsAutoLoginOn(root), c.on) << c.args;
    }
    // Only the exact lower-case "no" switches auto-login off, so "No", "NO" and even "off" leave
    // it on.
    for (const wchar_t* value : {L"No", L"yes", L"NO", L"off"}) {
        WritePrivateProfileStringW(L"LoginInfo", L"autoLogin", value, ini.c_str());
        EXPECT_TRUE(IsAutoLoginOn(root));
    }
    WritePrivateProfileStringW(L"LoginInfo", L"autoLogin", L"no", ini.c_str());
    EXPECT_FALSE(IsAutoLoginOn(root));
}

// Sizes come as texts. 200 wide and 1080 high are still accepted, while 1921 wide and 199 high are
// not and give the default 800 x 600.
TEST(WebAccountBridge, OpenNewWebSizes) {
    struct Case {
        const char* args;
        int width, height;
    } cases[] = {
        {R"({"url":"https://a/b","width":"1024","height":"700"})", 1024, 700},
        {R"({"url":"https://a/b","width":"100","height":"5000"})", 800, 600},
        {R"({"url":"https://a/b","width":"200","height":"1080"})", 200, 1080},
        {R"({"url":"https://a/b","width":"1921","height":"199"})", 800, 600},
        {R"({"url":"https://a/b","width":1024,"height":700})", 800, 600},  // numbers, not texts
    };
    for (const Case& c : cases) {
        WebWindowRequest r = OpenNewWebRequest(c.args);
        EXPECT_EQ(r.width, c.width) << c.args;
        EXPECT_EQ(r.height, c.height) << c.args;
        // A rejected size does not reject the request: the address is kept.
        EXPECT_EQ(r.url, L"https://a/b");
    }
    // The page's address is UTF-8.
    EXPECT_EQ(OpenNewWebRequest("{\"url\":\"https://a/\xe4\xb8\xad\"}").url, L"https://a/\u4e2d");
}

TEST(WebAccountBridge, UpdateStatus) {
    ChannelParams p;
    p.update_request_url = "http://u/client/update";
    p.game_id = "g";
    p.op_id = "3281";
    p.ver_code = 12;
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so this also shows that v is
    // printed unsigned.
    EXPECT_EQ(UpdateStatusUrl(p, 4000000000u), "http://u/client/update?game_id=g&op_id=3281&interior_version=12&v=4000000000");
    // A branch id takes the place of both game_id and op_id in the query.
    p.branch_id = "b7";
    EXPECT_EQ(UpdateStatusUrl(p, 5), "http://u/client/update?branch_id=b7&interior_version=12&v=5");

    // The answer built from this carries version 13, which would mean update_game if it could be
    // parsed.
    const std::string nested = std::string(1001, '[') + std::string(1001, ']');
    // The local version is 12. An update needs result 0, a numeric code of 0, and either a higher
    // version or a non-empty increment_files. A version given as text is read by its leading
    // digits, so "13abc" counts as 13. Everything else, failures included, lets the game start.
    struct Case {
        int result;
        std::string answer;
        const char* verdict;
    } cases[] = {
        {0, R"({"code":0,"data":{"interior_version":13}})", "update_game"},
        // Nested past the JSON library's limit: an answer that does not parse, the game starts.
        {0, R"({"code":0,"data":{"interior_version":13,"x":)" + nested + "}}", "into_game"},
        {0, R"({"code":0,"data":{"interior_version":"12"}})", "into_game"},
        {0, R"({"code":0,"data":{"interior_version":"13abc"}})", "update_game"},
        {0, R"({"code":0,"data":{"interior_version":12,"increment_files":[]}})", "into_game"},
        {0, R"({"code":0,"data":{"interior_version":12,"increment_files":["a"]}})", "update_game"},
        {0, R"({"code":1,"data":{"interior_version":13}})", "into_game"},
        {0, R"({"code":"0","data":{"interior_version":13}})", "into_game"},
        {0, R"({"code":0,"data":[]})", "into_game"},
        {0, "<html>", "into_game"},
        {3, R"({"code":0,"data":{"interior_version":13}})", "into_game"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateStatusVerdict(c.result, c.answer, 12, L"[t]", "u"), c.verdict) << c.answer;
}

// The stamp is in milliseconds and now in seconds. 1700001500 - 1700000001 = 1499 is fresh and
// 1500 is not, so the limit itself is excluded. A future stamp gives a negative age and passes.
TEST(WebAccountBridge, LoginFreshness) {
    WebAccountPolicy mobile = MobileHallPolicy();
    const int64_t now = 1700001500;
    struct Case {
        const char* loginTs;
        bool fresh;
    } cases[] = {
        {"1700000001000", true},    // 1499 s old, in milliseconds
        {"1700000000000", false},   // 1500 s
        {"1700000001", false},      // ten characters: never read
        {"", false},
        {"1800000000000", true},    // from the future
        {"17000x0001000", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLoginFresh(c.loginTs, now, mobile), c.fresh) << c.loginTs;
}

TEST(WebAccountBridge, Resources) {
    std::wstring exe = Scratch();
    // CreateDirectoryW makes one level at a time, so res has to exist before res\img.
    CreateDirectoryW((exe + L"res").c_str(), nullptr);
    CreateDirectoryW((exe + L"res\\img").c_str(), nullptr);
    FILE* f = _wfopen((exe + L"res\\img\\logo.png").c_str(), L"wb");
    ASSERT_TRUE(f);
    // Three bytes encode to exactly four base64 characters, UE5H, without padding. They are no
    // real image, so the reply must carry the file's bytes unchecked.
    fwrite("PNG", 1, 3, f);
    fclose(f);
    ChannelParams p;
    p.game_name = "Game";
    p.merro_sdk_to_download = "d";
    p.merro_sdk_privacy_policy = "pp";
    p.merro_sdk_service_agreement = "sa";
    std::string text = ResourcesReply(p, exe);
    Json::Value v;
    // The lookups below need a parsed object, so a failure here ends the test.
    ASSERT_TRUE(ParseJsonValue(text, &v));
    EXPECT_EQ(v["data"]["game_name"].asString(), "Game");
    EXPECT_EQ(v["url"]["privacy_policy"].asString(), "pp");
    EXPECT_EQ(v["img"]["merro_logo"].asString(), "data:image/png;base64,UE5H");
    // No background file was made, and that must leave the rest of the reply intact. asString
    // gives "" for a null value too, so this does not tell an empty entry from an absent one.
    EXPECT_EQ(v["img"]["background"].asString(), "");
    EXPECT_NE(text.find("\n\t\"data\""), std::string::npos) << "styled with tabs";
    EXPECT_EQ(text.back(), '\n');
}
