#pragma once
// The Brumby channel's report of a login or registration to the maker's ads attribution endpoint:
// when the registry's campaign data (HKCU Software\Microsoft\<name>\adsdata) names an ad with
// source_type "1", one GET per event goes out on a thread of its own. The answer is only logged.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ads_reporter.h"

namespace GAMELAUNCHER {

// The event of a report.
enum AdsEvent : int {
    kAdsEventLogin = 1,
    kAdsEventRegister = 2,
    kAdsEventRegisterAndLogin = 3,
};

class BrumbyAdsReporter {
  public:
    // hooks: the endpoint, transport, pause and registry root (empty members: the real ones).
    explicit BrumbyAdsReporter(const std::wstring& name, AdsReporter::Hooks hooks = AdsReporter::Hooks());

    void LoadAdsData();
    // Reads the campaign data; true only for source_type exactly "1" with an ad id.
    bool HasAdSource();
    // Sends the event's request(s) on a detached thread and returns at once.
    void ReportEvent(const std::string& account, const std::string& opId, const std::string& deviceId, int event);

    // "&q=<ad_id>&account=...&uuid=...&opid=...&ext=<source_value form-encoded>": only ext is
    // encoded, as the endpoint reads the others as they are.
    std::string BuildQuery(const std::string& account, const std::string& opId, const std::string& deviceId) const;

  private:
    AdsReporter m_data;  // reads the campaign data
    AdsReporter::Hooks m_hooks;
};

// What a report thread owns: the query and the event, and where to send them.
struct BrumbyAdsTask {
    std::string query;
    int event = 0;
    AdsReporter::Hooks hooks;
    // Event 1: the login request; 2: the registration; 3: the registration, then the login.
    void Run() const;
};

// One GET of endpoint?param with one repeat after 100 ms when it fails, logged under the channel's tag.
void SendBrumbyAdsRequest(const AdsReporter::Hooks& hooks, const std::string& param);

}  // namespace GAMELAUNCHER
