#include "QrImageDownload.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "ChannelClock.h"
#include "LinkLogPace.h"
#include "foundation/drives.h"
#include "foundation/file_logger.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

// What the downloads of the process share. Never destroyed: a download may still run while the
// process ends.
struct DownloadRegistry {
    std::mutex lock;
    std::set<std::wstring> names;  // the targets of downloads that still exist
    DownloadPlaces places{QrImageDownload::kMaxRunning, QrImageDownload::kMaxThreads};
    // The error lines of every download: a payment flood writes a line a second, not one each.
    LinkLogPace log{ChannelClock::Real(), L"[mobilegame hall]"};
};

DownloadRegistry& Registry() {
    static DownloadRegistry* registry = new DownloadRegistry();
    return *registry;
}

// Never throws: a download thread counts itself out after its line, whatever happens to it.
void LogError(const wchar_t* kind, const std::wstring& line) noexcept {
    try {
        DownloadRegistry& registry = Registry();
        std::lock_guard<std::mutex> hold(registry.lock);
        registry.log.Fault(kind, line);
    } catch (...) {
        // No memory for the line: it is lost, the download's end goes on.
    }
}

}  // namespace

std::wstring QrImageDownload::Target(const std::wstring& folder, const std::string& opId, const std::string& gameId,
                                     long long seconds) {
    const std::wstring stem = folder + AnsiToWide(opId + "_" + gameId + "_qrpayinfo_" + std::to_string(seconds));
    DownloadRegistry& registry = Registry();
    std::lock_guard<std::mutex> names(registry.lock);
    std::wstring path = stem + L".png";
    for (int n = 2; registry.names.count(path) != 0; ++n) path = stem + L"_" + std::to_wstring(n) + L".png";
    registry.names.insert(path);
    return path;
}

std::wstring QrImageDownload::TempFolder() {
    std::wstring folder = GetTempDirectory();
    if (folder.empty()) {
        WriteLog(L"[mobilegame hall] get qr tmp path error: %d", static_cast<int>(::GetLastError()));
        return L"C:\\";
    }
    return folder;
}

std::shared_ptr<QrImageDownload> QrImageDownload::Start(const std::string& url, std::wstring target, HWND window,
                                                        UINT message, WPARAM number, SIZE fit) {
    std::shared_ptr<QrImageDownload> download(new QrImageDownload(std::move(target), number, fit));
    // The address comes from a service answer or the desktop client: a file, share or other
    // scheme is never fetched.
    if (!IsWebAddress(Utf8ToWide(url))) {
        LogError(L"address", L"[mobilegame hall] download qr png error: not a web address (" +
                                 std::to_wstring(url.size()) + L" bytes), path:" + download->target());
        return nullptr;
    }
    // A place among the running downloads, taken before the thread starts.
    DownloadPlaces& places = Registry().places;
    if (!places.Take()) {
        LogError(L"busy", L"[mobilegame hall] download qr png error: " + std::to_wstring(places.PlacesTaken()) +
                              L" downloads run already (" + std::to_wstring(places.Threads()) +
                              L" threads), path:" + download->target());
        return nullptr;
    }
    try {
        std::thread(&QrImageDownload::Fetch, download, url, window, message).detach();
    } catch (...) {
        download->m_fetch.Place().ThreadEnded();
        LogError(L"failed", L"[mobilegame hall] download qr png error: " + Utf8ToWide(url) + L", path:" +
                                download->target());
        return nullptr;
    }
    return download;
}

int QrImageDownload::Running() { return Registry().places.PlacesTaken(); }

bool QrImageDownload::Full() { return Registry().places.Full(); }

bool QrImageDownload::WaitEnded(unsigned limitMs) { return Registry().places.WaitThreadsEnded(limitMs); }

QrImageDownload::QrImageDownload(std::wstring target, WPARAM number, SIZE fit)
    : m_number(number),
      // A QR image is a few kilobytes; a server that sends more is not sending one.
      m_fetch(Registry().places, std::move(target),
              {kMaxImageBytes, kConnectLimitSeconds, kTotalLimitSeconds, kMaxImagePixels, fit, true}) {}

QrImageDownload::~QrImageDownload() {
    std::lock_guard<std::mutex> names(Registry().lock);
    Registry().names.erase(target());
}

void QrImageDownload::Fetch(std::shared_ptr<QrImageDownload> download, std::string url, HWND window, UINT message) {
    const ImageFileDownload::Result result = download->m_fetch.Run(url);
    if (result.decodeSkipped) {
        // Only the newest payment's image is wanted: an older one is not decoded once it is dropped.
        LogError(L"skipped", L"[mobilegame hall] qr png decode skipped: a newer payment (or the window's close) "
                             L"dropped it while it waited for its turn, path:" +
                                 download->target());
    } else if (!result.ok) {
        try {
            // A drop is the window's choice (a newer payment, or its close), not a fault of the
            // download: an operator reading "error" looked for one that never was.
            if (result.dropped && !result.noImage)
                LogError(L"superseded", L"[mobilegame hall] qr png download superseded (a newer payment, or the "
                                        L"window closed): " +
                                            Utf8ToWide(url) + L", path:" + download->target());
            else
                LogError(L"failed", L"[mobilegame hall] download qr png error: " + Utf8ToWide(url) + L", path:" +
                                        download->target() +
                                        (result.noImage ? L" (no image within the bounds: " + result.whyNoImage + L")"
                                                        : L""));
        } catch (...) {
            // The line could not be made; the download still ends below.
        }
    }
    if (result.Kept()) ::PostMessageW(window, message, download->m_number, 0);
    // Last: a waiting caller may end the process once no download runs.
    download->m_fetch.Place().ThreadEnded();
}

}  // namespace GAMELAUNCHER
