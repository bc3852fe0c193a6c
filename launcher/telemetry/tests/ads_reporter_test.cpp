/*
 * Drives the ad reporter with a recording transport and a pause hook that notes the delay instead
 * of sleeping. Campaign values come from the current user's registry: a helper writes them before
 * the reporter looks and deletes them when it goes out of scope. The reporter sends on a thread
 * other than the caller's, so the tests wait for the transport's calls before they read them.
 */
#include "ads_reporter.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recording_transport.h"

namespace {

using namespace std::chrono_literals;
using Reply = RecordingTransport::Reply;

// Campaign data under HKCU Software\Microsoft\<name>\adsdata, a name of this test's own; removed
// again at the end.
class AdsData {
  public:
    AdsData() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep two runs on one machine, or two tests, from
        // writing into the same key.
        name_ = L"qvAdsTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::wstring(info->name(), info->name() + std::strlen(info->name()));
    }
    ~AdsData() { RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + name_).c_str()); }
    // Returns void because ASSERT_EQ leaves the function with a plain return. An empty text still
    // creates the value, which lets a case tell an empty value from a missing one.
    void Set(const wchar_t* value, const std::wstring& text) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER,
                                                 (L"Software\\Microsoft\\" + name_ + L"\\adsdata").c_str(), 0,
                                                 nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
        RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    const std::wstring& name() const { return name_; }

  private:
    std::wstring name_;
};

struct Harness {
    explicit Harness(std::vector<Reply> script = {})
        : transport(std::make_shared<RecordingTransport>(std::move(script), Reply{0, "ok"})) {
        AdsReporter::Hooks hooks;
        hooks.endpoint = "http://ads.test/upload.php";
        hooks.transport = transport;
        // The hook keeps a pointer to this harness, so a Harness must stay where it was built.
        hooks.pause = [this](std::chrono::milliseconds ms) { pauses.push_back(ms); };
        reporter = std::make_unique<AdsReporter>(hooks);
    }
    std::shared_ptr<RecordingTransport> transport;
    std::vector<std::chrono::milliseconds> pauses;
    std::unique_ptr<AdsReporter> reporter;
};

TEST(AdsReporter, HasAdSourceOnlyForTypeOneWithAnAdId) {
    struct Case {
        const char* name;
        const wchar_t* source_type;  // nullptr: value missing
        const wchar_t* ad_id;
        bool has;
    };
    // The value has to be the text "1": "01" is refused although it is the same number.
    const Case cases[] = {
        {"type 1 with id", L"1", L"ad42", true}, {"type 1 empty id", L"1", L"", false},
        {"type 01", L"01", L"ad42", false},      {"type 2", L"2", L"ad42", false},
        {"no type", nullptr, L"ad42", false},    {"no id", L"1", nullptr, false},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so its destructor clears the key; otherwise "no type" would
        // still find the source_type of the case before.
        AdsData data;
        if (c.source_type) data.Set(L"source_type", c.source_type);
        if (c.ad_id) data.Set(L"ad_id", c.ad_id);
        Harness h;
        h.reporter->SetParams(data.name(), "3833", "g1", "dev1");
        EXPECT_EQ(c.has, h.reporter->HasAdSource()) << c.name;
    }
    Harness none;
    EXPECT_FALSE(none.reporter->HasAdSource());  // no sub-key name at all
    none.reporter->SetParams(L"qvAdsTest_no_such_key", "3833", "g1", "dev1");
    EXPECT_FALSE(none.reporter->HasAdSource());
}

TEST(AdsReporter, EveryQueryValueIsEncoded) {
    AdsData data;
    data.Set(L"source_type", L"1");
    data.Set(L"ad_id", L"ad=7&x");
    data.Set(L"source_value", L"spring sale&more");
    Harness h;
    h.reporter->SetParams(data.name(), "38 33", "g&1", "dev/1");
    ASSERT_TRUE(h.reporter->HasAdSource());
    // A space becomes "+", "&" becomes %26 and "=" becomes %3D, so the account
    // "acc_player&admin=1" stays one value and adds no admin parameter. The device id goes out
    // twice, as uuid and as device_id.
    EXPECT_EQ(
        "&q=ad%3D7%26x&account=acc_player%26admin%3D1&uuid=dev%2F1&opid=38+33"
        "&ext=spring+sale%26more&device_id=dev%2F1&game_id=g%261",
        h.reporter->BuildQuery("acc_player&admin=1"));
    // Plain values go out as they are.
    Harness plain;
    plain.reporter->SetParams(L"", "3833", "g1", "dev1");
    EXPECT_EQ("&q=&account=7_abc&uuid=dev1&opid=3833&ext=&device_id=dev1&game_id=g1",
              plain.reporter->BuildQuery("7_abc"));
}

// Type 3 expands to two requests, register before login; 0 and 6 lie just outside the known types
// 1 to 5 and give an empty list.
TEST(AdsReporter, RequestTextsPerType) {
    const std::string q = "&q=1";
    EXPECT_EQ(std::vector<std::string>{"eid=login&q=1"}, AdsReporter::RequestTexts(1, q));
    EXPECT_EQ(std::vector<std::string>{"eid=register&q=1"}, AdsReporter::RequestTexts(2, q));
    EXPECT_EQ((std::vector<std::string>{"eid=register&q=1", "eid=login&q=1"}),
              AdsReporter::RequestTexts(3, q));
    EXPECT_EQ(std::vector<std::string>{"eid=mini-install&q=1"}, AdsReporter::RequestTexts(4, q));
    EXPECT_EQ(std::vector<std::string>{"eid=mini-open&q=1"}, AdsReporter::RequestTexts(5, q));
    EXPECT_TRUE(AdsReporter::RequestTexts(0, q).empty());
    EXPECT_TRUE(AdsReporter::RequestTexts(6, q).empty());
}

TEST(AdsReporter, RegisterAndLoginSendsBothInOrderWithOneRepeatEach) {
    AdsData data;
    data.Set(L"source_type", L"1");
    data.Set(L"ad_id", L"ad42");
    // The register request fails twice; the login request still goes out.
    Harness h({Reply{3, ""}, Reply{1, ""}, Reply{0, "ok"}});
    h.reporter->SetParams(data.name(), "3833", "g1", "dev1");
    h.reporter->ReportEvent("7_abc", kAdsRegisterAndLogin);  // reads the registry: no ad id yet
    // The replies are used up in order: 3 and 1 fail both register tries, 0 accepts the login. The
    // wait for a fourth call has to time out, which shows that register gets no third try.
    ASSERT_TRUE(h.transport->WaitForCalls(3));
    EXPECT_FALSE(h.transport->WaitForCalls(4, 300ms));
    const auto calls = h.transport->Calls();
    const std::string query = "&q=ad42&account=7_abc&uuid=dev1&opid=3833&ext=&device_id=dev1&game_id=g1";
    EXPECT_EQ("http://ads.test/upload.php?eid=register" + query, calls[0].url);
    EXPECT_EQ(calls[0].url, calls[1].url);
    EXPECT_EQ("http://ads.test/upload.php?eid=login" + query, calls[2].url);
    for (const auto& call : calls)
        EXPECT_EQ(kAdsRequestTimeoutSeconds, call.timeout) << "every try has a time limit";
    EXPECT_NE(std::this_thread::get_id(), calls[0].thread);
    EXPECT_EQ(calls[0].thread, calls[2].thread);
    // The single pause lies between the two register tries; none follows the second failure.
    ASSERT_EQ(1u, h.pauses.size());
    EXPECT_EQ(100ms, h.pauses[0]);
}

TEST(AdsReporter, SucceedingRequestIsNotRepeated) {
    Harness h;
    h.reporter->SetParams(L"", "3833", "g1", "dev1");
    h.reporter->ReportEvent("7_abc", kAdsMiniOpen);  // sends even without an ad id
    ASSERT_TRUE(h.transport->WaitForCalls(1));
    EXPECT_FALSE(h.transport->WaitForCalls(2, 300ms));
    EXPECT_EQ(0u, h.transport->Calls()[0].url.find("http://ads.test/upload.php?eid=mini-open&q=&"));
    EXPECT_TRUE(h.pauses.empty());
}

TEST(AdsReporter, UnknownTypesSendNothing) {
    Harness h;
    h.reporter->SetParams(L"", "3833", "g1", "dev1");
    h.reporter->ReportEvent("7_abc", 0);
    h.reporter->ReportEvent("7_abc", 6);
    // A request would come from another thread, so the test gives it 300 ms to show up before it
    // counts as not sent.
    EXPECT_FALSE(h.transport->WaitForCalls(1, 300ms));
}

}  // namespace
