#pragma once
// The ads attribution report. When the game reached the player through a campaign, the campaign's
// data lies in the current user's registry; the launcher tells the ads attribution endpoint about
// the player's login, registration, installation and start, one GET each, on a thread of its own.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report_transport.h"

enum AdsEventType {
    kAdsLogin = 1,
    kAdsRegister = 2,
    kAdsRegisterAndLogin = 3,
    kAdsMiniInstall = 4,
    kAdsMiniOpen = 5,
};

class AdsReporter {
  public:
    // Empty members get the real ones: the maker's endpoint, HttpClient, a real 100 ms pause,
    // HKEY_CURRENT_USER for the campaign data and each request's time limit.
    struct Hooks {
        std::string endpoint;
        std::shared_ptr<ReportTransport> transport;
        std::function<void(std::chrono::milliseconds)> pause;
        HKEY registry_root = nullptr;
        int timeout_seconds = 0;
    };

    static const char kDefaultEndpoint[];

    static AdsReporter& GetInstance();

    AdsReporter();
    explicit AdsReporter(Hooks hooks);

    // Another ads attribution endpoint (a deployment's own, from init.dat); empty keeps the one
    // there is. Set at start-up, before any report.
    void SetEndpoint(const std::string& endpoint);
    const std::string& endpoint() const { return hooks_.endpoint; }

    // sub_key: the name under "Software\Microsoft\" whose "adsdata" key holds the campaign data.
    void SetParams(const std::wstring& sub_key, const std::string& op_id, const std::string& game_id,
                   const std::string& device_id);
    // Reads the campaign data; true only for source_type exactly "1" with an ad id.
    bool HasAdSource();
    // Sends the event's request(s) on a detached thread and returns at once; a type outside 1..5
    // sends nothing.
    void ReportEvent(const std::string& account, int type);
    void LoadAdsData();

    // "&q=...&account=...&uuid=...&opid=...&ext=...&device_id=...&game_id=...", every value
    // percent-encoded so that no value can add parameters of its own.
    std::string BuildQuery(const std::string& account) const;
    // The request texts of one event, in sending order.
    static std::vector<std::string> RequestTexts(int type, const std::string& query);

    const std::string& ad_id() const { return ad_id_; }
    const std::string& source_type() const { return source_type_; }
    const std::string& source_value() const { return source_value_; }

  private:
    Hooks hooks_;
    std::wstring sub_key_;
    std::string source_type_;
    std::string ad_id_;
    std::string source_value_;
    std::string op_id_;
    std::string game_id_;
    std::string device_id_;
};

// Each ads request's time limit: an endpoint that never answers would hold the report's thread,
// and the process's network clean-up at exit, for as long as it keeps the connection.
constexpr int kAdsRequestTimeoutSeconds = 30;

// One request with one repeat after 100 ms when it fails, and its log lines under the tag; each
// try ends after timeoutSeconds.
void SendAdsRequest(ReportTransport& transport, const std::string& endpoint, const std::string& request,
                    const std::function<void(std::chrono::milliseconds)>& pause,
                    const std::string& logTag = "[ads report]",
                    int timeoutSeconds = kAdsRequestTimeoutSeconds);
