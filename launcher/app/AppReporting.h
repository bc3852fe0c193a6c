#pragma once
// The application core's calls on the client reporter, in one place: they go to the telemetry's
// ReportMgr, and every call is also handed to an observer that tests may install.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace GAMELAUNCHER {
struct ChannelParams;
}

namespace appreport {

struct ReportCall {
    std::string kind;  // "report", "now", "now_extra"
    std::string eventId, label;
    int code = 0;
    std::string result, logType, extra;
};

// Starts the reporter over the run parameters (the first call in the process).
void Start(std::shared_ptr<GAMELAUNCHER::ChannelParams> params);
void Stop();
// Queued record; returns its text.
std::string Report(const std::string& eventId, const std::string& label, int code, const std::string& result,
                   const std::string& logType = "pc_clientreport", const std::string& extra = std::string());
void ReportNow(const std::string& eventId, const std::string& label, int code, const std::string& result,
               const std::string& logType = "pc_clientreport");
void ReportNowWithExtra(const std::string& eventId, const std::string& label, int code,
                        const std::string& result, const std::string& extra,
                        const std::string& logType = "pc_clientreport");
// Multipart form posts, up to attempts, each within attempt_seconds when above 0; true when it
// failed (rejected or last attempt failed in transport), false when accepted. File fields: part
// name -> file path.
bool PostFormWithRetry(const std::string& url, const std::map<std::string, std::string>& textFields,
                       const std::map<std::string, std::wstring>& fileFields, int attempts,
                       std::string& answer, long attemptSeconds = 0);

// Every call is handed to this observer too (tests).
void SetObserver(std::function<void(const ReportCall&)> observer);

}  // namespace appreport
