// The incremental update's version checks: ver.ini (the installed version the request sends and
// the install writes) and the version request with the reading of its answer.
#include "foundation/curl_download_task.h"

#include "incre_upgrade_handler.h"

#include <atomic>

#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_client.h"
#include "foundation/string_util.h"
#include "foundation/url_for_log.h"
#include "foundation/url_transport.h"
#include "ver_code.h"

namespace GAMELAUNCHER {

int64_t AnnouncedPackageSize(const std::string& url) {
    return static_cast<int64_t>(GetRemoteFileSize(url.c_str()));
}

bool IncreUpgradeHandler::WriteVersionIni(const std::wstring& version, const std::wstring& verCode) {
    const std::wstring ini = GameFolder() + L"ver.ini";
    const std::wstring next = ini + L".new";
    DeleteFileW(next.c_str());
    if (PathIsExistingFile(ini) && !CopyFileW(ini.c_str(), next.c_str(), FALSE)) return false;
    if (!version.empty() && !WriteIniText(next, L"General", L"version", version)) return false;
    if (!verCode.empty() && !WriteIniText(next, L"General", L"ver_code", verCode)) return false;
    if (!PathIsExistingFile(next)) return true;  // nothing to write
    if (!MoveFileExW(next.c_str(), ini.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(next.c_str());
        return false;
    }
    return true;
}

void IncreUpgradeHandler::ReadVersionIni() {
    const std::wstring ini = GameFolder() + L"ver.ini";
    if (!PathIsExistingFile(ini)) return;
    std::string version = WideToUtf8(ReadIniText(ini, L"General", L"version"));
    TrimLeft(version);
    TrimRight(version);
    params_->version = version;
    const std::wstring verCode = ReadIniText(ini, L"General", L"ver_code");
    int32_t number = 0;
    if (ReadVerCode(WideToUtf8(verCode), number) == VerCodeReading::NotAWholeNumber) {
        // Never its leading digits: "1.0.4" asked as version 1 brings the full package.
        unusableVerCode_ = verCode;
        // An install of an earlier launcher wrote a dotted version of the answer there (the record
        // keeps the version its last install wrote): the run asks as an install without a version,
        // so that the service's full package brings a whole number. Refused, it locked every
        // later update out, and the player could mend it only by hand.
        verCodeOfAnInstall_ = verCode == ReadUnzipInfo(L"vercode");
        if (verCodeOfAnInstall_) params_->ver_code = 0;
    } else {
        unusableVerCode_.clear();
        verCodeOfAnInstall_ = false;
        params_->ver_code = number;
    }
    params_->Wrote(UpdateParams::Written::Version);
}

bool IncreUpgradeHandler::RequestVersionInfo(GameVersionInfo& info) {
    const std::string url =
        BuildVersionRequestUrl(params_->update_request_url, params_->branch_id, params_->game_id,
                               params_->op_id, params_->ver_code, static_cast<uint32_t>(UnixSeconds()));
    // The answer's MD5s are all that vouch for the packages, whose program then runs: an answer
    // over plain HTTP can be changed on the way. Said once per process, of the address asked or of
    // the one a redirect took the request to (an address on this machine that sends it on);
    // nothing is refused (a publisher's own test service may speak plain HTTP).
    static std::atomic<bool> plainHttpTold{false};
    const auto warnOfPlainHttp = [](const std::string& address) {
        if (!IsPlainHttpOffLoopback(address) || plainHttpTold.exchange(true)) return;
        WriteLog(L"[IncreUpgradeHandler] warning: the version answer is asked over plain HTTP from %ls; serve it "
                 L"over HTTPS.",
                 Utf8ToWide(UrlWithoutQuery(address)).c_str());
    };
    warnOfPlainHttp(url);
    HttpClient client;
    // An error page is no answer, whatever it holds: a 5xx with a JSON "code" 0 read as current.
    client.SetOnlySuccessStatusAnswers(true);
    std::string body;
    const int http = client.Get(url, body, std::wstring(), std::string(), 30);
    warnOfPlainHttp(client.LastEffectiveUrl());
    if (http != HttpResult::Ok) {
        // The address carries no secret, but its query is left out as in every log line.
        WriteLog(L"[IncreUpgradeHandler] Request Network of Incre Upgrade error: %d (%ls), address %ls", http,
                 Utf8ToWide(client.LastFailureCause()).c_str(), Utf8ToWide(UrlWithoutQuery(url)).c_str());
        return false;
    }
    int code = -1;
    const VersionAnswerStatus status = ParseVersionAnswer(body, info, &AnnouncedPackageSize, &code);
    const std::wstring answer = Utf8ToWide(body.substr(0, 1500));
    switch (status) {
        case VersionAnswerStatus::Ok:
            WriteLog(L"[IncreUpgradeHandler] asked with interior_version=%d, the answer offers %ls",
                     static_cast<int>(params_->ver_code), Utf8ToWide(DescribeVersionAnswer(info)).c_str());
            return true;
        case VersionAnswerStatus::AnswerFailed:
            PushWarning("server", "developer", "url:" + url + ", result:" + body, "104001",
                        std::to_string(code), "请求游戏包版本信息异常",
                        "游戏版本信息接口请求错误，错误码：" + std::to_string(code));
            WriteLog(L"[IncreUpgradeHandler] Request Incre Upgrade failed: %s (HTTP %ld)", answer.c_str(),
                     client.LastHttpStatus());
            return false;
        case VersionAnswerStatus::SubPackageInvalid:
            WriteLog(L"[IncreUpgradeHandler] request update data subpackage_files error: %s", answer.c_str());
            return false;
        case VersionAnswerStatus::IncrementInvalid:
            WriteLog(L"[IncreUpgradeHandler] request update data error: %s", answer.c_str());
            return false;
        case VersionAnswerStatus::IncrementNoVersion:
            WriteLog(L"[IncreUpgradeHandler] request update data no ver_code: %s", answer.c_str());
            return false;
        case VersionAnswerStatus::VersionNotANumber: {
            // ver.ini would record it as ver_code, which no later request could send.
            std::string field, value;
            FindVersionNotANumber(info, field, value);
            WriteLog(L"[IncreUpgradeHandler] the version answer's %ls \"%ls\" is not a whole number: nothing is "
                     L"fetched (interior_version and increment_version must be digits only, at most 2147483647, "
                     L"such as \"105\": ver.ini records them as ver_code, which the next request sends), answer %s",
                     Utf8ToWide(field).c_str(), Utf8ToWide(value).c_str(), answer.c_str());
            return false;
        }
        case VersionAnswerStatus::UnsafeVersion:
            // The versions become folder and file names of the update, and its folder is
            // deleted afterwards: a name such as "..\\x" must never get there.
            WriteLog(L"[IncreUpgradeHandler] request update data unusable version: %s", answer.c_str());
            return false;
    }
    return false;
}

void IncreUpgradeHandler::WarnOfRollBack(const GameVersionInfo& info) const {
    // A roll-back is the publisher's right and is installed; an answer that offers an older full
    // package by mistake (one static answer for every version) reinstalls the game at every start.
    const std::string& offered = info.interiorVersion;
    if (offered.empty() || offered.size() > 9 ||
        offered.find_first_not_of("0123456789") != std::string::npos || std::stol(offered) >= params_->ver_code)
        return;
    WriteLog(L"[IncreUpgradeHandler] warning: the version answer offers the full package of version %ls, below the "
             L"installed ver_code %d; installing it (a roll-back).",
             Utf8ToWide(offered).c_str(), static_cast<int>(params_->ver_code));
}

}  // namespace GAMELAUNCHER
