// The Microsoft Store edition: the offer of the Marvane client at start-up, the login page in the
// browser library's double with its result kinds, the payment errors with the privilege gate, and
// the offer window against a registry root of the test's own and the client's double.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BrowserDllHost.h"
#include "ChannelParams.h"
#include "CheckMarvaneShowWnd.h"
#include "CustomConfig.h"
#include "LogCapture.h"
#include "MicrosoftStoreChannelState.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "RuzeBrowserDouble.h"
#include "foundation/exe_location.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "modal_driver.h"
#include "test_env.h"

using namespace GAMELAUNCHER;
using uitest::Pump;

namespace {

class Store : public MicrosoftStoreChannelState {
  public:
    explicit Store(ChannelSeams seams) : MicrosoftStoreChannelState(seams) {
        m_spConfig = std::make_shared<CustomConfig>();
        m_spParams = std::make_shared<ChannelParams>();
        m_spParams->op_id = "2830";
        m_spParams->game_id = "123";
        m_spParams->sembra_url = "https://connector.test/login";
        m_spParams->exe_extra_parame = "-store";
    }
    void SetConnector(const std::string& address) { m_spParams->sembra_url = address; }
    int offerAnswer = -1;  // what the player answers the start-up offer (-1: no client)
    bool clientStarts = true;
    int privileges = 5;
    bool tokenOpens = true;
    std::vector<std::string> started;  // "<path> <arguments>"
    std::vector<std::wstring> payOffers;

  protected:
    int OfferClientForLogin(std::wstring& clientPath) override {
        if (offerAnswer >= 0) clientPath = L"C:\\Marvane\\Marvane.exe";
        return offerAnswer;
    }
    bool StartClient(const std::wstring& path, const std::wstring& arguments) override {
        started.push_back(WideToUtf8(path + L" " + arguments));
        return clientStarts;
    }
    void OfferClientForPay(const std::wstring& arguments) override { payOffers.push_back(arguments); }
    bool CountPrivileges(int* count) const override {
        *count = tokenOpens ? privileges : 0;
        return tokenOpens;
    }
};

// The browser library's double in place of the library, for one case.
struct BrowserFixture {
    doubles::RuzeBrowserDouble page;
    BrowserDllHost browser{&page};
    RecordingChannelHost host;
    RecordingChannelShell shell;
    // What the case's channel is made with.
    ChannelSeams Seams() {
        return ChannelSeams().WithHost(host).WithShell(shell.Shell()).WithBrowser(browser);
    }
    std::vector<std::string> Opened() const {
        std::vector<std::string> out;
        for (const std::string& r : page.Records())
            if (r.rfind("OpenPageWithCallbacks ", 0) == 0) out.push_back(r.substr(22));
        return out;
    }
};

std::string Member(const std::string& launch, const char* key) {
    Json::Value v;
    ParseJsonValue(launch, &v);
    return v[key].asString();
}

}  // namespace

// Any argument ends the start with 104 without the offer or the page. The program alone offers the
// client: taken and started, the start ends without the game (exit code 159, so no failure notice);
// declined, not installed, or not startable, the login page opens at its address.
TEST(MicrosoftStoreChannel, ArgumentsTheOfferAndTheLoginPage) {
    struct Case {
        const wchar_t* line;
        int offer;
        bool starts;
        const char* locale;
        int err;
        const char* page;  // the address opened, or null
    } cases[] = {
        // clang-format off
        {L"game.exe x", 0, true, "en", 104, nullptr},
        {L"game.exe", -1, true, "en", 0, "https://connector.test/login?game_id=123&op_id=2830&lang=en"},
        {L"game.exe", 0, true, "en", 0, "https://connector.test/login?game_id=123&op_id=2830&lang=en"},
        {L"game.exe", 0, true, "", 0, "https://connector.test/login?game_id=123&op_id=2830&lang="},
        {L"game.exe", 1, false, "en", 0, "https://connector.test/login?game_id=123&op_id=2830&lang=en"},
        {L"game.exe", 1, true, "en", 102, nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.line) + " offer " + std::to_string(c.offer) + (c.starts ? " starts" : " fails"));
        BrowserFixture f;
        f.host.webLocale = c.locale;
        Store ch(f.Seams());
        ch.offerAnswer = c.offer;
        ch.clientStarts = c.starts;
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.err == 0);
        EXPECT_EQ(err, c.err);
        if (c.page) {
            EXPECT_EQ(f.Opened(), std::vector<std::string>{c.page});
        } else {
            EXPECT_TRUE(f.Opened().empty());
        }
        EXPECT_EQ(f.host.Called("SetExitCode 159"), c.err == 102);
        if (c.offer == 1) {
            EXPECT_EQ(ch.started, std::vector<std::string>{"C:\\Marvane\\Marvane.exe /gameid=123"});
        } else {
            EXPECT_TRUE(ch.started.empty());
        }
    }
}

// The connector's address is a setting; anything but an http(s) address fails the start without
// reaching the web view.
TEST(MicrosoftStoreChannel, ALoginAddressThatIsNoWebAddressOpensNoPage) {
    const char* refused[] = {"file:///c:/connector/login.html", "c:\\connector\\login.exe",
                             "\\\\host\\share\\login.html", "javascript:alert(1)", "ftp://connector.test/login",
                             ""};
    for (const char* sembra : refused) {
        SCOPED_TRACE(sembra);
        BrowserFixture f;
        Store ch(f.Seams());
        ch.SetConnector(sembra);
        int err = -1;
        EXPECT_FALSE(ch.HandleArgsFrom(L"game.exe", &err));
        EXPECT_TRUE(f.Opened().empty());
    }
}

// The download page goes to the shell only as an http(s) address.
TEST(MarvaneClientSearch, DownloadPageOpensOnlyAsAWebAddress) {
    struct Case {
        const wchar_t* page;
        bool opened;
    } cases[] = {
        {L"https://client.test/download/kyr.html", true},
        {L"HTTP://client.test/download/kyr.html", true},
        {L"file:///c:/windows/system32/calc.exe", false},
        {L"c:\\windows\\system32\\calc.exe", false},
        {L"\\\\host\\share\\kyr.html", false},
        {L"/download/kyr.html", false},
    };
    for (const Case& c : cases) {
        RecordingChannelShell shell;
        EXPECT_EQ(CheckMarvaneShowWnd::OpenDownloadPage(shell.Shell(), c.page), c.opened) << WideToUtf8(c.page);
        EXPECT_EQ(shell.Calls().size(), c.opened ? 1u : 0u) << WideToUtf8(c.page);
    }
    // As one argument of the browser.
    RecordingChannelShell shell;
    EXPECT_TRUE(CheckMarvaneShowWnd::OpenDownloadPage(shell.Shell(), L"https://client.test/d l/\"x\t"));
    EXPECT_EQ(shell.Calls(), std::vector<std::string>{"openUrl https://client.test/d%20l/%22x%09"});
}

// The page through the library's loop: the record (kind 0), the cookie, then the launcher window
// (kind 2), whose action starts the game with the record's user id and the cookie.
TEST(MicrosoftStoreChannel, PageKindsThroughTheLibrary) {
    BrowserFixture f;
    f.page.AddScenario("result=0|u-77;text=ck-1;result=2;quit");
    Store ch(f.Seams());
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"game.exe", &err));
    f.browser.RunMessageLoop();
    EXPECT_TRUE(f.host.Called("CreateLauncherWindow"));
    ch.OnAction();
    EXPECT_TRUE(f.host.Called("ReportHardwareInfo"));
    EXPECT_TRUE(f.host.Called("ReportStartAndLaunch"));
    const std::string launch = ch.BuildGameParams();
    EXPECT_EQ(Member(launch, "user_id"), "u-77");
    EXPECT_EQ(Member(launch, "cookie"), "ck-1");
    EXPECT_EQ(Member(launch, "exe_extra_parame"), "-store");
    ch.OnNotifyExit();
    EXPECT_EQ(f.page.Records().back(), "CloseAllWindows");
}

// Kind 2 before any kind 0 creates the window, whose action only logs; kind 1 ends the run of the
// closed page (exit code 159, report 80302, a log line); another kind does nothing; without a cookie it is empty.
TEST(MicrosoftStoreChannel, KindTwoWithoutARecordAndAClosedPage) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    LogCapture log;
    Store ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    CORVEXDLL::tag_userMsg record;
    EXPECT_FALSE(ch.OnWebLoginResult(2, "", record));
    EXPECT_TRUE(host.Called("CreateLauncherWindow"));
    ch.OnAction();
    EXPECT_TRUE(log.Holds(L"[Rizadezoza hall] on action failed then try later. "));
    EXPECT_FALSE(host.Called("ReportStartAndLaunch"));
    EXPECT_FALSE(host.Called("Post 0x508 0 0"));
    EXPECT_FALSE(ch.OnWebLoginResult(7, "", record));
    EXPECT_FALSE(host.Called("SetExitCode 159"));
    EXPECT_FALSE(host.Called("ExitApp 1 1"));
    EXPECT_FALSE(ch.OnWebLoginResult(1, "", record));
    EXPECT_TRUE(host.Called("SetExitCode 159"));
    EXPECT_TRUE(shell.Called("report 80302|from web close|"));
    // The closed page ends the run at once, with its line, instead of waiting for the library's loop.
    EXPECT_TRUE(log.Holds(L"[Rizadezoza hall] the login page closed without a login: exit code 159."));
    EXPECT_TRUE(host.Called("ExitApp 1 1"));
    EXPECT_EQ(Member(ch.BuildGameParams(), "cookie"), "");
}

// A "payerror" offers the client: code "1" at once, code "2" only above five privileges; anything
// else is ignored. The game's page requests open nothing.
TEST(MicrosoftStoreChannel, PaymentErrorsOfferTheClient) {
    struct Case {
        const char* params;
        int privileges;
        bool tokenOpens;
        bool offered;
    } cases[] = {
        // clang-format off
        {"{\"cmd\":\"payerror\",\"microsoftpaycode\":\"1\"}", 0, true, true},
        {"{\"cmd\":\"payerror\",\"microsoftpaycode\":\"2\"}", 5, true, false},
        {"{\"cmd\":\"payerror\",\"microsoftpaycode\":\"2\"}", 6, true, true},
        {"{\"cmd\":\"payerror\",\"microsoftpaycode\":\"2\"}", 40, false, false},
        {"{\"cmd\":\"payerror\",\"microsoftpaycode\":2}", 40, true, false},
        {"{\"cmd\":\"payerror\"}", 40, true, false},
        {"{\"cmd\":\"pay\",\"microsoftpaycode\":\"1\"}", 40, true, false},
        {"payerror", 40, true, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        RecordingChannelHost host;
        RecordingChannelShell shell;
        Store ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
        ch.privileges = c.privileges;
        ch.tokenOpens = c.tokenOpens;
        ch.OpenPayPage(c.params);
        EXPECT_EQ(ch.payOffers, c.offered ? std::vector<std::wstring>{L"/gameid=123"} : std::vector<std::wstring>{});
        ch.OpenUrl("{\"url\":\"https://x.test/\"}", 1);
        ch.OpenUrl("{\"url\":\"https://x.test/\"}", 0);
        EXPECT_TRUE(shell.Calls().empty());
    }
}

namespace {

// Registry roots of the test's own, standing in for HKLM and HKCU, with the client's entries.
class MarvaneRegistry {
  public:
    MarvaneRegistry() {
        static int made = 0;
        m_base = L"Software\\qvtest\\marvane-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
        RegCreateKeyExW(HKEY_CURRENT_USER, (m_base + L"\\lm").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_lm,
                        nullptr);
        RegCreateKeyExW(HKEY_CURRENT_USER, (m_base + L"\\cu").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_cu,
                        nullptr);
    }
    ~MarvaneRegistry() {
        RegCloseKey(m_lm);
        RegCloseKey(m_cu);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_base.c_str());
    }
    MarvaneRegistryRoots Roots() const {
        MarvaneRegistryRoots roots;
        roots.machine = m_lm;
        roots.user = m_cu;
        return roots;
    }
    // Entries of one root: the uninstall entry (with or without the install location) and the
    // App Paths default value (none when empty).
    void Set(bool machine, bool uninstall, bool location, const std::wstring& appPath) {
        HKEY root = machine ? m_lm : m_cu;
        const std::wstring node = machine ? L"SOFTWARE\\Wow6432Node\\" : L"SOFTWARE\\";
        if (uninstall) {
            HKEY key = nullptr;
            RegCreateKeyExW(root, (node + L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\marvane").c_str(), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            if (location) Write(key, L"InstallLocation", L"C:\\Marvane");
            RegCloseKey(key);
        }
        if (!appPath.empty()) {
            HKEY key = nullptr;
            RegCreateKeyExW(root, (node + L"Microsoft\\Windows\\CurrentVersion\\App Paths\\MARVANE.EXE").c_str(), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            Write(key, nullptr, appPath);
            RegCloseKey(key);
        }
    }

  private:
    static void Write(HKEY key, const wchar_t* name, const std::wstring& text) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    std::wstring m_base;
    HKEY m_lm = nullptr;
    HKEY m_cu = nullptr;
};

std::wstring ClientDouble() { return GetExeDirectory() + L"doubles\\Marvane.exe"; }

class MarvaneOffer : public uitest::LauncherWindowsTest {};

// Presses a button of the offer window at its place in the skin.
void PressAt(HWND window, int x, int y) {
    const LPARAM where = MAKELPARAM(x, y);
    PostMessageW(window, WM_MOUSEMOVE, 0, where);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(window, WM_LBUTTONUP, 0, where);
}
// The offer window of this test's thread (other tests may show theirs on the same display).
BOOL CALLBACK FindOffer(HWND hwnd, LPARAM found) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (std::wstring(cls) != L"CheckMarvaneShowClass") return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}
HWND OwnOffer() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindOffer, reinterpret_cast<LPARAM>(&found));
    return found;
}
const POINT kApply{200, 216};
const POINT kCancel{352, 216};

}  // namespace

// The client is looked for under the machine root first, then the user's; an uninstall entry
// without its install location skips that root's App Paths; a path to no file is no client.
TEST(MarvaneClientSearch, RegistryOrder) {
    const std::wstring client = ClientDouble();
    const std::wstring other = GetExeDirectory() + L"doubles\\demo_game.exe";
    const std::wstring gone = GetExeDirectory() + L"doubles\\no_such_client.exe";
    struct Root {
        bool uninstall, location;
        const std::wstring* appPath;
    };
    const std::wstring none;
    struct Case {
        const char* name;
        Root machine, user;
        const std::wstring* found;
    } cases[] = {
        {"user root only", {false, false, &none}, {true, true, &client}, &client},
        {"machine root first", {true, true, &other}, {true, true, &client}, &other},
        {"machine location unreadable", {true, false, &other}, {true, true, &client}, &client},
        {"no uninstall entry", {false, false, &other}, {false, false, &client}, &none},
        {"app path to no file", {false, false, &none}, {true, true, &gone}, &none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarvaneRegistry registry;
        registry.Set(true, c.machine.uninstall, c.machine.location, *c.machine.appPath);
        registry.Set(false, c.user.uninstall, c.user.location, *c.user.appPath);
        EXPECT_EQ(FindMarvaneClient(registry.Roots()), *c.found);
    }
}

// The login question is modal: apply answers 1, cancel 0, and the window starts nothing itself;
// without a client there is no window and the answer is -1.
TEST_F(MarvaneOffer, LoginQuestion) {
    MarvaneRegistry registry;
    std::wstring path = L"unchanged";
    EXPECT_EQ((new CheckMarvaneShowWnd(ChannelShell::Real(), registry.Roots()))->ShowForLogin(path), -1);
    EXPECT_EQ(path, L"unchanged");
    registry.Set(false, true, true, ClientDouble());
    const std::string record = qvtest::MakeScratchDir() + "\\client.txt";
    SetEnvironmentVariableW(L"QV_MARVANE_CLIENT_RECORD", Utf8ToWide(record).c_str());
    for (const POINT& press : {kApply, kCancel}) {
        HWND seen = nullptr;
        uitest::DriveModal([&] {
            HWND w = OwnOffer();
            if (!w || !IsWindowVisible(w)) return false;
            seen = w;
            PressAt(w, press.x, press.y);
            return true;
        });
        const int answer = (new CheckMarvaneShowWnd(ChannelShell::Real(), registry.Roots()))->ShowForLogin(path);
        uitest::StopDrivingModal();
        EXPECT_EQ(answer, press.x == kApply.x ? 1 : 0);
        EXPECT_EQ(path, ClientDouble());
        ASSERT_NE(seen, nullptr);
        EXPECT_FALSE(IsWindow(seen));
    }
    Pump(300);
    EXPECT_FALSE(std::ifstream(record).good()) << "the question itself starts no client";
    SetEnvironmentVariableW(L"QV_MARVANE_CLIENT_RECORD", nullptr);
}

// The payment notice: topmost, with its own texts and close button; apply starts the client with
// the arguments and closes; without a client apply opens the download page instead.
TEST_F(MarvaneOffer, PaymentNotice) {
    RecordingChannelShell shell;
    MarvaneRegistry registry;
    registry.Set(false, true, true, ClientDouble());
    const std::string record = qvtest::MakeScratchDir() + "\\client.txt";
    SetEnvironmentVariableW(L"QV_MARVANE_CLIENT_RECORD", Utf8ToWide(record).c_str());

    auto* offer = new CheckMarvaneShowWnd(shell.Shell(), registry.Roots());
    offer->ShowForPay(L"/gameid=123");
    HWND hwnd = OwnOffer();
    ASSERT_NE(hwnd, nullptr);
    Pump(100);
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(offer->FindControl(L"content_1")->GetText(),
              L"Recharge can't be completed on your current system. Please continue your payment in Marvane Desktop.");
    EXPECT_EQ(offer->FindControl(L"btn_apply")->GetText(), L"Use Marvane Desktop");
    EXPECT_FALSE(offer->FindControl(L"content_2")->IsVisible());
    EXPECT_TRUE(offer->FindControl(L"closebtn")->IsVisible());
    SendMessageW(hwnd, LanguageChangedMsg(), 0, 0);
    uitest::Click(hwnd, offer->FindControl(L"btn_apply"));
    Pump(100);
    EXPECT_FALSE(IsWindow(hwnd));
    std::string line;
    for (int i = 0; i < 50 && line.empty(); ++i, Pump(100)) std::getline(std::ifstream(record), line);
    EXPECT_EQ(line, "start /gameid=123");
    EXPECT_TRUE(shell.Calls().empty());

    // The client is gone: the download page.
    MarvaneRegistry empty;
    offer = new CheckMarvaneShowWnd(shell.Shell(), empty.Roots());
    offer->ShowForPay(L"/gameid=123");
    hwnd = OwnOffer();
    ASSERT_NE(hwnd, nullptr);
    Pump(100);
    uitest::Click(hwnd, offer->FindControl(L"btn_apply"));
    Pump(100);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(shell.Called("openUrl " + WideToUtf8(CheckMarvaneShowWnd::DownloadPageAddress())));
    SetEnvironmentVariableW(L"QV_MARVANE_CLIENT_RECORD", nullptr);
}
