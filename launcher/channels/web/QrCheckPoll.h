#pragma once
// The QR-code check polls of the mobile game hall: each asks the account service's /qr/check every
// 3 seconds whether its code was scanned (a login) or paid (a payment), until the answer has status
// 0, the limit has passed, or the polls are told to stop. The waits run on the channel's clock. The
// polls own what they use (the request's texts and the callback): no poll reaches into the channel,
// and the owner ends every poll and joins it, with a time limit.
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace GAMELAUNCHER {

struct ChannelClock;

// What one poll sends each round.
struct QrCheckPollTask {
    std::string url;       // merro_sdk_url + "/qr/check"
    std::string appId;     // merro_sdk_appid
    std::string appKey;    // merro_sdk_appkey, the signing key
    std::string qrcodeId;  // the code's id ("id")
    std::string scanType;  // "login" or "pay" ("scan_type")
    int limitSeconds = 180;
    long requestLimitSeconds = 30;  // each round's request
    // This poll's own end (may be null): set, the poll ends at its next look, without its callback.
    std::shared_ptr<std::atomic<bool>> ended;
};

// The answer that ends a poll whose limit has passed (with the blanks, exactly so).
extern const char kQrCheckTimeOut[];
// One round's wait.
constexpr unsigned kQrCheckRoundMs = 3000;

class QrCheckPolls {
  public:
    using Callback = std::function<void(const std::string& answer)>;
    // How long the destructor waits for the polls.
    static constexpr std::chrono::milliseconds kEndLimit{5000};

    // The rounds' waits and times are the clock's (the channel's), which outlives the polls.
    explicit QrCheckPolls(ChannelClock& clock);
    // Ends every poll (their callbacks are not called), within kEndLimit.
    ~QrCheckPolls();
    QrCheckPolls(const QrCheckPolls&) = delete;
    QrCheckPolls& operator=(const QrCheckPolls&) = delete;

    // Starts one poll and returns at once. The callback (may be empty) gets the one answer that ends
    // the poll: a status-0 /qr/check answer or kQrCheckTimeOut; a stopped poll calls nothing. The
    // callbacks run on the poll's thread, one round of one poll at a time.
    void Start(QrCheckPollTask request, Callback callback);
    // The stop flag shared by every poll: returns the value it had.
    bool SetStop(bool stop);
    bool Stopped() const;
    // Ends every poll without its callback and joins it, waiting up to the deadline; later starts
    // do nothing. A poll still inside a round's request then ends on its own after it (it shares
    // what it uses). True when every poll ended in time.
    bool EndAll(std::chrono::steady_clock::time_point deadline);
    // Polls still running (tests).
    size_t Running();

  private:
    // What the poll threads use, shared with them.
    struct Shared;
    struct Poll {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    static void RunQrCheckPoll(Shared& shared, const QrCheckPollTask& request, const Callback& callback);
    void ReapFinished();

    std::shared_ptr<Shared> m_shared;
    std::mutex m_pollsLock;
    std::list<Poll> m_polls;
};

// The parameters of a /qr/check round, signed: app_id, id, scan_type, ts and sign.
std::map<std::string, std::string> QrCheckParams(const QrCheckPollTask& request, int64_t unixSeconds);

}  // namespace GAMELAUNCHER
