// The download's header brings winsock2, which must come before windows.h.
#include "foundation/curl_download_task.h"

#include "QrImageDownload.h"

#include <atomic>
#include <set>
#include <thread>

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
    std::atomic<int> running{0};
};

DownloadRegistry& Registry() {
    static DownloadRegistry* registry = new DownloadRegistry();
    return *registry;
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
                                                        UINT message, WPARAM number) {
    std::shared_ptr<QrImageDownload> download(new QrImageDownload(std::move(target), number));
    // The address comes from a service answer or the desktop client: a file, share or other
    // scheme is never fetched.
    if (!IsWebAddress(Utf8ToWide(url))) {
        WriteLog(L"[mobilegame hall] download qr png error: not a web address (%d bytes), path:%ls",
                 static_cast<int>(url.size()), download->m_target.c_str());
        return nullptr;
    }
    ++Registry().running;
    try {
        std::thread(&QrImageDownload::Fetch, download, url, window, message).detach();
    } catch (...) {
        --Registry().running;
        WriteLog(L"[mobilegame hall] download qr png error: %ls, path:%ls", Utf8ToWide(url).c_str(),
                 download->m_target.c_str());
        return nullptr;
    }
    return download;
}

int QrImageDownload::Running() { return Registry().running.load(); }

bool QrImageDownload::WaitEnded(unsigned limitMs) {
    const DWORD start = ::GetTickCount();
    while (Registry().running.load() > 0) {
        if (::GetTickCount() - start >= limitMs) return false;
        ::Sleep(20);
    }
    return true;
}

QrImageDownload::QrImageDownload(std::wstring target, WPARAM number)
    : m_target(std::move(target)), m_number(number), m_task(std::make_unique<CurlDownloadTask>()) {}

QrImageDownload::~QrImageDownload() {
    std::lock_guard<std::mutex> names(Registry().lock);
    Registry().names.erase(m_target);
}

void QrImageDownload::Fetch(std::shared_ptr<QrImageDownload> download, std::string url, HWND window, UINT message) {
    bool ok = false;
    try {
        const double weight = 1.0;
        const int base = 0;
        // A QR image is a few kilobytes; a server that sends more is not sending one.
        download->m_task->SetMaxBytes(kMaxImageBytes);
        ok = download->m_task->Init(nullptr, &weight, &base) &&
             download->m_task->Run(AnsiToWide(url).c_str(), download->m_target.c_str());
    } catch (...) {
        ok = false;
    }
    bool keep = false;
    {
        std::lock_guard<std::mutex> hold(download->m_lock);
        download->m_complete = ok;
        keep = ok && !download->m_dropped;
    }
    if (!ok)
        WriteLog(L"[mobilegame hall] download qr png error: %ls, path:%ls", Utf8ToWide(url).c_str(),
                 download->m_target.c_str());
    if (keep)
        ::PostMessageW(window, message, download->m_number, 0);
    else
        ::DeleteFileW(download->m_target.c_str());  // what a failed or dropped transfer left
    // Last: a waiting caller may end the process once no download runs.
    --Registry().running;
}

std::wstring QrImageDownload::Take() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_complete || m_dropped || m_taken) return std::wstring();
    m_taken = true;
    return m_target;
}

void QrImageDownload::Drop() {
    bool remove = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_dropped) return;
        m_dropped = true;
        remove = m_complete && !m_taken;
    }
    m_task->Cancel();
    if (remove) ::DeleteFileW(m_target.c_str());
}

}  // namespace GAMELAUNCHER
