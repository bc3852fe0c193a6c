#pragma once
// What the web-account channel tests share: replies collected from any thread, the scripted
// account service on the loopback server and the run parameters that point at it.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <windows.h>

#include "ChannelParams.h"
#include "ChannelState.h"
#include "CustomConfig.h"
#include "IBrowserDll.h"
#include "foundation/exe_location.h"
#include "foundation/md5.h"
#include "foundation/string_util.h"
#include "loopback_client.h"

namespace webtest {

// The manual clock's time when a channel or account service test begins.
constexpr int64_t kNow = 1700001500;

// The file address of the test program's folder as a browser reads it ("file:///b:/bin/"): the
// folder holds no character an address escapes.
inline std::string ExeFolderFileUrl() {
    std::string folder = WideToUtf8(GetExeDirectoryCached());
    for (char& c : folder)
        if (c == '\\') c = '/';
    return "file:///" + folder;
}

// Collects the replies a page would get, from whichever thread they come.
class Replies {
  public:
    JsReply Reply() {
        auto self = state_;
        return [self](const std::string& text) {
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->texts.push_back(text);
            }
            self->changed.notify_all();
            return true;
        };
    }
    // Waits for the n-th reply (1-based); empty when it did not come within ms.
    std::string Wait(size_t n = 1, unsigned ms = 20000) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        if (!state_->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return state_->texts.size() >= n; }))
            return std::string();
        return state_->texts[n - 1];
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->texts.size();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> texts;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The multipart fields of a recorded request, in the order they were sent.
inline std::vector<std::pair<std::string, std::string>> Fields(const nlohmann::json& request) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!request.contains("parts")) return out;
    for (const auto& part : request["parts"]) out.emplace_back(part["name"].get<std::string>(), part["data"].get<std::string>());
    return out;
}

inline std::string Field(const nlohmann::json& request, const std::string& name) {
    for (const auto& f : Fields(request))
        if (f.first == name) return f.second;
    return "<absent>";
}

// The names in order, and "sign" as the service computes it: the MD5 of the other fields joined in
// order as name=value with "&", followed by the key.
inline std::string FieldNames(const nlohmann::json& request) {
    std::string names;
    for (const auto& f : Fields(request)) names += (names.empty() ? "" : ",") + f.first;
    return names;
}
inline bool SignedWith(const nlohmann::json& request, const std::string& key) {
    std::string text;
    for (const auto& f : Fields(request)) {
        if (f.first == "sign") continue;
        text += (text.empty() ? "" : "&") + f.first + "=" + f.second;
    }
    return Field(request, "sign") == GetStringMd5(text + key);
}

// A web-account channel whose game start is recorded instead of made.
template <class Channel>
class StartRecordingChannel : public Channel {
  public:
    using Channel::Channel;
    int starts = 0;
    DWORD startThread = 0;
    std::string startUserId;  // the session's user the game was started with
    bool StartGameNow(std::shared_ptr<VordicBridge>, std::shared_ptr<GAMELAUNCHER::ChannelParams> params,
                      IGameEventSink*) override {
        ++starts;
        startThread = GetCurrentThreadId();
        startUserId = params ? params->user_id : std::string();
        return true;
    }
    void SetConfig(std::shared_ptr<CustomConfig> c) { this->m_spConfig = std::move(c); }
};

// A file's bytes, empty when it cannot be read.
inline std::string FileBytes(const std::wstring& path) {
    std::string bytes;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char chunk[4096];
        size_t n = 0;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
        fclose(f);
    }
    return bytes;
}

inline std::shared_ptr<GAMELAUNCHER::ChannelParams> Params(const qvtest::Loopback& lb) {
    auto p = std::make_shared<GAMELAUNCHER::ChannelParams>();
    p->merro_sdk_url = lb.Url("acct");
    p->merro_sdk_appid = "346";
    p->merro_sdk_appkey = "APPKEY";
    p->device_id = "dev1";
    p->os = "Windows 10";
    p->op_id = "3281";
    p->acc_system_id = "sys";
    p->game_id = "g1";
    p->anti_addict_url = lb.Url("fcm/");
    p->anti_addict_salt = "SALTSALT";
    return p;
}

inline std::string LoginAnswer(const std::string& uuid, const std::string& loginTs = "1700000000123") {
    return R"({"status":0,"data":{"sessionId":"S-)" + uuid + R"(","sessionKey":"SK-)" + uuid + R"(","uuid":")" +
           uuid + R"(","token":"T-)" + uuid + R"(","username":"name-)" + uuid + R"(","opId":"op","opgameId":"og","loginTs":")" +
           loginTs + R"("}})";
}

}  // namespace webtest
