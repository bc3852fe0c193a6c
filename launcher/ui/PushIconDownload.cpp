// The download's header brings winsock2, which must come before windows.h.
#include "foundation/curl_download_task.h"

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

void LogFailure(const std::string& url, const std::wstring& file, const CurlDownloadTask& task) noexcept {
    try {
        WriteLog(L"[push wnd] icon download failed (%d): %ls, path:%ls", task.GetErrorCode(),
                 Utf8ToWide(UrlWithoutQuery(url)).c_str(), file.c_str());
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
        download->m_place.ThreadEnded();
        WriteLog(L"[push wnd] icon download could not start, path:%ls", file.c_str());
        return nullptr;
    }
    return download;
}

int PushIconDownload::Running() { return Places().PlacesTaken(); }

bool PushIconDownload::Full() { return Places().Full(); }

bool PushIconDownload::WaitEnded(unsigned limitMs) { return Places().WaitThreadsEnded(limitMs); }

PushIconDownload::PushIconDownload(std::wstring file, WPARAM number, uint64_t maxPixels, SIZE fit)
    : m_file(std::move(file)),
      m_number(number),
      m_maxPixels(maxPixels),
      m_fit(fit),
      m_place(Places()),
      m_task(std::make_unique<CurlDownloadTask>()) {}

PushIconDownload::~PushIconDownload() = default;

void PushIconDownload::Fetch(std::shared_ptr<PushIconDownload> download, std::string url, HWND window,
                             UINT message) {
    bool ok = false;
    try {
        const double weight = 1.0;
        const int base = 0;
        download->m_task->SetMaxBytes(kMaxIconBytes);
        download->m_task->SetTimeLimits(kConnectLimitSeconds, kTotalLimitSeconds);
        ok = download->m_task->Init(nullptr, &weight, &base);
        // Dropped before the run began (Init clears a cancel): no transfer at all. A drop from
        // here on cancels the run.
        ok = ok && !download->Dropped() && download->m_task->Run(AnsiToWide(url).c_str(), download->m_file.c_str());
    } catch (...) {
        ok = false;
    }
    // Decoded and scaled here, once: the window only shows the finished bitmap. A dropped icon is
    // not decoded at all.
    DuiLib::CDecodedImage image;
    if (ok && !download->Dropped()) {
        try {
            image = DuiLib::CDecodedImage::Decode(download->m_file, download->m_maxPixels, download->m_fit);
        } catch (...) {
            // No memory for the file's bytes: no image, which the window tells.
        }
    }
    bool keep = false, dropped = false;
    {
        std::lock_guard<std::mutex> hold(download->m_lock);
        download->m_complete = ok;
        download->m_image = std::move(image);
        dropped = download->m_dropped;
        keep = ok && !dropped;
    }
    if (!ok && !dropped) LogFailure(url, download->m_file, *download->m_task);
    if (!keep) ::DeleteFileW(download->m_file.c_str());  // what a failed or dropped transfer left
    // The place is free before the window hears of it: it may start the newest icon at once.
    download->m_place.FreePlace();
    ::PostMessageW(window, message, download->m_number, 0);
    download->m_place.ThreadEnded();
}

bool PushIconDownload::Dropped() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dropped;
}

std::wstring PushIconDownload::Take(DuiLib::CDecodedImage& image) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_complete || m_dropped || m_taken) return std::wstring();
    m_taken = true;
    image = std::move(m_image);
    return m_file;
}

void PushIconDownload::Drop() {
    bool remove = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_dropped) return;
        m_dropped = true;
        remove = m_complete && !m_taken;
        m_image = DuiLib::CDecodedImage();
    }
    m_place.FreePlace();  // a newer notice's icon need not wait for this one's end
    m_task->Cancel();
    if (remove) ::DeleteFileW(m_file.c_str());
}
