#include "GameLogUpload.h"

#include <windows.h>

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "AppReporting.h"
#include "foundation/directory_listing.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_client.h"
#include "foundation/http_defaults.h"
#include "foundation/json_parse.h"
#include "foundation/process_util.h"
#include "foundation/string_util.h"
#include "foundation/zip_writer.h"

namespace GAMELAUNCHER {
namespace {

using Clock = std::chrono::steady_clock;

// The upload runs after the game has closed, when the player may start it again at any moment and
// the platform waits to hear of the end: the whole of it, from the address request to the
// feedback record, has one deadline. It gets the time of a small post and one second more for
// every 64 KiB of the archive (an uplink of 512 kbit/s), at most two minutes.
constexpr long kDefaultPostSeconds = 60;
constexpr uint64_t kUploadBytesPerSecond = 65536;
constexpr long kMaxUploadSeconds = 120;
// The address request: a small answer.
constexpr long kAddressSeconds = 30;
// A second attempt of the upload only after a first that failed fast (a reset, a refused
// connection): one that ran out of time would only run out of it again.
constexpr long kRetryMinSeconds = 5;
// What the end of the launcher allows past the deadline: libcurl counts its limits in whole
// seconds, and the archive is removed after the last request.
constexpr auto kWaitMargin = std::chrono::seconds(5);

long SmallPostSeconds() {
    const long total = HttpDefaults::GetPostTimeLimits().totalSeconds;
    return total > 0 ? total : kDefaultPostSeconds;
}

// The upload's deadline, moved on once the archive's size is known; read by the waiting end.
class Deadline {
  public:
    void Begin(long seconds) {
        std::lock_guard<std::mutex> hold(lock_);
        start_ = Clock::now();
        until_ = start_ + std::chrono::seconds(seconds);
    }
    void AllowFor(uint64_t archiveBytes) {
        const uint64_t seconds = static_cast<uint64_t>(SmallPostSeconds()) + archiveBytes / kUploadBytesPerSecond;
        const long bounded = seconds < static_cast<uint64_t>(kMaxUploadSeconds) ? static_cast<long>(seconds)
                                                                                 : kMaxUploadSeconds;
        std::lock_guard<std::mutex> hold(lock_);
        until_ = std::max(until_, start_ + std::chrono::seconds(bounded));
    }
    // Whole seconds left, 0 once the deadline has passed.
    long SecondsLeft() const {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(Until() - Clock::now()).count();
        return left > 0 ? static_cast<long>(left) : 0;
    }
    Clock::time_point Until() const {
        std::lock_guard<std::mutex> hold(lock_);
        return until_;
    }

  private:
    mutable std::mutex lock_;
    Clock::time_point start_;
    Clock::time_point until_;
};

// "Logs_" followed by fourteen digits: the name of an archive and of its folder.
bool IsStampedName(const std::wstring& name, size_t& end) {
    const std::wstring head = L"Logs_";
    if (name.size() < head.size() + 14 || name.compare(0, head.size(), head) != 0) return false;
    for (size_t i = head.size(); i < head.size() + 14; ++i)
        if (name[i] < L'0' || name[i] > L'9') return false;
    end = head.size() + 14;
    return true;
}

// "Logs_" followed by fourteen digits and ".zip": the archive the upload sends.
bool IsUploadZipName(const std::wstring& name) {
    size_t end = 0;
    return IsStampedName(name, end) && name.compare(end, std::wstring::npos, L".zip") == 0;
}

// "Logs_" followed by fourteen digits, "_" and the id of the process that uploads from it.
bool ParseUploadFolderName(const std::wstring& name, DWORD& processId) {
    size_t end = 0;
    if (!IsStampedName(name, end) || name.size() < end + 2 || name[end] != L'_' || name.size() > end + 11) return false;
    uint64_t id = 0;
    for (size_t i = end + 1; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') return false;
        id = id * 10 + static_cast<uint64_t>(name[i] - L'0');
    }
    if (id == 0 || id > 0xFFFFFFFFull) return false;
    processId = static_cast<DWORD>(id);
    return true;
}

// Deletes the upload archives directly in folder.
void DeleteUploadZipsIn(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\Logs_*.zip").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            IsUploadZipName(name) && DeleteFileW((folder + L"\\" + name).c_str()))
            WriteLog(L"[channel context] removed a log archive left behind: %ls", name.c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// The full name of a file that FindNewestFileInDirectory named (one byte per UTF-16 unit).
std::wstring WidenListedName(const std::string& name) {
    std::wstring wide;
    for (unsigned char c : name) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

std::vector<std::wstring> CollectLogs(const GameLogUploadJob& job) {
    std::vector<std::wstring> files;
    auto addNewest = [&](const std::wstring& pattern) {
        const std::string name = FindNewestFileInDirectory(job.folder, pattern);
        if (name.empty()) return;
        const std::wstring path = job.folder + L"\\" + WidenListedName(name);
        if (PathIsExistingFile(path)) files.push_back(path);
    };
    if (job.fileEndings.empty()) {
        addNewest(L"");
        return files;
    }
    const std::wstring endings = Utf8ToWide(job.fileEndings);
    size_t pos = 0;
    while (pos < endings.size()) {
        const size_t sep = endings.find(L';', pos);
        addNewest(endings.substr(pos, sep == std::wstring::npos ? std::wstring::npos : sep - pos));
        if (sep == std::wstring::npos) break;
        pos = sep + 1;
    }
    return files;
}

void LogOutOfTime(const wchar_t* step) {
    WriteLog(L"[channel context] game log upload out of time before %ls.", step);
}

// Sends the archive; true when it failed (rejected by the service, or failed in transport).
bool SendArchive(const std::string& url, const std::wstring& zipName, const std::wstring& zipPath,
                 const Deadline& deadline, std::string& answer) {
    const std::map<std::string, std::wstring> files = {{WideToUtf8(L"\\" + zipName), zipPath}};
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const long left = deadline.SecondsLeft();
        if (left <= 0 || (attempt > 1 && left < kRetryMinSeconds)) {
            LogOutOfTime(L"the upload");
            return true;
        }
        answer.clear();
        if (!appreport::PostFormWithRetry(url, {}, files, 1, answer, left)) return false;
        // The service answered and refused: another attempt would be refused too.
        if (!answer.empty()) return true;
    }
    return true;
}

void PostFeedback(const GameLogUploadJob& job, const std::string& logUrl, long seconds) {
    const std::string now = GetDateTimeText();
    const std::map<std::string, std::string> form = {{"account", ""},
                                                     {"branch_id", job.branchId},
                                                     {"category", "1"},
                                                     {"contact_email", ""},
                                                     {"corvex_version", job.sdkVersion},
                                                     {"create_time", now},
                                                     {"desc", ""},
                                                     {"device_id", job.deviceId},
                                                     {"game_id", job.gameId},
                                                     {"game_version", ""},
                                                     {"log_url", logUrl},
                                                     {"op_id", job.opId},
                                                     {"operating_system", job.os},
                                                     {"screenshot", ""},
                                                     {"submit_time", now},
                                                     {"update_time", now}};
    std::string ignored;
    HttpClient feedback;
    feedback.SetTotalTimeLimit(seconds);
    feedback.PostForm(job.microUpUrl, form, {}, ignored);

    Json::Value copy(Json::objectValue);
    copy["nickname"] = "";
    copy["account"] = job.deviceId;
    copy["game_id"] = job.gameId;
    copy["op_id"] = job.opId;
    copy["corvex_version"] = "";
    copy["game_version"] = "";
    copy["category"] = "1";
    copy["desc"] = "";
    copy["screenshot"] = "";
    copy["contact_email"] = "";
    copy["submit_time"] = now;
    copy["create_time"] = now;
    copy["update_time"] = now;
    copy["log_url"] = logUrl;
    Json::FastWriter writer;
    std::string text = writer.write(copy);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    WriteLog(L"micr upload: %ls", Utf8ToWide(text).c_str());
}

void Upload(const GameLogUploadJob& job, Deadline& deadline) {
    appreport::ReportNow("82003", "game execution before", 0, "");

    std::string uploadUrl;
    const long left = deadline.SecondsLeft();
    if (left <= 0) {
        LogOutOfTime(L"the address request");
        return;
    }
    std::string answer;
    HttpClient client;
    if (client.Get(job.dumpUrl, answer, std::wstring(), std::string(), static_cast<int>(std::min(kAddressSeconds, left))) ==
        HttpResult::Ok) {
        // The answer comes from outside: read it with the parse that never throws.
        Json::Value root;
        if (ParseJsonValue(answer, &root) && root.isObject()) uploadUrl = JsonString(root["data"], "upload_url");
    }

    const std::vector<std::wstring> files = CollectLogs(job);
    if (files.empty()) return;

    // A folder of this upload's own holds the archive: another launcher of the game may upload
    // from the same log folder at the same time, and one starting now removes only the archives
    // of uploads that no longer run. The archive keeps the name the service knows.
    const std::wstring stamp = GetTimestampText();
    const std::wstring own = job.folder + L"\\Logs_" + stamp + L"_" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(own.c_str(), nullptr)) {
        WriteLog(L"[channel context] no folder for the log archive (%lu), nothing uploaded", GetLastError());
        return;
    }
    const std::wstring zipName = L"Logs_" + stamp + L".zip";
    const std::wstring zipPath = own + L"\\" + zipName;
    // A log that is locked or gone is left out; when none could be zipped there is nothing to send,
    // and nothing may be reported as sent.
    if (ZipReadableFiles(zipPath, files) == 0) {
        RemoveDirectoryW(own.c_str());
        WriteLog(L"%ls", L"[channel context] no game log could be zipped, nothing uploaded");
        return;
    }
    deadline.AllowFor(GetFileSize64(zipPath));
    std::string uploadAnswer;
    const bool failed = SendArchive(uploadUrl, zipName, zipPath, deadline, uploadAnswer);
    DeleteFileW(zipPath.c_str());
    RemoveDirectoryW(own.c_str());
    if (failed) return;

    std::string logUrl;
    Json::Value up;
    if (ParseJsonValue(uploadAnswer, &up) && up.isObject()) logUrl = JsonString(up["data"], "url");
    if (deadline.SecondsLeft() <= 0) {
        LogOutOfTime(L"the report of the upload");
        return;
    }
    appreport::ReportNowWithExtra("82004", "game execution end", 0, "", logUrl);
    const long feedbackLeft = deadline.SecondsLeft();
    if (feedbackLeft <= 0) {
        LogOutOfTime(L"the feedback record");
        return;
    }
    PostFeedback(job, logUrl, std::min(SmallPostSeconds(), feedbackLeft));
}

}  // namespace

struct GameLogUploads::Shared {
    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
    Deadline deadline;
};

GameLogUploads::GameLogUploads() : shared_(std::make_shared<Shared>()) {}

GameLogUploads::~GameLogUploads() = default;

bool GameLogUploads::Start(GameLogUploadJob job) {
    std::shared_ptr<Shared> shared = shared_;
    {
        std::lock_guard<std::mutex> hold(shared->lock);
        if (shared->running) {
            WriteLog(L"%ls", L"[channel context] a game log upload still runs, these logs stay unsent");
            return false;
        }
        shared->running = true;
        shared->deadline.Begin(SmallPostSeconds());
    }
    auto run = [shared](GameLogUploadJob job) {
        try {
            Upload(job, shared->deadline);
            WriteLog(L"%ls", L"[channel context] game log upload ended");
        } catch (const std::exception& e) {
            WriteLog(L"[channel context] game log upload failed: %ls", Utf8ToWide(e.what()).c_str());
        } catch (...) {
            WriteLog(L"%ls", L"[channel context] game log upload failed");
        }
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->running = false;
        shared->ended.notify_all();
    };
    try {
        std::thread(run, std::move(job)).detach();
        return true;
    } catch (const std::exception& e) {
        WriteLog(L"[channel context] game log upload not started: %ls", Utf8ToWide(e.what()).c_str());
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->running = false;
        return false;
    }
}

bool GameLogUploads::Wait() {
    std::unique_lock<std::mutex> hold(shared_->lock);
    for (;;) {
        if (!shared_->running) return true;
        const Clock::time_point until = shared_->deadline.Until() + kWaitMargin;
        if (Clock::now() >= until) return false;
        shared_->ended.wait_until(hold, until);
    }
}

bool GameLogUploads::Running() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->running;
}

void RemoveLeftoverUploads(const std::wstring& folder) {
    DeleteUploadZipsIn(folder);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\Logs_*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        DWORD uploader = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !ParseUploadFolderName(name, uploader) ||
            ProcessIsRunning(uploader))
            continue;
        const std::wstring own = folder + L"\\" + name;
        DeleteUploadZipsIn(own);
        RemoveDirectoryW(own.c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

}  // namespace GAMELAUNCHER
