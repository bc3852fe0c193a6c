// Load check of the client event reporter: 8 threads report 10,000 events while the worker posts
// them to the loopback server; prints what the server received, what was lost, the posts made and
// the peak memory. Run through bench/report_load_check.sh, which starts the server.
//   report_load_check.exe PORT [THREADS] [EVENTS]
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/http_client.h"
#include "report_mgr.h"

namespace {

// The route, the posts and the control calls that clear and list requests all use this prefix, so
// the final count looks only at requests under it.
const char kPrefix[] = "/report-load/";

// Counts the posts the worker makes and how many of them failed in transport.
class CountingTransport : public ReportTransport {
  public:
    // Wraps the transport that does the sending. The pointer is shared with main, which reads the
    // counts after the manager has stopped.
    explicit CountingTransport(std::shared_ptr<ReportTransport> inner) : inner_(std::move(inner)) {}
    int Post(const std::string& url, const std::string& body, bool json, std::string& answer,
             std::string& cause) override {
        // Counted before the call, so posts includes one still in flight, while failed grows only
        // once the inner transport has returned a nonzero result.
        ++posts;
        const int result = inner_->Post(url, body, json, answer, cause);
        if (result != 0) ++failed;
        return result;
    }
    // PostForm and Get pass straight through uncounted, so the printed totals cover Post alone.
    int PostForm(const std::string& url, const Fields& text, const Fields& files, long total_seconds,
                 std::string& answer) override {
        return inner_->PostForm(url, text, files, total_seconds, answer);
    }
    int Get(const std::string& url, int timeout, std::string& answer) override {
        return inner_->Get(url, timeout, answer);
    }
    // Atomic because main polls the count while the manager's worker is posting.
    std::atomic<long> posts{0};
    std::atomic<long> failed{0};

  private:
    std::shared_ptr<ReportTransport> inner_;
};

class LoadParams : public ReportParamsSource {
  public:
    // Builds the same fixed fields at each call and touches no shared state, so it does not matter
    // which thread asks.
    ReportRunFields Read() const override {
        ReportRunFields run;
        run.game_id = "9001";
        run.device_id = "load-check-device";
        run.os_text = "Windows 10";
        run.language = "en";
        run.launcher_version = "1.2.6.1001";
        run.op_id = "3833";
        return run;
    }
};

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" is
// found twice in "aaaa". The text sought must not be empty, or the search would stay at one
// position for ever.
size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_load_check PORT [THREADS] [EVENTS]\n");
        return 2;
    }
    const std::string base = std::string("http://127.0.0.1:") + argv[1];
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    const int events = argc > 3 ? std::atoi(argv[3]) : 10000;
    // A count that is not a number comes out of atoi as 0 and is refused here. With at least as
    // many events as threads, each thread has a record to report.
    if (threads < 1 || events < threads) {
        std::fprintf(stderr, "bad thread or event count\n");
        return 2;
    }

    std::string answer;
    int json = 1;
    // Drops what an earlier run left under the prefix, which would otherwise be counted as
    // received. The result is not looked at: the route call that follows shows whether the server
    // answers.
    HttpClient().Post(base + "/_ctl/clear?prefix=" + kPrefix, "", answer, "", json);
    const std::string route = std::string("{\"path\":\"") + kPrefix + "collect\",\"json\":{\"code\":0}}";
    if (HttpClient().Post(base + "/_ctl/route", route, answer, "", json) != 0) {
        std::fprintf(stderr, "loopback server not reachable at %s\n", base.c_str());
        return 1;
    }

    auto counting = std::make_shared<CountingTransport>(MakeHttpReportTransport());
    ReportMgr::Hooks hooks;
    const std::string url = base + kPrefix + "collect";
    // The hook holds its own copy of the address, so it does not depend on the local string.
    hooks.app_texts = [url] {
        AppReportTexts texts;
        texts.report_url = url;
        return texts;
    };
    hooks.transport = counting;
    ReportMgr mgr(hooks);
    // Started before the reporting threads, so that queueing and posting compete as they would
    // under real load.
    mgr.Start(std::make_shared<LoadParams>());

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The remainder goes to the first threads, one record each: 10003 events on 8 threads give
        // three shares of 1251 and five of 1250, which add up to 10003.
        const int share = events / threads + (t < events % threads ? 1 : 0);
        // The thread's number and share are copied because both change with the loop; the manager
        // can be taken by reference since all threads are joined before it goes.
        workers.emplace_back([&mgr, t, share] {
            for (int i = 0; i < share; ++i) {
                mgr.Report(std::to_string(80000 + t), "load check", i, "ok", "pc_clientreport", "");
            }
        });
    }
    for (auto& w : workers) w.join();
    // Covers the Report calls alone, up to the last thread's return; posts may still be under way.
    const double reported_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The worker drains the queue down to a lone record (which waits for a second one); allow
    // two minutes, then wait until the last post has settled.
    long last_posts = -1;
    // 1200 passes of 100 ms make the two minutes. Since last_posts begins at -1, the first pass
    // cannot end the loop: the count must be the same at two looks in a row.
    for (int i = 0; i < 1200; ++i) {
        const long posts = counting->posts;
        if (mgr.QueuedCount() < 2 && posts == last_posts) break;
        last_posts = posts;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Includes the 100 ms pause before the look that ended the wait, so small differences between
    // runs mean little.
    const double drained_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Read before Stop, so it shows the queue as the wait left it.
    const size_t left = mgr.QueuedCount();
    mgr.Stop();

    std::string recorded;
    HttpClient().Get(base + "/_ctl/requests?prefix=" + kPrefix, recorded, L"", "", 60);
    // Counts the marker text and not the requests, because one post can carry several records. The
    // figure holds as long as each record contains the marker once.
    const size_t received = CountOf(recorded, "Zephra_ClientReport");

    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);

    std::printf("threads:              %d\n", threads);
    std::printf("records reported:     %d\n", events);
    std::printf("records received:     %zu\n", received);
    // Both counts are made signed before the subtraction, so receiving more than was reported
    // prints a negative loss and not a huge number.
    std::printf("records lost:         %lld (of which still queued: %zu)\n",
                static_cast<long long>(events) - static_cast<long long>(received), left);
    std::printf("posts made:           %ld (failed in transport: %ld)\n", counting->posts.load(),
                counting->failed.load());
    std::printf("reporting took:       %.2f s; all sent after %.2f s\n", reported_s, drained_s);
    std::printf("peak working set:     %.1f MiB\n", memory.PeakWorkingSetSize / 1048576.0);
    std::printf("peak private bytes:   %.1f MiB\n", memory.PeakPagefileUsage / 1048576.0);
    HttpClient().Post(base + "/_ctl/clear?prefix=" + kPrefix, "", answer, "", json);
    return 0;
}
