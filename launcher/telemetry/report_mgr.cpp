/*
 * Builds client event records and posts them to the collection endpoint. Report puts a record in a
 * queue, and a detached worker, Run, sends the queue in batches; ReportNow and ReportNowWithExtra
 * skip the queue and post on the caller's thread. All state lives in Shared, which the manager and
 * the worker own jointly, so the worker may outlive the manager. Start launches the worker and
 * supplies the run parameters; records built before it lack those columns.
 */
#include "report_mgr.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <json/value.h>

#include "compact_json.h"
#include "local_ip_address.h"
#include "telemetry_log.h"
#include "report_answer.h"
#include "foundation/http_client.h"
#include "foundation/string_util.h"
#include "foundation/url_for_log.h"

const char ReportMgr::kDefaultEndpoint[] = QV_COLLECT_URL;

namespace {

// The columns of the client report line, in the order the collection service splits them.
// "availabel" is how the service spells those two keys.
const char* const kReportKeys[] = {"log_type",
                                   "gameid",
                                   "createtime_local",
                                   "timestamp",
                                   "time_zone",
                                   "device_id",
                                   "device_name",
                                   "jailbreak",
                                   "net_type",
                                   "net_operator",
                                   "os",
                                   "package_name",
                                   "version",
                                   "model",
                                   "factory",
                                   "phone_number",
                                   "resolution",
                                   "is_notify",
                                   "total_mem_size",
                                   "availabel_mem_size",
                                   "total_disk_size",
                                   "availabel_disk_size",
                                   "battery_remain",
                                   "is_vpn",
                                   "client_ip",
                                   "country",
                                   "language",
                                   "channel_id",
                                   "game_ver",
                                   "bundle_id",
                                   "op_id",
                                   "opgame_id",
                                   "server_id",
                                   "server_type",
                                   "account",
                                   "account_regtime",
                                   "account_first_ingame_time",
                                   "role_id",
                                   "role_name",
                                   "role_level",
                                   "vip_level",
                                   "role_regtime",
                                   "role_power",
                                   "role_unionid",
                                   "role_paid",
                                   "role_type",
                                   "ad_user",
                                   "event_id",
                                   "loading_step",
                                   "is_key_loading_step",
                                   "extra_1",
                                   "extra_2",
                                   "extra_3",
                                   "extra_4",
                                   "extra_5",
                                   "extra_6",
                                   "extra_7",
                                   "extra_8",
                                   "extra_9",
                                   "extra_10",
                                   "merro_id",
                                   "qv_ad_id"};
// Columns count by position, so an extra or missing key shifts the ones after it. The assertion
// catches a changed count, but not a changed order.
static_assert(sizeof(kReportKeys) / sizeof(kReportKeys[0]) == 62, "the line has 62 columns");

const char kDefaultLogType[] = "pc_clientreport";

void LogLine(const char* text) { TelemetryLog(text); }

}  // namespace

// State owned jointly by the manager and its worker thread. The hooks are const and read without a
// lock. No path here takes one of the three mutexes while holding another; keep it so, or lock
// order starts to matter.
struct ReportMgr::Shared {
    explicit Shared(Hooks h) : hooks(std::move(h)) {}

    const Hooks hooks;

    std::mutex lock;  // guards queue
    std::condition_variable wake;
    std::deque<std::string> queue;
    // Atomic because the worker also reads it between posts, without the lock.
    std::atomic<bool> stop{false};

    std::mutex unanswered_lock;  // guards the three below
    bool unanswered_told = false;
    int64_t unanswered_told_at = 0;
    int unanswered_since = 0;  // posts without an answer since the last line

    // cause: what the last post met (the client's failure cause); the result's meaning without one.
    void NoteUnanswered(const std::string& url, int result, const std::string& cause) {
        const int64_t now = hooks.unix_time();
        std::string line;
        {
            std::lock_guard<std::mutex> guard(unanswered_lock);
            // The last condition handles a clock set back: with the last line at 1000 and now at
            // 900 the difference of -100 is below the pace, yet the line is written and the pace
            // restarts from 900.
            if (unanswered_told && now - unanswered_told_at < kUnansweredLinePace && now >= unanswered_told_at) {
                ++unanswered_since;
                return;
            }
            // Counts the silent failures between two lines, not the one being told: after three
            // suppressed posts the next line says "with 3 more posts". The first line has no
            // count.
            const std::string since =
                unanswered_told ? StringFormat(", with %d more posts since the last line", unanswered_since) : "";
            line = StringFormat(
                "[ReportMgr] the collection endpoint %s did not answer (%s); its events are lost%s (said at most once "
                "in 10 minutes).",
                UrlWithoutQuery(url).c_str(), cause.empty() ? HttpResult::Text(result) : cause.c_str(), since.c_str());
            unanswered_told = true;
            unanswered_told_at = now;
            unanswered_since = 0;
        }
        // Written after the guard is released, so a slow log does not hold up other threads whose
        // posts failed too.
        LogLine(line.c_str());
    }

    std::mutex params_lock;  // guards started and params
    bool started = false;
    std::shared_ptr<const ReportParamsSource> params;

    // Hands out a shared pointer, so the caller can read the source after the lock is released and
    // it stays alive meanwhile.
    std::shared_ptr<const ReportParamsSource> Params() {
        std::lock_guard<std::mutex> guard(params_lock);
        return params;
    }

    std::string Endpoint() const {
        std::string url = hooks.app_texts().report_url;
        return url.empty() ? std::string(kDefaultEndpoint) : url;
    }

    // Moves the ten oldest records (or all, when there are fewer) to batch. Caller holds lock.
    size_t TakeBatch(std::vector<std::string>& batch) {
        const size_t n = queue.size() <= kBatchSize ? queue.size() : kBatchSize;
        // The strings are moved out, and the erase below removes the emptied entries. With 12
        // records queued, ten go to the batch and two stay.
        batch.assign(std::make_move_iterator(queue.begin()),
                     std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(n)));
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }

    // Returns 0 when the service accepts, its own non-zero code when it refuses, or the
    // transport's result when the last try got no answer. An answer without an integer code uses
    // up a try, but if the last one is such an answer the return is still 0. The answer parameter
    // changes only when a post gets through.
    int PostJsonWithRetry(const std::string& url, const std::string& body, int attempts,
                          std::string& answer) {
        if (attempts < 1) attempts = 1;
        // The clamp above guarantees one pass through the loop, so this starting value is
        // overwritten before it can be returned.
        int result = 6;
        std::string cause;
        for (int i = 0; i < attempts; ++i) {
            std::string received;
            result = hooks.transport->Post(url, body, false, received, cause);
            if (result == 0) {
                answer = received;
                int code = 0;
                // Any integer code is the service's verdict; only a missing one is worth another try.
                if (ReadAnswerCode(received, code)) return code;
            }
        }
        // Only the last try decides: a failure followed by an answer is not noted, and several
        // failed tries in one call count as one post.
        if (result != 0) NoteUnanswered(url, result, cause);
        return result;
    }
};

ReportMgr& ReportMgr::GetInstance() {
    // Built on the first call, thread-safe under the language rules, and destroyed at process
    // exit.
    static ReportMgr instance;
    return instance;
}

// Fills each empty hook before the set becomes const in Shared, so the rest of the code calls
// hooks without checking them.
ReportMgr::ReportMgr(Hooks hooks) {
    if (!hooks.unix_time) hooks.unix_time = [] { return static_cast<int64_t>(std::time(nullptr)); };
    if (!hooks.local_date_time) hooks.local_date_time = [] { return GetDateTimeText(); };
    if (!hooks.local_address) hooks.local_address = [] { return GetLocalIpAddress(); };
    if (!hooks.app_texts) hooks.app_texts = [] { return GetAppReportTexts(); };
    if (!hooks.transport) hooks.transport = MakeHttpReportTransport();
    shared_ = std::make_shared<Shared>(std::move(hooks));
}

// Does not wait for the worker: a post under way finishes on its own thread, and records still
// queued are dropped.
ReportMgr::~ReportMgr() {
    // The worker owns its share of the state and ends at its next look at the flag.
    shared_->stop = true;
    // The flag is set before this lock is taken, so the worker either sees it in its wait
    // condition or is already asleep and gets the notification. Without the lock the notification
    // could fall between its check and its sleep and be lost.
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->wake.notify_all();
}

// A call while already started does nothing, and its params are ignored. The params are stored
// before the thread is created.
void ReportMgr::Start(std::shared_ptr<const ReportParamsSource> params) {
    std::lock_guard<std::mutex> guard(shared_->params_lock);
    if (shared_->started) return;
    shared_->started = true;
    shared_->params = std::move(params);
    try {
        // The thread gets its own copy of the shared pointer, which keeps the queue and the locks
        // alive after the manager is gone.
        std::thread(&ReportMgr::Run, shared_).detach();
    } catch (const std::exception&) {
        // No thread: records stay queued; a later Start may try again.
        shared_->started = false;
        LogLine("[GameLauncher] ReportMgr worker could not start.");
    }
}

// Returns without waiting for the worker, which leaves the queue unsent. Does nothing when no
// worker was started.
void ReportMgr::Stop() {
    {
        std::lock_guard<std::mutex> guard(shared_->params_lock);
        if (!shared_->started) return;
        shared_->started = false;
    }
    // Setting the flag under the queue lock keeps the worker from missing it between checking its
    // condition and going to sleep.
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->stop = true;
    shared_->wake.notify_all();
}

std::string ReportMgr::Report(const std::string& event_id, const std::string& label, int code,
                              const std::string& result, const std::string& log_type,
                              const std::string& extra) {
    // Built before the lock is taken, because the address lookup and the parameter read may be
    // slow and would block the worker and other callers.
    std::string record = BuildEventRecord(event_id, label, code, result, log_type, extra, false, "");
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->queue.push_back(record);
    // The worker goes back to sleep if this is the only record; it waits for a second one.
    shared_->wake.notify_all();
    return record;
}

// Blocks the caller for a single try. The return value is true whatever the outcome, so it says
// nothing about delivery.
bool ReportMgr::ReportNow(const std::string& event_id, const std::string& label, int code,
                          const std::string& result, const std::string& log_type) {
    const std::string record = BuildEventRecord(event_id, label, code, result, log_type, "", false, "");
    std::string answer;
    PostJsonWithRetry(Endpoint(), BuildBatchBody({record}), 1, answer);
    return true;
}

bool ReportMgr::ReportNowWithExtra(const std::string& event_id, const std::string& label, int code,
                                   const std::string& result, const std::string& extra4,
                                   const std::string& log_type) {
    // The true flag makes extra4 take the place of the download size in its column.
    const std::string record = BuildEventRecord(event_id, label, code, result, log_type, "", true, extra4);
    std::string answer;
    PostJsonWithRetry(Endpoint(), BuildBatchBody({record}), 1, answer);
    return true;
}

int ReportMgr::PostJsonWithRetry(const std::string& url, const std::string& body, int attempts,
                                 std::string& answer) {
    return shared_->PostJsonWithRetry(url, body, attempts, answer);
}

// True means failure here: a non-zero code or no answer on the last try gives true, while code 0
// gives false. An answer without a readable code is tried again and, if it is the last, also gives
// false. Failed forms are not passed to NoteUnanswered.
bool ReportMgr::PostFormWithRetry(const std::string& url, const ReportTransport::Fields& text_fields,
                                  const ReportTransport::Fields& file_fields, int attempts,
                                  std::string& answer, long attempt_seconds) {
    if (attempts < 1) attempts = 1;
    int result = 6;
    for (int i = 0; i < attempts; ++i) {
        std::string received;
        result = shared_->hooks.transport->PostForm(url, text_fields, file_fields, attempt_seconds, received);
        if (result == 0) {
            answer = received;
            int code = 0;
            if (ReadAnswerCode(received, code)) return code != 0;
        }
    }
    return result != 0;
}

// Works in two layers: the column values gather in a map, which becomes one delimited line, and
// that line goes into the "extra" member of a small JSON object. Later assignments overwrite
// earlier ones, so the run's values have to be set before the event's own.
std::string ReportMgr::BuildEventRecord(const std::string& event_id, const std::string& label, int code,
                                        const std::string& result, const std::string& log_type,
                                        const std::string& extra, bool with_extra4,
                                        const std::string& extra4) {
    std::map<std::string, std::string> fields;
    const std::shared_ptr<const ReportParamsSource> params = shared_->Params();
    // Before Start there is no source: the columns it feeds stay empty unless set below, and the
    // line begins with "plat__clientreport".
    if (params) {
        const ReportRunFields run = params->Read();
        fields["gameid"] = run.game_id;
        fields["device_id"] = UrlEncodeRfc3986(run.device_id);
        fields["os"] = UrlEncodeRfc3986(run.os_text);
        fields["language"] = run.language;
        fields["version"] = UrlEncodeRfc3986(run.launcher_version);
        fields["resolution"] = run.screen_size;
        fields["channel_id"] = run.channel_id;
        fields["game_ver"] = UrlEncodeRfc3986(run.game_version);
        fields["bundle_id"] = run.package_id;
        fields["op_id"] = run.op_id;
        fields["opgame_id"] = run.op_game_id;
        fields["account"] = run.account;
        char megabytes[64];
        // Bytes to megabytes with two decimals: 1572864 becomes "1.50".
        std::snprintf(megabytes, sizeof megabytes, "%.2f",
                      static_cast<double>(run.download_size) * (1.0 / 1048576.0));
        fields["extra_4"] = megabytes;
        fields["extra_5"] = run.step_elapsed;
        fields["extra_7"] = run.spare_text;
    }
    const std::string client_ip = shared_->hooks.local_address();
    const std::string type = log_type.empty() ? std::string(kDefaultLogType) : log_type;
    const std::string local_time = shared_->hooks.local_date_time();
    // Read once and used for both create_time and timestamp, so the two cannot differ within a
    // record.
    const std::string now = std::to_string(shared_->hooks.unix_time());

    Json::Value record(Json::objectValue);
    record["tag"] = "Zephra_ClientReport";
    record["event_id"] = event_id;
    // The label member carries the log type; the caller's label travels in the extra_1 column.
    record["event_label"] = UrlEncodeRfc3986(type);
    record["create_time"] = now;
    record["description"] = "";
    record["stack"] = "";

    fields["log_type"] = type;
    fields["createtime_local"] = local_time;
    fields["timestamp"] = now;
    fields["event_id"] = event_id;
    fields["client_ip"] = client_ip;
    fields["extra_1"] = label;
    fields["extra_2"] = std::to_string(code);
    // Encoding turns a '|' inside the result into %7C, so it cannot split the column.
    fields["extra_3"] = UrlEncodeRfc3986(result);
    if (with_extra4) {
        // The log-upload record carries the archive's address here and the application's own
        // version text; the update's step values do not belong to it.
        fields["version"] = shared_->hooks.app_texts().launcher_version;
        fields["extra_4"] = extra4;
        fields["extra_5"] = "";
        fields["extra_6"] = "";
        fields["extra_7"] = "";
    } else {
        // The extra argument is used on this branch only; with_extra4 discards it.
        fields["extra_6"] = extra;
    }
    const auto game = fields.find("gameid");
    record["extra"] = BuildClientReportLine(game == fields.end() ? std::string() : game->second, fields);
    return WriteCompactJson(record);
}

// A key without a value still gets its delimiter, and so does the last column. With log_type "a"
// and gameid "7" the line is "plat_7_clientreport", a tab, "a|7|" and 60 more bars.
std::string ReportMgr::BuildClientReportLine(const std::string& game_id,
                                             const std::map<std::string, std::string>& fields) {
    std::string line = "plat_" + game_id + "_clientreport\t";
    for (const char* key : kReportKeys) {
        const auto it = fields.find(key);
        if (it != fields.end()) line += it->second;
        line += '|';
    }
    return line;
}

// The records are finished JSON texts and are joined without parsing. Each ends in the line feed
// from WriteCompactJson, which JSON allows as blank space before the comma or bracket. No records
// give "[]".
std::string ReportMgr::BuildBatchBody(const std::vector<std::string>& records) {
    std::string body = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) body += ',';
        body += records[i];
    }
    body += ']';
    return body;
}

std::string ReportMgr::Endpoint() const { return shared_->Endpoint(); }

// A momentary count that leaves out the batch the worker has already taken.
size_t ReportMgr::QueuedCount() const {
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->queue.size();
}

void ReportMgr::Run(std::shared_ptr<Shared> shared) {
    // Thread entry: nothing may leave it.
    try {
        // Looked up at the first batch and then kept, so a report URL changed later does not reach
        // a running worker.
        std::string endpoint;
        if (shared->stop) return;
        for (;;) {
            std::vector<std::string> batch;
            {
                std::unique_lock<std::mutex> guard(shared->lock);
                // The condition is checked before sleeping, so records queued before the thread
                // began are found, and a spurious wake-up does no harm. A single record waits for
                // company.
                shared->wake.wait(guard, [&] { return shared->queue.size() >= 2 || shared->stop; });
                if (shared->stop) {
                    LogLine("[GameLauncher] ReportMgr::Run exit step one.");
                    return;
                }
                // Taken under the lock but posted after this block ends, so Report is not held up
                // by the network.
                shared->TakeBatch(batch);
            }
            if (!batch.empty()) {
                // By the first batch the run controller has read init.dat and set the report URL.
                if (endpoint.empty()) endpoint = shared->Endpoint();
                const std::string body = BuildBatchBody(batch);
                std::string answer;
                // Any non-zero result, the service's refusal included, earns one more post of the
                // same body. The second result is ignored, and the batch is gone either way.
                if (shared->PostJsonWithRetry(endpoint, body, 1, answer) != 0) {
                    // Checked between the two tries so that a stop does not have to wait for a
                    // second request.
                    if (shared->stop) {
                        LogLine("[GameLauncher] ReportMgr::Run exit  step two.");
                        return;
                    }
                    shared->PostJsonWithRetry(endpoint, body, 1, answer);
                }
            }
            if (shared->stop) {
                LogLine("[GameLauncher] ReportMgr::Run exit  step three.");
                return;
            }
        }
    } catch (...) {
        // Out of memory while building a batch: the reporter falls silent rather than end the process.
    }
}
