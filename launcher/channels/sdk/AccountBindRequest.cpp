#include "AccountBindRequest.h"

#include <regex>

#include "foundation/file_logger.h"
#include "foundation/http_client.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
constexpr int kTries = 3;
}

void AccountBindRequest::Run() {
    int result = HttpResult::Failed;
    std::string answer;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // A new client each try: a failed transfer leaves nothing behind for the next one.
        HttpClient client;
        answer.clear();
        int json = 0;
        result = client.Post(url, body, answer, std::string(), json);
        if (result == HttpResult::Ok) break;
    }
    WriteLog(L"[AccountBind] Request code: %d, data: %ls", result, Utf8ToWide(MaskedForLog(answer)).c_str());
    if (handler) handler(result, answer);
}

std::string AccountBindRequest::MaskedForLog(const std::string& answer) {
    // The ticket is the player's union-account credential.
    static const std::regex ticket("(\"osdk_ticket\"\\s*:\\s*\")([^\"]*)(\")");
    std::string out;
    auto begin = std::sregex_iterator(answer.begin(), answer.end(), ticket);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        out.append(answer, last, static_cast<size_t>(m.position(0)) - last);
        out += m.str(1) + "***(" + std::to_string(m.length(2)) + ")" + m.str(3);
        last = static_cast<size_t>(m.position(0) + m.length(0));
    }
    out.append(answer, last, std::string::npos);
    return out;
}

}  // namespace GAMELAUNCHER
