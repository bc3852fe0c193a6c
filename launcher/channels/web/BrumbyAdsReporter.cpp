#include "BrumbyAdsReporter.h"

#include <thread>

#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

// Fills in the real endpoint, transport, pause and registry root where the caller gave none.
AdsReporter::Hooks Completed(AdsReporter::Hooks hooks) {
    // The deployment's endpoint (init.dat ads_url) or the build's, as for the other ads reports.
    if (hooks.endpoint.empty()) hooks.endpoint = AdsReporter::GetInstance().endpoint();
    if (!hooks.transport) hooks.transport = MakeHttpReportTransport();
    if (!hooks.pause) hooks.pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    if (hooks.registry_root == nullptr) hooks.registry_root = HKEY_CURRENT_USER;
    return hooks;
}

}  // namespace

BrumbyAdsReporter::BrumbyAdsReporter(const std::wstring& name, AdsReporter::Hooks hooks)
    : m_data(hooks), m_hooks(Completed(hooks)) {
    m_data.SetParams(name, std::string(), std::string(), std::string());
}

void BrumbyAdsReporter::LoadAdsData() { m_data.LoadAdsData(); }

bool BrumbyAdsReporter::HasAdSource() { return m_data.HasAdSource(); }

std::string BrumbyAdsReporter::BuildQuery(const std::string& account, const std::string& opId,
                                          const std::string& deviceId) const {
    return "&q=" + m_data.ad_id() + "&account=" + account + "&uuid=" + deviceId + "&opid=" + opId +
           "&ext=" + UrlEncodeForm(m_data.source_value());
}

void BrumbyAdsReporter::ReportEvent(const std::string& account, const std::string& opId,
                                    const std::string& deviceId, int event) {
    if (m_data.ad_id().empty()) LoadAdsData();
    auto task = std::make_shared<BrumbyAdsTask>();
    task->query = BuildQuery(account, opId, deviceId);
    task->event = event;
    task->hooks = m_hooks;
    try {
        std::thread([task] {
            try {
                task->Run();
            } catch (...) {
                // Thread entry: a report that cannot be sent is only lost.
            }
        }).detach();
    } catch (...) {
        // No thread: the report is lost, the login goes on.
    }
}

void BrumbyAdsTask::Run() const {
    if (event < kAdsEventLogin || event > kAdsEventRegisterAndLogin) return;
    for (const std::string& request : AdsReporter::RequestTexts(event, query)) SendBrumbyAdsRequest(hooks, request);
}

void SendBrumbyAdsRequest(const AdsReporter::Hooks& hooks, const std::string& param) {
    SendAdsRequest(*hooks.transport, hooks.endpoint, param, hooks.pause, "[brumby hall]");
}

}  // namespace GAMELAUNCHER
