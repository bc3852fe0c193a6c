/*
 * Forwards the application's reporting calls to the ReportMgr singleton and adapts the shared run
 * parameters to the interface the reporter reads. The three report functions first show the call
 * to an installed observer, on the calling thread, and then pass it on. Start hands over the
 * source of the run fields, so it comes before the reports.
 */
#include "AppReporting.h"

#include <mutex>

#include "ChannelParams.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "report_mgr.h"

namespace appreport {
namespace {
// Guards g_observer, which SetObserver may replace while another thread is reporting.
std::mutex g_lock;
std::function<void(const ReportCall&)> g_observer;

void Notify(const ReportCall& call) {
    std::function<void(const ReportCall&)> obs;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Copied so that the observer runs without the lock: it may itself report or call
        // SetObserver, which would deadlock on this non-recursive mutex. A call already under way
        // can still reach the observer just replaced.
        obs = g_observer;
    }
    if (obs) obs(call);
}

// The run parameters as the reporter reads them. The record is shared with the channel state and
// the update handlers; the fields a record carries are copied as they stand when it is built.
class ChannelParamsSource : public ReportParamsSource {
  public:
    explicit ChannelParamsSource(std::shared_ptr<GAMELAUNCHER::ChannelParams> params)
        : params_(std::move(params)) {}
    ReportRunFields Read() const override {
        ReportRunFields f;
        // Without parameters the record keeps its default fields.
        if (!params_) return f;
        const GAMELAUNCHER::ChannelParams& p = *params_;
        f.game_id = p.game_id;
        f.device_id = p.device_id;
        f.os_text = p.os;
        f.language = p.lang;
        f.launcher_version = p.sdk_version;
        f.screen_size = p.screen_resolution;
        f.channel_id = p.channel_id;
        f.game_version = p.version;
        f.package_id = p.package_id;
        f.op_id = p.op_id;
        f.op_game_id = p.op_game_id;
        f.account = p.user_id;
        f.download_size = p.total_bytes;
        // Some fields change name on the way: step_elapsed takes the unzip seconds, account the
        // user_id and launcher_version the sdk_version.
        f.step_elapsed = p.unzip_seconds;
        f.spare_text = p.report_extra_7;
        return f;
    }

  private:
    std::shared_ptr<GAMELAUNCHER::ChannelParams> params_;
};
}  // namespace

void SetObserver(std::function<void(const ReportCall&)> observer) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_observer = std::move(observer);
}

void Start(std::shared_ptr<GAMELAUNCHER::ChannelParams> params) {
    // The source shares ownership of the parameters, so they live at least as long as it does, and
    // later changes to them show in the next Read.
    ReportMgr::GetInstance().Start(std::make_shared<ChannelParamsSource>(std::move(params)));
}

void Stop() { ReportMgr::GetInstance().Stop(); }

std::string Report(const std::string& eventId, const std::string& label, int code, const std::string& result,
                   const std::string& logType, const std::string& extra) {
    Notify(ReportCall{"report", eventId, label, code, result, logType, extra});
    return ReportMgr::GetInstance().Report(eventId, label, code, result, logType, extra);
}

void ReportNow(const std::string& eventId, const std::string& label, int code, const std::string& result,
               const std::string& logType) {
    Notify(ReportCall{"now", eventId, label, code, result, logType, std::string()});
    ReportMgr::GetInstance().ReportNow(eventId, label, code, result, logType);
}

void ReportNowWithExtra(const std::string& eventId, const std::string& label, int code,
                        const std::string& result, const std::string& extra, const std::string& logType) {
    // ReportCall takes logType before extra, the manager's call below extra before logType. Both
    // are strings, so a swap would compile unnoticed.
    Notify(ReportCall{"now_extra", eventId, label, code, result, logType, extra});
    ReportMgr::GetInstance().ReportNowWithExtra(eventId, label, code, result, extra, logType);
}

bool PostFormWithRetry(const std::string& url, const std::map<std::string, std::string>& textFields,
                       const std::map<std::string, std::wstring>& fileFields, int attempts,
                       std::string& answer, long attemptSeconds) {
    ReportTransport::Fields files;
    // Only the paths are converted, as the transport takes narrow strings; the part names stay as
    // they are.
    for (const auto& f : fileFields) files[f.first] = WideToUtf8(f.second);
    return ReportMgr::GetInstance().PostFormWithRetry(url, textFields, files, attempts, answer,
                                                         attemptSeconds);
}

}  // namespace appreport
