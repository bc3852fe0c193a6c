// The mobile game hall's QR-code login and its payments (the web pay page, the QR payment flow and
// window) against the loopback account service, on the manual clock, with the browser library
// double, the recording host and the real QR payment window on the UI kit.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "MobileChannelFixture.h"
#include "QRPayInfoWnd.h"
#include "QrImageDownload.h"
#include "foundation/json_parse.h"
#include "foundation/md5.h"
#include "foundation/string_util.h"
#include "foundation/tests/message_pump.h"

using namespace GAMELAUNCHER;

namespace {

const char kIndexAnswer[] = R"({"status":0,"data":{"qrcode_id":"Q9","qrcode":{"png":"https://q/9.png"}}})";

Json::Value Parse(const std::string& text) {
    Json::Value v;
    ParseJsonValue(text, &v);
    return v;
}

// The channel with the skin folder of the programs loaded, for the QR payment window.
struct PayFixture : ChannelFixture {
    LogCapture log;
    std::wstring savedTmp;
    void SetUp() override {
        ChannelFixture::SetUp();
        // The payment images go to the temporary folder under names of the test clock's seconds,
        // alike in every case, and a closed window deletes its image: cases running side by side
        // in one Wine session deleted each other's image. Each case has a folder of its own.
        wchar_t saved[MAX_PATH + 1] = {};
        if (::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1) <= MAX_PATH) savedTmp = saved;
        const std::wstring temp = dir + L"temp\\";
        ::CreateDirectoryW(temp.c_str(), nullptr);
        ::SetEnvironmentVariableW(L"TMP", temp.c_str());
        DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
        auto& resources = DuiLib::CResourceManager::GetInstance();
        resources.SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath() + L"res\\");
        ASSERT_TRUE(resources.LoadResource(L"res.xml"));
        params->game_name = "Demo";
        params->game_id = "g1";
        // A tiny PNG as the QR image.
        lb.Route({{"path", "img/qr.png"}, {"body_b64", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC"},
                  {"headers", {{"Content-Type", "image/png"}}}});
        // Not paid yet; slow enough that the 120 s of the clock outlast a test's steps.
        lb.Route({{"path", "acct/qr/check"}, {"body", R"({"status":1})"}, {"delay_ms", 1000}});
    }
    std::string Order(const std::string& id = "P1", const std::string& png = "") {
        Json::Value order;
        order["status"] = 0;
        order["data"]["qrcode_id"] = id;
        order["data"]["qrcode"]["png"] = png.empty() ? lb.Url("img/qr.png") : png;
        return Json::FastWriter().write(order);
    }
    std::string PayQr(const std::string& order, const std::string& product = "Gems", const std::string& price = "6") {
        Json::Value cmd;
        cmd["cmd"] = "payqr";
        cmd["param"] = order;
        cmd["product_name"] = product;
        cmd["price"] = price;
        return Json::FastWriter().write(cmd);
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"TMP", savedTmp.empty() ? nullptr : savedTmp.c_str());
        ChannelFixture::TearDown();
    }
    QRPayInfoWnd* Window() { return channel->PayWindow(); }
    bool WindowShowsCode() {
        return qvtest::PumpMessagesUntil([&] { return Window() && Window()->PayState() == 2; }, 15000);
    }
    std::vector<std::string> GameRecords() {
        std::vector<std::string> out;
        for (const std::string& c : host.Calls())
            if (c.rfind("SendToGame ", 0) == 0) out.push_back(c.substr(11));
        return out;
    }
};

}  // namespace

// The page asks for a code: it gets the /qr/index answer as it is, then, once the phone confirmed,
// the check's answer with "qr_check_ret":1, which also became the session and the caches.
TEST_F(ChannelFixture, QrLoginConfirmedGivesThePageTheCodeThenTheLogin) {
    lb.Route({{"path", "acct/qr/index"}, {"body", kIndexAnswer}});
    lb.Route({{"path", "acct/qr/check"}, {"body", webtest::LoginAnswer("u7")}});
    webtest::Replies page;
    EXPECT_TRUE(channel->OnJsCall("onQRCodeRequest", "{}", page.Reply()));
    EXPECT_EQ(page.Wait(1), kIndexAnswer);
    std::string login = page.Wait(2);
    ASSERT_FALSE(login.empty());
    EXPECT_EQ(login.back(), '\n');
    Json::Value v = Parse(login);
    EXPECT_EQ(v["qr_check_ret"].asInt(), 1);
    EXPECT_EQ(v["data"]["uuid"].asString(), "u7");
    EXPECT_EQ(channel->Service()->Session().m_strUuid, "u7");
    EXPECT_EQ(channel->Service()->Caches().ReadAccountList(), "u7");
    EXPECT_TRUE(lb.RequestsOf("fcm/fcm/v2/get/info").empty()) << "no anti-addiction check on a scanned login";

    nlohmann::json index = lb.RequestsOf("acct/qr/index").at(0);
    EXPECT_EQ(webtest::FieldNames(index), "app_id,sign,ts");
    EXPECT_TRUE(webtest::SignedWith(index, "APPKEY"));
    nlohmann::json check = lb.RequestsOf("acct/qr/check").at(0);
    EXPECT_EQ(webtest::Field(check, "id"), "Q9");
    EXPECT_EQ(webtest::Field(check, "scan_type"), "login");
    EXPECT_TRUE(webtest::SignedWith(check, "APPKEY"));
}

// The launcher closed while the code's poll waits for the service's answer (held back past the
// exit step's limit): the step ends the poll, and neither the page nor the session hears of the
// late answer.
TEST_F(ChannelFixture, ExitStepWhileTheQrPollAsksEndsItAndDropsThePageReplies) {
    lb.Route({{"path", "acct/qr/index"}, {"body", kIndexAnswer}});
    ExpectExitStepEndsWithRequestStillWaiting("onQRCodeRequest", "{}", "acct/qr/check", webtest::LoginAnswer("u7"));
    EXPECT_EQ(channel->QrPolls().Running(), 0u);
    EXPECT_EQ(channel->Service()->Session().m_strUuid, "") << "an ended poll's late answer became a login";
}

// A code that is never confirmed: after 180 s of the clock the page gets the time-out object with
// qr_check_ret, which is a failed login; an index answer whose status is not 0 starts no poll.
TEST_F(ChannelFixture, QrLoginTimeOutAndRefusedCode) {
    lb.Route({{"path", "acct/qr/index"}, {"body", kIndexAnswer}});
    lb.Route({{"path", "acct/qr/check"}, {"body", R"({"status":1})"}});
    webtest::Replies page;
    channel->OnJsCall("onQRCodeRequest", "{}", page.Reply());
    EXPECT_EQ(page.Wait(2, 60000), "{\"data\":[],\"desc\":\"time out!\",\"qr_check_ret\":1,\"status\":1}\n");
    EXPECT_EQ(lb.RequestsOf("acct/qr/check").size(), 59u);
    EXPECT_EQ(channel->Service()->Session().m_strUuid, "");

    LogCapture log;
    lb.Route({{"path", "acct/qr/index"}, {"body", R"({"status":3,"data":{"qrcode_id":"Q1"}})"}});
    webtest::Replies refused;
    channel->OnJsCall("onQRCodeRequest", "{}", refused.Reply());
    EXPECT_EQ(refused.Wait(1), R"({"status":3,"data":{"qrcode_id":"Q1"}})");
    EXPECT_EQ(channel->QrPolls().Running(), 0u);
    EXPECT_TRUE(log.Holds(L"[mobilegame hall] qr login error: {\"status\":3")) << log.Dump();
}

// Two codes in a row: two polls, two results.
TEST_F(ChannelFixture, QrLoginTwoCodesTwoResults) {
    nlohmann::json seq = nlohmann::json::array();
    seq.push_back({{"body", R"({"status":0,"data":{"qrcode_id":"A"}})"}});
    seq.push_back({{"body", R"({"status":0,"data":{"qrcode_id":"B"}})"}});
    lb.Route({{"path", "acct/qr/index"}, {"sequence", seq}});
    lb.Route({{"path", "acct/qr/check"}, {"body", webtest::LoginAnswer("u8")}});
    webtest::Replies page;
    channel->OnJsCall("onQRCodeRequest", "{}", page.Reply());
    channel->OnJsCall("onQRCodeRequest", "{}", page.Reply());
    ASSERT_FALSE(page.Wait(4).empty());
    std::vector<std::string> ids;
    for (const auto& r : lb.RequestsOf("acct/qr/check")) ids.push_back(webtest::Field(r, "id"));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "B"}));
}

// The channel destroyed while its polls run, fifty times: the polls end with it and touch nothing.
TEST_F(ChannelFixture, DestroyedDuringQrPolls) {
    lb.Route({{"path", "acct/qr/index"}, {"body", kIndexAnswer}});
    lb.Route({{"path", "acct/qr/check"}, {"body", R"({"status":1})"}});
    for (int round = 0; round < 50; ++round) {
        webtest::Replies page;
        channel.reset(new TestChannel(Seams(), processState));
        channel->AttachParams(params, dir + L"cache\\");
        channel->OnJsCall("onQRCodeRequest", "{}", page.Reply());
        ASSERT_FALSE(page.Wait(1).empty());
        channel.reset();
        EXPECT_EQ(page.Count(), 1u);
    }
}

// The web pay page: the charge URL, the game's query and the signed session; "PAY" or a text that
// is no JSON object opens nothing.
TEST_F(PayFixture, WebPayPage) {
    lb.Route({{"path", "acct/V4s/config"}, {"body", R"({"data":[{"key":"gameChargeUrl","value":"https://pay.example/c"}]})"}});
    Login("1700000000000");
    channel->Service()->RequestClientConfig();
    channel->Service()->Queue().WaitIdle();
    AccountSession s = channel->Service()->Session();
    std::string ticket = GetStringMd5("app_id=346&sequence=" + s.m_strSequence + "&sessionId=S-u1SK-u1");
    channel->OpenPayPage(R"({"cmd":"pay","param":"?order=7&amount=6"})");
    EXPECT_TRUE(Recorded("OpenUrlWindow https://pay.example/c?order=7&amount=6&sessionId=S-u1&sequence=" +
                         s.m_strSequence + "&ticket=" + ticket + "&channel_id=3281 1000x600"))
        << testing::PrintToString(browser.Records());
    EXPECT_EQ(PayTicket(*params, s), ticket);
    AccountSession later = s;
    later.m_strSequence = std::to_string(std::stoi(s.m_strSequence) + 1);
    EXPECT_NE(PayTicket(*params, later), ticket) << "the ticket follows the session";

    size_t records = browser.Records().size();
    for (const char* ignored : {R"({"cmd":"PAY","param":"?a=1"})", R"({"cmd":"pay ","param":"?a=1"})", "not json",
                                R"({"cmd":"pay"})", R"({"cmd":"pay","param":""})", R"({"cmd":"payqr","param":5})"})
        channel->OpenPayPage(ignored);
    EXPECT_EQ(browser.Records().size(), records);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_TRUE(log.Holds(L"[mobilegame hall] parse pay data error!"));
    EXPECT_TRUE(log.Holds(L"[mobilegame hall] json_param may be null!"));
}

// A usable order: the window shows the product, fetches the code image to the temporary folder and
// shows it; a second order while it is visible is dropped; the check's status 0 reports "paid" to
// the game at once, and closing afterwards reports nothing more and removes the image's file.
TEST_F(PayFixture, QrPaymentPaidByThePoll) {
    channel->OpenPayPage(PayQr(Order()));
    QRPayInfoWnd* wnd = Window();
    ASSERT_NE(wnd, nullptr);
    ASSERT_TRUE(WindowShowsCode());
    EXPECT_TRUE(::IsWindowVisible(wnd->GetHWND()));
    std::wstring path = wnd->ImagePath();
    std::wstring name = path.substr(path.rfind(L'\\') + 1);
    // <op_id>_<game_id>_qrpayinfo_<clock seconds>.png (the payment poll moves the manual clock on).
    ASSERT_EQ(name.substr(0, 18), L"3281_g1_qrpayinfo_");
    long long seconds = std::stoll(WideToUtf8(name.substr(18)));
    EXPECT_GE(seconds, kNow);
    EXPECT_LT(seconds, kNow + 300);
    EXPECT_EQ(name, L"3281_g1_qrpayinfo_" + std::to_wstring(seconds) + L".png");
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    auto* label = wnd->GetPaintManager().FindControl(L"game_name_lable");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), L"\u6253\u5f00 <c #E44B52>Demo</c> \u624b\u673a\u7aef\u626b\u4e00\u626b\u652f\u4ed8");
    EXPECT_EQ(wnd->GetPaintManager().FindControl(L"product_price_lable")->GetText(), L"\u00a56");

    channel->OpenPayPage(PayQr(Order("P2")));
    EXPECT_EQ(Window(), wnd);
    EXPECT_TRUE(log.Holds(L"[mobilegame hall] The current payment window already exists!"));

    lb.Route({{"path", "acct/qr/check"}, {"body", R"({"status":0})"}});
    ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return wnd->PayState() == 3; }, 15000));
    EXPECT_EQ(GameRecords(), std::vector<std::string>{"{\t\"msg\" : \"success.\",\t\"qr_paystate\" : 0}"});
    nlohmann::json check = lb.RequestsOf("acct/qr/check").back();
    EXPECT_EQ(webtest::Field(check, "scan_type"), "pay");
    EXPECT_EQ(webtest::Field(check, "id"), "P1");
    ::SendMessageW(wnd->GetHWND(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(wnd->IsShown());
    EXPECT_EQ(GameRecords().size(), 1u);
    EXPECT_TRUE(channel->QrPolls().Stopped());
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "the image shown goes with its window";

    // A closed window is replaced.
    channel->OpenPayPage(PayQr(Order("P3")));
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->IsShown());
    EXPECT_FALSE(channel->QrPolls().Stopped());
}

// The records of a closing window by its state, and the game's "payorder_qrstatus".
TEST_F(PayFixture, CloseRecordsAndTheGamesOrderState) {
    // Unusable order: the hidden window closes at once (102), logged.
    channel->OpenPayPage(PayQr(R"({"status":1,"data":{}})"));
    ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return !Window()->IsShown(); }, 5000));
    EXPECT_TRUE(log.Holds(L"[mobilegame hall] pay qr data maybe empty: {\"status\":1"));
    EXPECT_EQ(GameRecords(), std::vector<std::string>{"{\t\"msg\" : \"QR pay unknow error!\",\t\"qr_paystate\" : 102}"});

    struct Case {
        const char* params;
        int state;            // the window's state afterwards
        bool open;            // the window still there
        const char* record;   // the record to the game, or ""
    } cases[] = {
        {R"({"params":{"status":1}})", 3, true, "{\t\"msg\" : \"success.\",\t\"qr_paystate\" : 0}"},
        {R"({"params":{"status":2}})", 4, true, "{\t\"msg\" : \"QR code invalid!\",\t\"qr_paystate\" : 101}"},
        {R"({"params":{"status":0}})", 2, false, "{\t\"msg\" : \"user cancels payment!\",\t\"qr_paystate\" : 100}"},
        {R"({"params":{"status":"1"}})", 2, false, "{\t\"msg\" : \"user cancels payment!\",\t\"qr_paystate\" : 100}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        channel->SetStopQrCheck(false);
        channel->OpenPayPage(PayQr(Order()));
        ASSERT_TRUE(WindowShowsCode());
        QRPayInfoWnd* wnd = Window();
        host.ClearCalls();
        channel->HandleAcMsg("payorder_qrstatus", c.params);
        qvtest::PumpMessagesUntil([&] { return wnd->PayState() != 2 || !wnd->IsShown(); }, 5000);
        EXPECT_EQ(wnd->PayState(), c.state);
        EXPECT_EQ(wnd->IsShown(), c.open);
        EXPECT_EQ(GameRecords(), std::vector<std::string>{c.record});
        EXPECT_TRUE(channel->QrPolls().Stopped());
        if (wnd->IsShown()) ::SendMessageW(wnd->GetHWND(), WM_CLOSE, 0, 0);
    }
    // Without a shown window the game's word changes nothing.
    host.ClearCalls();
    channel->HandleAcMsg("payorder_qrstatus", R"({"params":{"status":1}})");
    EXPECT_TRUE(GameRecords().empty());
}

// A payment never confirmed: after 120 s of the clock the window shows "code invalid" and the game
// gets 101; the time-out is logged.
TEST_F(PayFixture, QrPaymentTimesOut) {
    lb.Route({{"path", "acct/qr/check"}, {"body", R"({"status":1})"}});
    channel->OpenPayPage(PayQr(Order()));
    ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return Window()->PayState() == 4; }, 60000));
    EXPECT_EQ(lb.RequestsOf("acct/qr/check").size(), 39u);
    EXPECT_TRUE(log.Holds(L"[mobilegame hall] pay qr check data error: {\"status\":1, \"data\":[], \"desc\":\"time out!\"}"));
    std::vector<std::string> records = GameRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), "{\t\"msg\" : \"QR code invalid!\",\t\"qr_paystate\" : 101}");
}

// The window closed while its image still downloads, fifty times: the game gets 102, nothing is
// left in the temporary folder, nothing crashes.
TEST_F(PayFixture, ClosedDuringTheDownloadLeavesNoFile) {
    lb.Route({{"path", "img/slow.png"}, {"gen", {{"size", 200000}, {"seed", 3}}}, {"rate", 100000}});
    std::vector<std::wstring> paths;
    for (int round = 0; round < 50; ++round) {
        params->game_id = "s" + std::to_string(round);
        host.ClearCalls();
        channel->OpenPayPage(PayQr(Order("P", lb.Url("img/slow.png"))));
        QRPayInfoWnd* wnd = Window();
        ASSERT_NE(wnd, nullptr);
        EXPECT_EQ(wnd->PayState(), 1);
        paths.push_back(wnd->ImagePath());
        ::SendMessageW(wnd->GetHWND(), WM_CLOSE, 0, 0);
        EXPECT_EQ(GameRecords(), std::vector<std::string>{"{\t\"msg\" : \"QR pay unknow error!\",\t\"qr_paystate\" : 102}"});
    }
    // Until every download's thread has ended: a drop frees its place at once, while its thread
    // notices the cancel and deletes what it wrote within about a second.
    ASSERT_TRUE(qvtest::PumpMessagesUntil([] { return GAMELAUNCHER::QrImageDownload::WaitEnded(0); }, 60000));
    for (const std::wstring& p : paths) EXPECT_EQ(GetFileAttributesW(p.c_str()), INVALID_FILE_ATTRIBUTES) << WideToUtf8(p);
}
