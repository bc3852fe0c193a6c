/*
 * Stands in for the network in tests of report sending: every request becomes a Call, and a Reply
 * decides what the sender sees. Post, PostForm and Get fill in the parts of the Call they know and
 * hand it to Answer, which picks the reply, stores the call and wakes waiters. One mutex covers
 * the call list, so a worker thread may post while the test thread reads Calls or blocks in
 * WaitForCalls.
 */
#pragma once
// A transport double: answers each request from a script and records what was asked, and on
// which thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "report_transport.h"

class RecordingTransport : public ReportTransport {
  public:
    struct Reply {
        Reply(int r, std::string b = std::string(), std::string c = std::string())
            : result(r), body(std::move(b)), cause(std::move(c)) {}
        int result;
        std::string body;   // empty: no body arrived
        std::string cause;  // what a failed post met
    };
    struct Call {
        std::string kind;  // "post", "form" or "get"
        std::string url;
        std::string body;
        bool json = false;
        Fields text_fields;
        Fields file_fields;
        // Stays 0 for a plain post, which is given no limit.
        int timeout = 0;
        std::thread::id thread;
    };

    // The second argument answers each request made after the script is used up; by default that
    // is result 0 with code 0.
    explicit RecordingTransport(std::vector<Reply> script = {}, Reply otherwise = {0, "{\"code\":0}"})
        : script_(std::move(script)), otherwise_(std::move(otherwise)) {}

    int Post(const std::string& url, const std::string& body, bool json, std::string& answer,
             std::string& cause) override {
        Call call;
        call.kind = "post";
        call.url = url;
        call.body = body;
        call.json = json;
        return Answer(std::move(call), answer, &cause);
    }
    int PostForm(const std::string& url, const Fields& text, const Fields& files, long total_seconds,
                 std::string& answer) override {
        Call call;
        call.kind = "form";
        call.timeout = static_cast<int>(total_seconds);
        call.url = url;
        call.text_fields = text;
        call.file_fields = files;
        return Answer(std::move(call), answer);
    }
    int Get(const std::string& url, int timeout, std::string& answer) override {
        Call call;
        call.kind = "get";
        call.url = url;
        call.timeout = timeout;
        return Answer(std::move(call), answer);
    }

    // A copy, so the test can walk it while a worker adds more.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    // Waits until at least n requests were made; false after the time limit.
    bool WaitForCalls(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return calls_.size() >= n; });
    }

  private:
    int Answer(Call call, std::string& answer, std::string* cause = nullptr) {
        std::lock_guard<std::mutex> guard(lock_);
        call.thread = std::this_thread::get_id();
        // The number of calls already stored is the index into the script, so the reply must be
        // picked before push_back: with two replies, calls 0 and 1 take them and call 2 gets
        // otherwise_.
        const Reply reply = calls_.size() < script_.size() ? script_[calls_.size()] : otherwise_;
        calls_.push_back(std::move(call));
        if (cause) *cause = reply.cause;
        // Leaving the caller's string alone lets a test see that a failed post kept the earlier
        // answer.
        if (!reply.body.empty()) answer = reply.body;
        changed_.notify_all();
        return reply.result;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Reply> script_;
    Reply otherwise_;
    std::vector<Call> calls_;
};
