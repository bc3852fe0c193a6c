/*
 * Runs each QR check on a thread of its own, which waits a round, asks the service, and then
 * either answers its callback and ends or waits again. The threads hold the flags and locks
 * through a shared_ptr, so one that outlives the QrCheckPolls object still finds them valid. Start
 * puts a thread in the list, ReapFinished joins those that are done, and EndAll takes the whole
 * list and joins or detaches each one.
 */
#include "QrCheckPoll.h"

#include <condition_variable>

#include <json/json.h>

#include "AccountSigning.h"
#include "ChannelClock.h"
#include "JsonText.h"
#include "foundation/http_client.h"

namespace GAMELAUNCHER {
namespace {

// How often a waiting poll looks at the stop flags.
constexpr unsigned kStopCheckMs = 100;

// A status sent as the text "0" does not count, nor does a missing one: both fail isInt.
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
    // Signed last, when the other parameters are complete. Since ts is among them, every round
    // builds and signs its own set.
    SignParams(params, request.appKey);
    return params;
}

struct QrCheckPolls::Shared {
    explicit Shared(ChannelClock& c) : clock(c) {}
    ChannelClock& clock;
    std::mutex round;  // one round of one poll at a time
    std::atomic<bool> stop{false};
    std::atomic<bool> ending{false};
    std::mutex doneLock;
    std::condition_variable doneChanged;
    // Three ends with different reach: stop can be taken back through SetStop, ending is final for
    // all polls, and ended belongs to one request.
    bool Ending(const QrCheckPollTask& request) const {
        return stop || ending || (request.ended && *request.ended);
    }
};

QrCheckPolls::QrCheckPolls(ChannelClock& clock) : m_shared(std::make_shared<Shared>(clock)) {}

QrCheckPolls::~QrCheckPolls() { EndAll(std::chrono::steady_clock::now() + kEndLimit); }

bool QrCheckPolls::SetStop(bool stop) { return m_shared->stop.exchange(stop); }

bool QrCheckPolls::Stopped() const { return m_shared->stop; }

void QrCheckPolls::Start(QrCheckPollTask request, Callback callback) {
    // Has to come before the lock below: ReapFinished takes m_pollsLock itself, and a std::mutex
    // cannot be locked twice by one thread.
    ReapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> hold(m_pollsLock);
    // EndAll sets the flag under this same lock, so no poll can join the list after EndAll has
    // emptied it.
    if (m_shared->ending) return;
    std::shared_ptr<Shared> shared = m_shared;
    Poll poll;
    poll.done = done;
    poll.thread = std::thread([shared, request, callback, done] {
        RunQrCheckPoll(*shared, request, callback);
        {
            // Set under the lock EndAll waits with; otherwise the change could fall between its
            // check and its sleep, and the wake-up would be lost.
            std::lock_guard<std::mutex> lock(shared->doneLock);
            *done = true;
        }
        shared->doneChanged.notify_all();
    });
    m_polls.push_back(std::move(poll));
}

void QrCheckPolls::RunQrCheckPoll(Shared& shared, const QrCheckPollTask& request, const Callback& callback) {
    if (shared.Ending(request)) return;
    int elapsed = 0;
    for (;;) {
        WaitUntil(shared.clock, [&shared, &request] { return shared.Ending(request); }, kQrCheckRoundMs, kStopCheckMs);
        // Held through the request and the callback, but not through the wait. Another poll may
        // have held it for a whole request, hence the second look at the flags.
        std::lock_guard<std::mutex> round(shared.round);
        if (shared.Ending(request)) return;
        // Counts rounds, not the time requests take. With a limit of 180, round 59 makes 177 and
        // still asks; round 60 makes 180 and answers the time-out without asking.
        elapsed += static_cast<int>(kQrCheckRoundMs / 1000);
        if (elapsed >= request.limitSeconds) {
            if (callback) callback(kQrCheckTimeOut);
            return;
        }
        HttpClient client;
        client.SetTotalTimeLimit(request.requestLimitSeconds);
        std::string answer;
        int result = client.PostForm(request.url, QrCheckParams(request, shared.clock.unixSeconds()), {},
                                     answer);
        // Ended while it asked: its answer goes nowhere.
        if (shared.Ending(request)) return;
        // A failed round is not reported: the next one asks again.
        if (result == HttpResult::Ok && IsStatusZero(answer)) {
            if (callback) callback(answer);
            return;
        }
    }
}

bool QrCheckPolls::EndAll(std::chrono::steady_clock::time_point deadline) {
    std::list<Poll> polls;
    {
        std::lock_guard<std::mutex> hold(m_pollsLock);
        m_shared->ending = true;
        polls.swap(m_polls);
    }
    bool allEnded = true;
    for (Poll& poll : polls) {
        bool ended;
        {
            std::unique_lock<std::mutex> lock(m_shared->doneLock);
            // The deadline is one for all polls, not one each. Once it has passed, the condition
            // is still checked, so a finished poll is joined all the same.
            ended = m_shared->doneChanged.wait_until(lock, deadline, [&poll] { return poll.done->load(); });
        }
        if (ended) {
            poll.thread.join();
        } else {
            // Destroying a std::thread that is neither joined nor detached would terminate the
            // process.
            poll.thread.detach();
            allEnded = false;
        }
    }
    return allEnded;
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
    // Joined outside the lock, so that Start and EndAll are not held up by it.
    for (Poll& poll : finished) poll.thread.join();
}

size_t QrCheckPolls::Running() {
    ReapFinished();
    std::lock_guard<std::mutex> hold(m_pollsLock);
    return m_polls.size();
}

}  // namespace GAMELAUNCHER
