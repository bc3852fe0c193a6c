#include "PushIconDownload.h"

#include <thread>

#include "foundation/file_logger.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"
#include "foundation/url_for_log.h"

namespace {

// Never destroyed: a download may still run while the process ends.
DownloadPlaces& Places() {
    static DownloadPlaces* places = new DownloadPlaces(PushIconDownload::kMaxRunning, PushIconDownload::kMaxThreads);
    return *places;
}

void LogFailure(const std::string& url, const std::wstring& file, int errorCode) noexcept {
    try {
        WriteLog(L"[push wnd] icon download failed (%d): %ls, path:%ls", errorCode,
                 Utf8ToWide(UrlWithoutQuery(url)).c_str(), file.c_str());
    } catch (...) {
        // No memory for the line: it is lost, the download's end goes on.
    }
}

// A newer notice dropped the icon while it waited for its decode turn: it is not decoded.
void LogDecodeSkipped(const std::wstring& file) noexcept {
    try {
        WriteLog(L"[push wnd] icon decode skipped: a newer notice replaced it while it waited for its turn, path:%ls",
                 file.c_str());
    } catch (...) {
        // No memory for the line: it is lost, the download's end goes on.
    }
}

}  // namespace

std::shared_ptr<PushIconDownload> PushIconDownload::Start(const std::string& url, const std::wstring& file,
                                                          HWND window, UINT message, WPARAM number,
                                                          uint64_t maxPixels, SIZE fit) {
    // The address comes from the game: a file, share or other scheme is never fetched.
    if (!IsWebAddress(AnsiToWide(url))) return nullptr;
    std::shared_ptr<PushIconDownload> download;
    try {
        download.reset(new PushIconDownload(file, number, maxPixels, fit));
    } catch (...) {
        return nullptr;
    }
    if (!Places().Take()) return nullptr;
    try {
        std::thread(&PushIconDownload::Fetch, download, url, window, message).detach();
    } catch (...) {
        download->m_fetch.Place().ThreadEnded();
        WriteLog(L"[push wnd] icon download could not start, path:%ls", file.c_str());
        return nullptr;
    }
    return download;
}

int PushIconDownload::Running() { return Places().PlacesTaken(); }

bool PushIconDownload::Full() { return Places().Full(); }

bool PushIconDownload::WaitEnded(unsigned limitMs) { return Places().WaitThreadsEnded(limitMs); }

PushIconDownload::PushIconDownload(std::wstring file, WPARAM number, uint64_t maxPixels, SIZE fit)
    : m_number(number),
      m_fetch(Places(), std::move(file), {kMaxIconBytes, kConnectLimitSeconds, kTotalLimitSeconds, maxPixels, fit, false}) {}

PushIconDownload::~PushIconDownload() = default;

void PushIconDownload::Fetch(std::shared_ptr<PushIconDownload> download, std::string url, HWND window,
                             UINT message) {
    const ImageFileDownload::Result result = download->m_fetch.Run(url);
    if (!result.ok && !result.dropped) LogFailure(url, download->m_fetch.file(), download->m_fetch.ErrorCode());
    if (result.decodeSkipped) LogDecodeSkipped(download->m_fetch.file());
    // The place is free before the window hears of it: it may start the newest icon at once.
    download->m_fetch.Place().FreePlace();
    ::PostMessageW(window, message, download->m_number, 0);
    download->m_fetch.Place().ThreadEnded();
}
