#pragma once
// The reporters' way onto the network. The launcher sends through the foundation's HttpClient, a
// fresh client for every request; tests put a recording double in its place.
#include <map>
#include <memory>
#include <string>

class ReportTransport {
  public:
    using Fields = std::map<std::string, std::string>;

    virtual ~ReportTransport() = default;
    // Each request returns an HttpResult (0 when the transfer completed) and, when an answer body
    // arrived, copies it into answer; otherwise answer keeps what it held. A post also says what a
    // transfer that failed met, in the words of the client's failure cause ("certificate not
    // trusted (certificate has expired), curl 60"), or leaves cause empty.
    virtual int Post(const std::string& url, const std::string& body, bool json_content_type,
                     std::string& answer, std::string& cause) = 0;
    // total_seconds above 0 bounds the whole request (an upload on a slow link, an answer that
    // trickles); 0: the connect and stall limits only.
    virtual int PostForm(const std::string& url, const Fields& text_fields, const Fields& file_fields,
                         long total_seconds, std::string& answer) = 0;
    // timeout_seconds below 0: no time limit of the request's own.
    virtual int Get(const std::string& url, int timeout_seconds, std::string& answer) = 0;
};

// The transport over HttpClient.
std::shared_ptr<ReportTransport> MakeHttpReportTransport();
