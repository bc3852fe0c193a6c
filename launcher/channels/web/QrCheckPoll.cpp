#include "QrCheckPoll.h"

#include <json/json.h>

#include "AccountSigning.h"
#include "ChannelClock.h"
#include "JsonText.h"
#include "foundation/http_client.h"

namespace GAMELAUNCHER {
namespace {

// How often a waiting poll looks at the stop flags.
constexpr unsigned kStopCheckMs = 100;

bool IsStatusZero(const std::string& answer) {
    Json::Value root;
    return ParseJsonObject(answer, root) && root["status"].isInt() && root["status"].asInt() == 0;
}

}  // namespace

const char kQrCheckTimeOut[] = "{\"status\":1, \"data\":[], \"desc\":\"time out!\"}";

std::map<std::string, std::string> QrCheckParams(const QrCheckPollTask& request, int64_t unixSeconds) {
    AccountParams params{{"app_id", request.appId},
                         {"id", request.qrcodeId},
                         {"scan_type", request.scanType},
                         {"ts", AccountTimestamp(unixSeconds)}};
    SignParams(params, request.appKey);
    return params;
}

QrCheckPolls::~QrCheckPolls() { EndAll(); }

void QrCheckPolls::Start(QrCheckPollTask request, Callback callback) {
    ReapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> hold(m_pollsLock);
    if (m_ending) return;
    Poll poll;
    poll.done = done;
    poll.thread = std::thread([this, request, callback, done] {
        RunQrCheckPoll(request, callback);
        *done = true;
    });
    m_polls.push_back(std::move(poll));
}

void QrCheckPolls::RunQrCheckPoll(const QrCheckPollTask& request, const Callback& callback) {
    if (Ending(request)) return;
    int elapsed = 0;
    for (;;) {
        WaitUntil([this, &request] { return Ending(request); }, kQrCheckRoundMs, kStopCheckMs);
        std::lock_guard<std::mutex> round(m_mtxQrCheck);
        if (Ending(request)) return;
        elapsed += static_cast<int>(kQrCheckRoundMs / 1000);
        if (elapsed >= request.limitSeconds) {
            if (callback) callback(kQrCheckTimeOut);
            return;
        }
        HttpClient client;
        client.SetTotalTimeLimit(request.requestLimitSeconds);
        std::string answer;
        int result = client.PostForm(request.url, QrCheckParams(request, ChannelClock::Current().unixSeconds()), {},
                                     answer);
        // A failed round is not reported: the next one asks again.
        if (result == HttpResult::Ok && IsStatusZero(answer)) {
            if (callback) callback(answer);
            return;
        }
    }
}

void QrCheckPolls::EndAll() {
    std::list<Poll> polls;
    {
        std::lock_guard<std::mutex> hold(m_pollsLock);
        m_ending = true;
        polls.swap(m_polls);
    }
    for (Poll& poll : polls)
        if (poll.thread.joinable()) poll.thread.join();
}

void QrCheckPolls::ReapFinished() {
    std::list<Poll> finished;
    {
        std::lock_guard<std::mutex> hold(m_pollsLock);
        for (auto it = m_polls.begin(); it != m_polls.end();) {
            if (*it->done) {
                finished.push_back(std::move(*it));
                it = m_polls.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Poll& poll : finished) poll.thread.join();
}

size_t QrCheckPolls::Running() {
    ReapFinished();
    std::lock_guard<std::mutex> hold(m_pollsLock);
    return m_polls.size();
}

}  // namespace GAMELAUNCHER
