/*
 * Reports install, register and login events to an advertising endpoint, tagged with campaign data
 * read from the registry. SetParams supplies the registry sub key and the ids, LoadAdsData fills
 * the campaign fields, BuildQuery joins both into one query, and RequestTexts turns an event type
 * into the requests to send. ReportEvent hands these to a detached thread, where SendAdsRequest
 * performs the blocking GETs. SetParams has to come before the load, which does nothing without a
 * sub key.
 */
#include "ads_reporter.h"

#include <exception>
#include <thread>
#include <utility>

#include "foundation/string_util.h"
#include "telemetry_log.h"

// A build setting: the endpoint of the maker's game platform.
const char AdsReporter::kDefaultEndpoint[] = QV_ADS_ENDPOINT;

namespace {

// A registry value as text whatever its type: up to its first NUL or its stored length.
std::string ReadValueText(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) {
        return std::string();
    }
    // Campaign data is a few short texts; a huge value is not ours.
    if (size > 64 * 1024) return std::string();
    // The extra character covers the rounding down of an odd byte count: 5 bytes give 2 + 1
    // characters, or 6 bytes of room.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = size;
    // If the value grew since its size was asked, this call fails and the result is empty, not a
    // cut text.
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&text[0]), &read) !=
        ERROR_SUCCESS) {
        return std::string();
    }
    // "ab" stored with its terminator reads 6 bytes, so 3 characters remain here and the NUL
    // search below cuts them to 2.
    text.resize(std::min<size_t>(read / sizeof(wchar_t), text.size()));
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return WideToUtf8(text);
}

}  // namespace

AdsReporter& AdsReporter::GetInstance() {
    static AdsReporter instance;
    return instance;
}

AdsReporter::AdsReporter() : AdsReporter(Hooks()) {}

// Each hook left unset gets its default here, so the other methods use hooks_ without checking it
// again.
AdsReporter::AdsReporter(Hooks hooks) : hooks_(std::move(hooks)) {
    if (hooks_.endpoint.empty()) hooks_.endpoint = kDefaultEndpoint;
    if (!hooks_.transport) hooks_.transport = MakeHttpReportTransport();
    if (!hooks_.pause) hooks_.pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    if (hooks_.registry_root == nullptr) hooks_.registry_root = HKEY_CURRENT_USER;
    if (hooks_.timeout_seconds <= 0) hooks_.timeout_seconds = kAdsRequestTimeoutSeconds;
}

void AdsReporter::SetEndpoint(const std::string& endpoint) {
    if (!endpoint.empty()) hooks_.endpoint = endpoint;
}

void AdsReporter::SetParams(const std::wstring& sub_key, const std::string& op_id, const std::string& game_id,
                            const std::string& device_id) {
    sub_key_ = sub_key;
    op_id_ = op_id;
    game_id_ = game_id;
    device_id_ = device_id;
}

// A key that cannot be opened leaves the earlier values in place; once it opens, all three are
// replaced, and a missing value becomes empty.
void AdsReporter::LoadAdsData() {
    if (sub_key_.empty()) return;
    const std::wstring path = L"Software\\Microsoft\\" + sub_key_ + L"\\adsdata";
    HKEY key = nullptr;
    if (RegOpenKeyExW(hooks_.registry_root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    ad_id_ = ReadValueText(key, L"ad_id");
    source_type_ = ReadValueText(key, L"source_type");
    source_value_ = ReadValueText(key, L"source_value");
    RegCloseKey(key);
}

// Reads the registry anew on each call. The source type must be the text "1": a DWORD holding 1
// would read as the character U+0001 and not match.
bool AdsReporter::HasAdSource() {
    LoadAdsData();
    return source_type_ == "1" && !ad_id_.empty();
}

// Starts with "&" because RequestTexts puts the eid pair in front. The device id goes out twice,
// as uuid and as device_id.
std::string AdsReporter::BuildQuery(const std::string& account) const {
    return "&q=" + UrlEncodeForm(ad_id_) + "&account=" + UrlEncodeForm(account) +
           "&uuid=" + UrlEncodeForm(device_id_) + "&opid=" + UrlEncodeForm(op_id_) +
           "&ext=" + UrlEncodeForm(source_value_) + "&device_id=" + UrlEncodeForm(device_id_) +
           "&game_id=" + UrlEncodeForm(game_id_);
}

// The combined type yields two requests, sent in this order, register before login. An unknown
// type yields none, so nothing is sent.
std::vector<std::string> AdsReporter::RequestTexts(int type, const std::string& query) {
    switch (type) {
        case kAdsLogin:
            return {"eid=login" + query};
        case kAdsRegister:
            return {"eid=register" + query};
        case kAdsRegisterAndLogin:
            return {"eid=register" + query, "eid=login" + query};
        case kAdsMiniInstall:
            return {"eid=mini-install" + query};
        case kAdsMiniOpen:
            return {"eid=mini-open" + query};
        default:
            return {};
    }
}

// Returns without waiting, and the caller learns no outcome. Campaign data is loaded only while
// the ad id is empty; if it stays empty, the event still goes out with an empty q.
void AdsReporter::ReportEvent(const std::string& account, int type) {
    if (ad_id_.empty()) LoadAdsData();
    // The thread owns copies of all it needs; the reporter may change meanwhile.
    auto requests = std::make_shared<std::vector<std::string>>(RequestTexts(type, BuildQuery(account)));
    auto transport = hooks_.transport;
    auto pause = hooks_.pause;
    const std::string endpoint = hooks_.endpoint;
    const int timeout = hooks_.timeout_seconds;
    // A thread that cannot be started throws here; the event is then dropped and the caller
    // carries on.
    try {
        std::thread([requests, transport, pause, endpoint, timeout] {
            // An exception leaving a thread's function would end the whole process. One thrown by
            // the first request also skips those after it.
            try {
                for (const std::string& request : *requests) {
                    SendAdsRequest(*transport, endpoint, request, pause, "[ads report]", timeout);
                }
            } catch (...) {
                // Thread entry: an attribution that cannot be sent is only lost.
            }
        }).detach();
    } catch (const std::exception&) {
    }
}

// Blocks for up to two tries, the second after a 100 ms pause. Any nonzero transport result counts
// as a failure, and the final outcome goes only to the log.
void SendAdsRequest(ReportTransport& transport, const std::string& endpoint, const std::string& request,
                    const std::function<void(std::chrono::milliseconds)>& pause, const std::string& logTag,
                    int timeoutSeconds) {
    const std::string url = endpoint + "?" + request;
    std::string answer;
    int result = transport.Get(url, timeoutSeconds, answer);
    if (result != 0) {
        TelemetryLog(logTag + " request ads one error: " + std::to_string(result) + ", param: " + request);
        pause(std::chrono::milliseconds(100));
        result = transport.Get(url, timeoutSeconds, answer);
    }
    TelemetryLog(logTag + " report ads param: " + request);
    if (result != 0) {
        TelemetryLog(logTag + " request ads error: " + std::to_string(result) + ", data: " + answer);
    } else {
        TelemetryLog(logTag + " request ads data: " + answer);
    }
}
