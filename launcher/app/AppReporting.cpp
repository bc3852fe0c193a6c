#include "AppReporting.h"

#include <json/json.h>

#include <mutex>

#include "HttpForm.h"
#include "TextUtil.h"

namespace appreport {
namespace {
std::mutex g_lock;
std::function<void(const ReportCall&)> g_observer;

void Notify(const ReportCall& call) {
    std::function<void(const ReportCall&)> obs;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        obs = g_observer;
    }
    if (obs) obs(call);
}

std::string RecordText(const ReportCall& c) {
    Json::Value v(Json::objectValue);
    v["event_id"] = c.eventId;
    v["label"] = c.label;
    v["code"] = c.code;
    v["result"] = c.result;
    v["log_type"] = c.logType;
    Json::FastWriter w;
    return w.write(v);
}
}  // namespace

void SetObserver(std::function<void(const ReportCall&)> observer) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_observer = std::move(observer);
}

void Start(std::shared_ptr<GAMELAUNCHER::ChannelParams>) {}
void Stop() {}

std::string Report(const std::string& eventId, const std::string& label, int code, const std::string& result,
                   const std::string& logType, const std::string& extra) {
    ReportCall c{"report", eventId, label, code, result, logType, extra};
    Notify(c);
    qvapp::WriteLog(L"[launcher app] report %ls", qvapp::Utf8ToWide(eventId).c_str());
    return RecordText(c);
}

void ReportNow(const std::string& eventId, const std::string& label, int code, const std::string& result,
               const std::string& logType) {
    Notify(ReportCall{"now", eventId, label, code, result, logType, std::string()});
    qvapp::WriteLog(L"[launcher app] report now %ls", qvapp::Utf8ToWide(eventId).c_str());
}

void ReportNowWithExtra(const std::string& eventId, const std::string& label, int code, const std::string& result,
                        const std::string& extra, const std::string& logType) {
    Notify(ReportCall{"now_extra", eventId, label, code, result, logType, extra});
    qvapp::WriteLog(L"[launcher app] report now %ls", qvapp::Utf8ToWide(eventId).c_str());
}

bool PostFormWithRetry(const std::string& url, const std::map<std::string, std::string>& textFields,
                       const std::map<std::string, std::wstring>& fileFields, int attempts, std::string& answer) {
    if (attempts < 1) attempts = 1;
    bool transportFailed = true;
    for (int i = 0; i < attempts; ++i) {
        std::string body;
        transportFailed = !httpform::PostForm(url, textFields, fileFields, body, 30);
        if (transportFailed) continue;
        answer = body;
        Json::Value root;
        Json::Reader reader;
        if (reader.parse(body, root, false) && root.isObject() && root["code"].isInt())
            return root["code"].asInt() != 0;
    }
    return transportFailed;
}

}  // namespace appreport
