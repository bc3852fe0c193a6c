/*
 * Carries the reporters' requests over HttpClient, behind the ReportTransport interface. Each
 * method turns a standard exception into HttpResult::Failed, so callers have a single result to
 * check and their retry loops go on after a throw.
 */
#include <exception>

#include "foundation/http_client.h"
#include "report_transport.h"

namespace {

// Every request on a fresh HttpClient: a client serves one request at a time and the reporters
// send from several threads at once.
class HttpReportTransport : public ReportTransport {
  public:
    int Post(const std::string& url, const std::string& body, bool json_content_type, std::string& answer,
             std::string& cause) override {
        // Cleared before the try block, so a cause from an earlier attempt cannot survive an
        // exception; the caller then falls back to the result's own text.
        cause.clear();
        try {
            HttpClient client;
            int json = json_content_type ? 1 : 0;
            const int result = client.Post(url, body, answer, std::string(), json);
            if (result != HttpResult::Ok) cause = client.LastFailureCause();
            return result;
        } catch (const std::exception&) {
            return HttpResult::Failed;
        }
    }
    int PostForm(const std::string& url, const Fields& text_fields, const Fields& file_fields,
                 long total_seconds, std::string& answer) override {
        try {
            HttpClient client;
            // The limit is a setting of the client, so it has to be in place before the form is
            // posted.
            client.SetTotalTimeLimit(total_seconds);
            return client.PostForm(url, text_fields, file_fields, answer);
        } catch (const std::exception&) {
            return HttpResult::Failed;
        }
    }
    int Get(const std::string& url, int timeout_seconds, std::string& answer) override {
        try {
            HttpClient client;
            return client.Get(url, answer, std::wstring(), std::string(), timeout_seconds);
        } catch (const std::exception&) {
            return HttpResult::Failed;
        }
    }
};

}  // namespace

std::shared_ptr<ReportTransport> MakeHttpReportTransport() { return std::make_shared<HttpReportTransport>(); }
