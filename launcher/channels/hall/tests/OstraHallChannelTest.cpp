#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CustomConfig.h"
#include "GameHallOstraChannelState.h"
#include "LauncherApp.h"
#include "TextUtil.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

// Records what the channel asks of the shell; the login page answers at once as scripted.
struct OstraPage {
    std::vector<std::string> calls;
    std::vector<std::string> urls;
    int code = 0;
    CORVEXDLL::tagPFUserInfo user;
    bool answer = true;
    ChannelShell shell;
    OstraPage() {
        shell.endProcessByName = [this](const std::wstring& name) {
            calls.push_back("end " + qvapp::WideToUtf8(name));
            return false;
        };
        shell.sleep = [this](unsigned ms) { calls.push_back("sleep " + std::to_string(ms)); };
        shell.report = [this](const std::string& id, const std::string& label, const std::string&) {
            calls.push_back("report " + id + " " + label);
        };
        shell.openLoginPage = [this](const std::string& url, const WebLoginResultFn& onResult,
                                     const WebLoginCookieFn&) {
            calls.push_back("open");
            urls.push_back(url);
            if (answer) onResult(code, "", user);
        };
        ChannelShell::SetForTesting(&shell);
    }
    ~OstraPage() { ChannelShell::SetForTesting(nullptr); }
};

class Ostra : public GameHallOstraChannelState {
  public:
    explicit Ostra(const std::string& page = "https://hall.test/login") {
        m_spConfig = std::make_shared<CustomConfig>();
        m_spConfig->login_page_url = page;
    }
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
};

}  // namespace

TEST(OstraHallChannel, ArgumentsGiveThePageAddress) {
    struct Case {
        const wchar_t* line;
        const char* url;
        const wchar_t* winid;
        const wchar_t* serverid;
    } cases[] = {
        // clang-format off
        {L"hall.exe --winid=123 --token=T1 --source=S1 --serverid=7 --pzext=P1",
         "https://hall.test/login?token=T1&source=S1&serverid=7&pzext=P1&fileparam=client_v2", L"123", L"7"},
        {L"hall.exe --winid=123 --token=T1 --source=S1 --serverid=",
         "https://hall.test/login?token=T1&source=S1&serverid=0&pzext=&fileparam=client_v2", L"123", L"0"},
        {L"hall.exe --source=S1 --token=T1 --winid=123",
         "https://hall.test/login?token=T1&source=S1&serverid=0&pzext=&fileparam=client_v2", L"123", L"0"},
        // Without a window, a token or a source: the file parameter alone.
        {L"hall.exe --token=T1 --source=S1", "https://hall.test/login?fileparam=client_v2", L"", L"0"},
        {L"hall.exe --winid= --token=T1 --source=S1", "https://hall.test/login?fileparam=client_v2", L"", L"0"},
        {L"hall.exe --winid --token=T1 --source=S1", "https://hall.test/login?fileparam=client_v2", L"", L"0"},
        {L"hall.exe --winid=5 --TOKEN=T1 --source=S1", "https://hall.test/login?fileparam=client_v2", L"5", L"0"},
        {L"hall.exe", "https://hall.test/login?fileparam=client_v2", L"", L"0"},
        // Values are form-encoded: an "&" or "=" in a value cannot add a query member.
        {L"hall.exe --winid=9 --token=a&b=c --source=s=1 --pzext=x#y",
         "https://hall.test/login?token=a%26b%3Dc&source=s%3D1&serverid=0&pzext=x%23y&fileparam=client_v2",
         L"9", L"0"},
        {L"hall.exe --winid=9 \"--token=t \u00e9\" --source=s --serverid=1 --serverid=2",
         "https://hall.test/login?token=t+%C3%A9&source=s&serverid=2&pzext=&fileparam=client_v2", L"9", L"2"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qvapp::WideToUtf8(c.line));
        OstraPage page;
        page.code = 0;
        page.user.user_id = "u1";
        Ostra ch;
        int err = -1;
        EXPECT_TRUE(ch.ReadCommandLine(c.line, L"client_v2", &err));
        EXPECT_EQ(err, 0);
        ASSERT_EQ(page.urls.size(), 1u);
        EXPECT_EQ(page.urls[0], c.url);
        EXPECT_EQ(ch.WinId(), c.winid);
        EXPECT_EQ(ch.ServerId(), c.serverid);
        EXPECT_EQ(ch.HallWindow(), reinterpret_cast<HWND>(static_cast<UINT_PTR>(_wtoi(c.winid))));
        EXPECT_TRUE(ch.IsReady());
    }
}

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
        EXPECT_EQ(GameHallOstraChannelState::FileParamFromName(c.name), c.param) << qvapp::WideToUtf8(c.name);

    const std::wstring dir = qvapp::Utf8ToWide(qvtest::MakeScratchDir());
    EXPECT_EQ(GameHallOstraChannelState::FileParamFromIni(dir + L"VozUvevAda.ini"), L"") << "no file";
    std::ofstream(qvapp::WideToUtf8(dir + L"VozUvevAda.ini")) << "[ExeFileName]\r\nEFName=D:\\g\\xy_hall_7.exe\r\n";
    EXPECT_EQ(GameHallOstraChannelState::FileParamFromIni(dir + L"VozUvevAda.ini"), L"hall_7");
    std::ofstream(qvapp::WideToUtf8(dir + L"other.ini")) << "[ExeFileName]\r\nName=xy_hall.exe\r\n";
    EXPECT_EQ(GameHallOstraChannelState::FileParamFromIni(dir + L"other.ini"), L"") << "no EFName";
}

TEST(OstraHallChannel, PageResultsAndTheirErrors) {
    struct Case {
        const wchar_t* line;
        int code;
        const char* userId;
        bool answer;
        bool ok;
        int err;
        bool ready;
        int exitCode;
        std::vector<std::string> tail;  // after the page opened
    } cases[] = {
        // clang-format off
        {L"hall.exe --winid=0 --token=t --source=s", 0, "u1", true, true, 0, true, 999,
         {"report 80301 from web login"}},
        {L"hall.exe --token=t", 1, "", true, false, 104, false, 159,
         {"report 80301 from web login", "report 80302 from web close"}},
        {L"hall.exe", 1, "", true, false, 104, false, 159,
         {"report 80301 from web login", "report 80302 from web close"}},
        // No user, another code or no answer at all: the start goes on and the window waits.
        {L"hall.exe --token=t", 0, "", true, true, 0, false, 999, {"report 80301 from web login"}},
        {L"hall.exe --token=t", 2, "u1", true, true, 0, false, 999, {"report 80301 from web login"}},
        {L"hall.exe --token=t", 0, "u1", false, true, 0, false, 999, {}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qvapp::WideToUtf8(c.line) + " code " + std::to_string(c.code));
        OstraPage page;
        page.code = c.code;
        page.user.user_id = c.userId;
        page.answer = c.answer;
        LauncherExitCode = 999;
        Ostra ch;
        int err = -1;
        EXPECT_EQ(ch.ReadCommandLine(c.line, L"", &err), c.ok);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ch.IsReady(), c.ready);
        EXPECT_EQ(ch.IsFailed(), c.exitCode == 159);
        EXPECT_EQ(LauncherExitCode, c.exitCode);
        // The page processes are ended, then 500 ms pass; the hall reports no "open login window".
        std::vector<std::string> expected = {"end corvexWebEngine.exe", "end corvexWebEngine.exe",
                                             "end corvexWebEngine.exe", "sleep 500", "open"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(page.calls, expected);
    }
    LauncherExitCode = 999;
}

TEST(OstraHallChannel, LaunchTextCarriesTheHallUserBlock) {
    OstraPage page;
    page.user = CORVEXDLL::tagPFUserInfo{"u-9", "pf1", "gk", "s3", "1700000000", "v2", "1",
                                         "x8", "x9", "pk", "uk", "a", "t", "k"};
    auto params = std::make_shared<ChannelParams>();
    params->op_id = "566";
    params->op_game_name = "Hall Game";
    Ostra ch;
    ch.SetParams(params);
    int err = 0;
    ASSERT_TRUE(ch.ReadCommandLine(L"hall.exe --winid=0 --token=tok --source=src", L"", &err));
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(ch.BuildGameParams(), v));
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
    EXPECT_EQ(v.size(), 31u + 9u) << "the common keys and the hall block, nothing more";
}
