// The Brumby ads report: the campaign data of the registry, the query, and the requests at the
// loopback server with their one repeat.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "BrumbyAdsReporter.h"
#include "LogCapture.h"
#include "loopback_client.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

// Campaign data under HKCU Software\Microsoft\<name>\adsdata, a name of this test's own.
struct AdsFixture : ::testing::Test {
    // Each test talks to this loopback server instead of the real endpoint, and its list of
    // received requests is what the tests check.
    qvtest::Loopback lb;
    // The process id keeps two test runs on one machine from sharing a key. Tests within one
    // process do share the name, so SetData and TearDown both clear the tree.
    std::wstring name = L"qvtest_brumby_ads_" + std::to_wstring(GetCurrentProcessId());

    void SetUp() override { ASSERT_TRUE(lb.Ready()) << "loopback fixture not running"; }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + name).c_str()); }
    void SetData(const wchar_t* adId, const wchar_t* sourceType, const wchar_t* sourceValue) {
        // The old tree goes first, so a value skipped below is really absent and not left over
        // from an earlier case.
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + name).c_str());
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + name + L"\\adsdata").c_str(), 0,
                                  nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // A null text leaves the value missing, while an empty text writes an empty string value;
        // the tests need both. The size is in bytes and counts the closing zero: "77" is 3
        // characters, so 6 bytes.
        auto set = [&](const wchar_t* value, const wchar_t* text) {
            if (text)
                RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                               static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
        };
        set(L"ad_id", adId);
        set(L"source_type", sourceType);
        set(L"source_value", sourceValue);
        RegCloseKey(key);
    }
    // The pause hook returns at once, so a wait the reporter asks for through it costs the test no
    // time.
    AdsReporter::Hooks Hooks() {
        AdsReporter::Hooks hooks;
        hooks.endpoint = lb.Url("ads/upload.php");
        hooks.pause = [](std::chrono::milliseconds) {};
        return hooks;
    }
    // The requests of the endpoint once n have come (or after 10 s).
    nlohmann::json WaitForRequests(size_t n) {
        nlohmann::json all;
        // 200 rounds of 50 ms make the 10 s. When the time runs out the shorter list is returned
        // without a failure, so the caller has to check the size.
        for (int i = 0; i < 200; ++i) {
            all = lb.Requests();
            if (all.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return all;
    }
};

}  // namespace

// The source type is compared as text, not as a number: "01" and " 1" do not count as "1". An
// empty ad id is treated like a missing one.
TEST_F(AdsFixture, OnlySourceTypeOneWithAnAdReports) {
    struct Case {
        const wchar_t* adId;
        const wchar_t* sourceType;
        bool reports;
    } cases[] = {
        {L"77", L"1", true}, {L"77", L"01", false}, {L"77", L"2", false},
        {L"77", L" 1", false}, {L"", L"1", false},  {nullptr, L"1", false},
    };
    for (const Case& c : cases) {
        SetData(c.adId, c.sourceType, L"v");
        // A new reporter for each case, so that no state of an earlier case can decide the result.
        BrumbyAdsReporter reporter(name, Hooks());
        EXPECT_EQ(reporter.HasAdSource(), c.reports) << (c.sourceType ? c.sourceType : L"-");
    }
    // The last state to cover is no key at all, not just missing values.
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + name).c_str());
    BrumbyAdsReporter none(name, Hooks());
    EXPECT_FALSE(none.HasAdSource());
}

// Only ext is encoded (a blank becomes "+"); the ad id goes out as the registry holds it.
TEST_F(AdsFixture, RegistrationSendsRegisterThenLoginEachWithOneRepeat) {
    SetData(L"7&x", L"1", L"a b&c");
    BrumbyAdsReporter reporter(name, Hooks());
    ASSERT_TRUE(reporter.HasAdSource());
    // The query starts with "&" because it is put behind "?eid=...". The "&" in the ad id stays
    // bare, while the one in ext becomes %26.
    EXPECT_EQ(reporter.BuildQuery("38_", "3503", "dev1"), "&q=7&x&account=38_&uuid=dev1&opid=3503&ext=a+b%26c");

    // Only the first request fails, so register takes two requests and login one: three in all.
    ASSERT_TRUE(lb.Route({{"path", "ads/upload.php"}, {"fail_times", 1}, {"fail_status", "reset"}, {"body", "ok"}}));
    LogCapture log;
    reporter.ReportEvent("38_u1", "3503", "dev1", kAdsEventRegisterAndLogin);
    nlohmann::json all = WaitForRequests(3);
    ASSERT_EQ(all.size(), 3u);
    std::string query = "&q=7&x&account=38_u1&uuid=dev1&opid=3503&ext=a+b%26c";
    EXPECT_EQ(all[0]["path"], lb.Prefix() + "ads/upload.php?eid=register" + query);
    EXPECT_EQ(all[1]["path"], lb.Prefix() + "ads/upload.php?eid=register" + query) << "the repeat";
    EXPECT_EQ(all[2]["path"], lb.Prefix() + "ads/upload.php?eid=login" + query);
    // WaitForRequests returns as soon as three are there; this wait gives an unwanted fourth the
    // time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(lb.Requests().size(), 3u);
    EXPECT_TRUE(log.Holds(L"[brumby hall] request ads one error: ")) << log.Dump();
    EXPECT_TRUE(log.Holds(L"[brumby hall] report ads param: eid=login" + std::wstring(query.begin(), query.end())));
    EXPECT_TRUE(log.Holds(L"[brumby hall] request ads data: ok"));
}

TEST_F(AdsFixture, EventsSendTheirRequests) {
    // An empty source value does not stop the report; only the type and the ad id decide.
    SetData(L"77", L"1", L"");
    ASSERT_TRUE(lb.Route({{"path", "ads/upload.php"}, {"body", "ok"}}));
    BrumbyAdsReporter reporter(name, Hooks());
    reporter.ReportEvent("a", "3503", "d", kAdsEventLogin);
    // Waiting for each request before the next event fixes the order, so all[0] is the login and
    // all[1] the register.
    ASSERT_EQ(WaitForRequests(1).size(), 1u);
    reporter.ReportEvent("a", "3503", "d", kAdsEventRegister);
    ASSERT_EQ(WaitForRequests(2).size(), 2u);
    reporter.ReportEvent("a", "3503", "d", 4);
    // There is no request to wait for here, so a fixed time has to pass before the count means
    // anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    nlohmann::json all = lb.Requests();
    ASSERT_EQ(all.size(), 2u) << "other events send nothing";
    EXPECT_NE(all[0]["path"].get<std::string>().find("upload.php?eid=login&q=77&"), std::string::npos);
    EXPECT_NE(all[1]["path"].get<std::string>().find("upload.php?eid=register&q=77&"), std::string::npos);
}
