// The incremental update's version checks: ver.ini (the installed version the request sends and
// the install writes) and the version request with the reading of its answer.
#include "foundation/curl_download_task.h"

#include "incre_upgrade_handler.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_client.h"
#include "foundation/string_util.h"
#include "foundation/url_for_log.h"
#include "foundation/url_transport.h"
#include "ver_code.h"

namespace GAMELAUNCHER {

int64_t AnnouncedPackageSize(const std::string& url, int timeoutSeconds) {
    // Asked once per address in a process: the run controller's new runs (a failed full package,
    // the player's retry) ask for the same packages.
    static std::mutex lock;
    static std::map<std::string, int64_t> known;
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = known.find(url);
        if (found != known.end()) return found->second;
    }
    const int64_t size = static_cast<int64_t>(GetRemoteFileSize(url.c_str(), timeoutSeconds));
    std::lock_guard<std::mutex> hold(lock);
    known[url] = size;
    return size;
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
        // An install of an earlier launcher wrote a dotted version of the answer there: the record
        // keeps a version of that form that an install wrote (the same one, or the next one of an
        // install that failed after it). The run then asks as an install without a version, so
        // that the service's full package brings a whole number. Refused, it locked every later
        // update out, and the player could mend it only by hand.
        const std::wstring recorded = ReadUnzipInfo(L"vercode");
        int32_t recordedNumber = 0;
        verCodeOfAnInstall_ =
            recorded == verCode || (!recorded.empty() && ReadVerCode(WideToUtf8(recorded), recordedNumber) ==
                                                             VerCodeReading::NotAWholeNumber);
        params_->ver_code = 0;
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
    // over plain HTTP can be changed on the way. Said once per process; nothing is refused (a
    // publisher's own test service may speak plain HTTP).
    static std::atomic<bool> plainHttpTold{false};
    if (IsPlainHttpOffLoopback(url) && !plainHttpTold.exchange(true)) {
        WriteLog(L"[IncreUpgradeHandler] warning: the version answer is asked over plain HTTP from %ls; serve it "
                 L"over HTTPS.",
                 Utf8ToWide(UrlWithoutQuery(url)).c_str());
    }
    HttpClient client;
    // An error page is no answer, whatever it holds: a 5xx with a JSON "code" 0 read as current.
    client.SetOnlySuccessStatusAnswers(true);
    std::string body;
    const int http = client.Get(url, body, std::wstring(), std::string(), 30);
    if (http != HttpResult::Ok) {
        // The address carries no secret, but its query is left out as in every log line.
        WriteLog(L"[IncreUpgradeHandler] Request Network of Incre Upgrade error: %d (%ls), address %ls", http,
                 Utf8ToWide(client.LastFailureCause()).c_str(), Utf8ToWide(UrlWithoutQuery(url)).c_str());
        return false;
    }
    int code = -1;
    const VersionAnswerStatus status = ParseVersionAnswer(body, info, &code);
    const std::wstring answer = Utf8ToWide(body.substr(0, 1500));
    switch (status) {
        case VersionAnswerStatus::Ok:
            WriteLog(L"[IncreUpgradeHandler] asked with interior_version=%d, the answer offers %ls",
                     static_cast<int>(params_->ver_code), Utf8ToWide(DescribeVersionAnswer(info)).c_str());
            return true;
        case VersionAnswerStatus::AnswerFailed:
            PushMonitorWarning("server", "developer", "url:" + url + ", result:" + body, "104001",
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
        case VersionAnswerStatus::IncrementGivenTwice: {
            // Which of the two to apply (and in which order) is not knowable.
            std::string version;
            FindIncrementGivenTwice(info, version);
            WriteLog(L"[IncreUpgradeHandler] the version answer lists two increments of version %ls: nothing is "
                     L"fetched (each increment_version once), answer %s",
                     Utf8ToWide(version).c_str(), answer.c_str());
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

void IncreUpgradeHandler::DropAppliedIncrements(GameVersionInfo& info) {
    // A service that lists every increment at each start would otherwise have them all fetched
    // and installed again, and an older one over a newer.
    const auto applied = [this](const PackageEntry& e) {
        int32_t number = 0;
        if (ReadVerCode(e.version, number) != VerCodeReading::Number || number > params_->ver_code) return false;
        WriteLog(L"[IncreUpgradeHandler] the increment package %ls of version %ls is at or below the installed "
                 L"ver_code %d: not applied",
                 Utf8ToWide(UrlWithoutQuery(e.url)).c_str(), Utf8ToWide(e.version).c_str(),
                 static_cast<int>(params_->ver_code));
        return true;
    };
    info.increments.erase(std::remove_if(info.increments.begin(), info.increments.end(), applied),
                          info.increments.end());
}

bool IncreUpgradeHandler::VouchedForAndSized(GameVersionInfo& info, bool fullPackage, bool increments) {
    std::string field, value;
    if (FindMalformedMd5(info, fullPackage, increments, field, value)) {
        // Only its MD5 vouches for a package whose program then runs: one without is never fetched.
        WriteLog(L"[IncreUpgradeHandler] the version answer's %ls \"%ls\" is not an MD5 of 32 hexadecimal digits: "
                 L"nothing is fetched (every package the update fetches needs its MD5)",
                 Utf8ToWide(field).c_str(), Utf8ToWide(value).c_str());
        return false;
    }
    AskPackageSizes(info, fullPackage, increments, [this](const std::string& url) { return SizeWithinBudget(url); });
    return true;
}

int64_t IncreUpgradeHandler::SizeWithinBudget(const std::string& url) {
    // One bound for all the run's size requests: a package host that accepts and never answers
    // once held "Checking..." for 30 s per package.
    const auto now = std::chrono::steady_clock::now();
    if (!sizeProbesBegun_) {
        sizeProbesBegun_ = true;
        sizeProbeDeadline_ = now + sizeProbeBudget_;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(sizeProbeDeadline_ - now).count();
    if (left <= 0) return 0;  // unknown, as for a request that fails
    return AnnouncedPackageSize(url, static_cast<int>((left + 999) / 1000));
}

LauncherResult IncreUpgradeHandler::AskWithoutInstalling() {
    // Nothing shows that an update wrote the value (a hand-written ver.ini, or an older launcher's
    // whose record is gone): the full package the answer offers for an install without a version
    // would replace a game whose version nobody recorded. The service is asked all the same, for
    // the log to name what it offers; the game starts as it is, and a notice names the fix.
    GameVersionInfo info;
    const int attempts = params_->version_request_attempts > 1 ? params_->version_request_attempts : 1;
    bool answered = false;
    for (int i = 0; i < attempts && !answered; ++i) answered = RequestVersionInfo(info);
    WriteLog(L"[IncreUpgradeHandler] ver.ini's ver_code \"%ls\" is not a whole number and no update wrote it: asked "
             L"as interior_version=0 (%ls), nothing installed; the game starts as it is (ver.ini needs the installed "
             L"interior version in digits, such as ver_code=104, or none to install anew), in %ls",
             unusableVerCode_.c_str(), answered ? L"answered" : L"no answer", (GameFolder() + L"ver.ini").c_str());
    SetProgressStep(100);
    StopProgress();
    return UpdateResult::VersionUnknown;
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
