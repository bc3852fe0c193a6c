#pragma once
// One call of the union-account service: a form POST with up to three tries, run on a thread of
// its own; the answer handler runs on that thread.
#include <functional>
#include <string>

namespace GAMELAUNCHER {

using AccountAnswerFn = std::function<void(const int& code, const std::string& text)>;

struct AccountBindRequest {
    std::string url;
    std::string body;
    AccountAnswerFn handler;

    // Up to three tries, the next at once after a failed one; logs the last result (secrets
    // masked) and hands (result, answer text) to the handler.
    void Run();

    // The answer text fit for the log: the value of every "osdk_ticket" member replaced by
    // "***(N)", N its length (an answer that is no JSON masked whole).
    static std::string MaskedForLog(const std::string& answer);
};

}  // namespace GAMELAUNCHER
