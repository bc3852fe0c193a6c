#include "AccountBindRequest.h"

#include "MaskedAnswer.h"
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
    return MaskJsonMembers(answer, {"osdk_ticket"});
}

}  // namespace GAMELAUNCHER
