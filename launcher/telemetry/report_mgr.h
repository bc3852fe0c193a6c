#pragma once
// The client event reporter. Any part of the launcher reports a product event by id; the reporter
// turns it into one JSON record, queues it and a worker thread posts the queue in batches of at
// most ten to the collection endpoint. The start-up, exit and log-upload records go out at once on
// the caller's thread instead.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report_params.h"
#include "report_transport.h"

class ReportMgr {
  public:
    // What the reporter takes from its surroundings. Every member left empty gets the real one: the
    // system clock, the machine's address, HttpClient, the application's report texts.
    struct Hooks {
        std::function<int64_t()> unix_time;
        std::function<std::string()> local_date_time;
        std::function<std::string()> local_address;
        std::function<AppReportTexts()> app_texts;
        std::shared_ptr<ReportTransport> transport;
    };

    static constexpr size_t kBatchSize = 10;
    // A collection endpoint that does not answer is said in the log once, then at most once in
    // this many seconds with the count of posts lost in between: reports go at every step of a
    // run, and a line for each would bury the rest of the log.
    static constexpr int64_t kUnansweredLinePace = 600;
    // Where records go when init.dat names no collect_url.
    static const char kDefaultEndpoint[];

    // The process-wide reporter, built on first use.
    static ReportMgr& GetInstance();

    explicit ReportMgr(Hooks hooks = Hooks());
    ~ReportMgr();
    ReportMgr(const ReportMgr&) = delete;
    ReportMgr& operator=(const ReportMgr&) = delete;

    // The first call keeps the run parameters and starts the worker; later calls do nothing while
    // the reporter runs.
    void Start(std::shared_ptr<const ReportParamsSource> params);
    // Sets the stop flag and wakes the worker, which ends at its next check; waits for nothing and
    // sends nothing. Records still queued stay unsent.
    void Stop();

    // Builds one record, queues it, wakes the worker and returns the record text. Never sends on the
    // caller's thread; works before Start and after Stop too.
    std::string Report(const std::string& event_id, const std::string& label, int code,
                       const std::string& result, const std::string& log_type, const std::string& extra);
    // Builds one record and posts it at once, one attempt, on the caller's thread. Always true: the
    // caller has nothing to do with the outcome.
    bool ReportNow(const std::string& event_id, const std::string& label, int code, const std::string& result,
                   const std::string& log_type);
    // As ReportNow, with the caller's text as "extra_4" and the application's own version text.
    bool ReportNowWithExtra(const std::string& event_id, const std::string& label, int code,
                            const std::string& result, const std::string& extra4,
                            const std::string& log_type);

    // Posts body up to attempts times (at least once). Returns the answer's integer "code" as soon
    // as an answer carries one; otherwise the HttpResult of the last attempt (0 when it arrived but
    // had no integer code). answer gets the body of the last answer that arrived.
    int PostJsonWithRetry(const std::string& url, const std::string& body, int attempts, std::string& answer);
    // Posts a multipart form up to attempts times, each bounded by attempt_seconds when above 0. True
    // when it failed: an answer with an integer "code" other than 0, or a last attempt that failed
    // in transport. False when accepted.
    bool PostFormWithRetry(const std::string& url, const ReportTransport::Fields& text_fields,
                           const ReportTransport::Fields& file_fields, int attempts, std::string& answer,
                           long attempt_seconds = 0);

    // The record of one event, with its final line feed.
    std::string BuildEventRecord(const std::string& event_id, const std::string& label, int code,
                                 const std::string& result, const std::string& log_type,
                                 const std::string& extra, bool with_extra4, const std::string& extra4);
    // "plat_<gameid>_clientreport" TAB and then the 62 report values, each followed by "|".
    static std::string BuildClientReportLine(const std::string& game_id,
                                             const std::map<std::string, std::string>& fields);
    // "[" records joined by "," "]".
    static std::string BuildBatchBody(const std::vector<std::string>& records);

    // The collection endpoint: the application's report URL, else the default.
    std::string Endpoint() const;
    // Records waiting in the queue (for diagnostics and the load check).
    size_t QueuedCount() const;

  private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};
