// The download's header brings winsock2, which must come before windows.h.
#include "foundation/curl_download_task.h"

#include "TovaniPCQRPayInfoWnd.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "ChannelClock.h"
#include "StandardChannelState.h"
#include "foundation/drives.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

TovaniPCQRPayInfoWnd* g_current = nullptr;

// What the windows share with their downloads' threads. Never destroyed: a download may still run
// while the process ends.
struct DownloadRegistry {
    std::mutex lock;
    // The file names that windows or their downloads still use: two payments within one second
    // would otherwise write, and later delete, the same file.
    std::set<std::wstring> names;
    std::atomic<int> running{0};
};

DownloadRegistry& Registry() {
    static DownloadRegistry* registry = new DownloadRegistry();
    return *registry;
}

const wchar_t kWindowText[] = L"\u652F\u4ED8\u4E2D\u5FC3";

}  // namespace

struct TovaniPCQRPayInfoWnd::Download {
    explicit Download(std::wstring path) : target(std::move(path)) {}
    ~Download() {
        std::lock_guard<std::mutex> names(Registry().lock);
        Registry().names.erase(target);
    }
    const std::wstring target;
    CurlDownloadTask task;
    std::mutex lock;
    bool windowGone = false;  // the window no longer takes the file
    std::wstring ready;       // the downloaded file, until the window takes it
};

TovaniPCQRPayInfoWnd::TovaniPCQRPayInfoWnd(std::string opId, std::string gameId)
    : m_opId(std::move(opId)), m_gameId(std::move(gameId)) {}

TovaniPCQRPayInfoWnd::~TovaniPCQRPayInfoWnd() { ReleaseFiles(); }

TovaniPCQRPayInfoWnd* TovaniPCQRPayInfoWnd::Current() { return g_current; }

void TovaniPCQRPayInfoWnd::SetCurrent(TovaniPCQRPayInfoWnd* wnd) { g_current = wnd; }

std::wstring TovaniPCQRPayInfoWnd::TempFolder() {
    std::wstring folder = GetTempDirectory();
    if (folder.empty()) {
        WriteLog(L"[mobilegame hall] get qr tmp path error: %d", static_cast<int>(::GetLastError()));
        return L"C:\\";
    }
    return folder;
}

std::wstring TovaniPCQRPayInfoWnd::QrImageTarget(const std::wstring& folder, const std::string& opId,
                                                 const std::string& gameId, long long seconds) {
    const std::wstring stem = folder + AnsiToWide(opId + "_" + gameId + "_qrpayinfo_" + std::to_string(seconds));
    DownloadRegistry& registry = Registry();
    std::lock_guard<std::mutex> names(registry.lock);
    std::wstring path = stem + L".png";
    for (int n = 2; registry.names.count(path) != 0; ++n) path = stem + L"_" + std::to_wstring(n) + L".png";
    registry.names.insert(path);
    return path;
}

std::wstring TovaniPCQRPayInfoWnd::DownloadTarget() const { return m_download ? m_download->target : std::wstring(); }

bool TovaniPCQRPayInfoWnd::Open(HWND parent) {
    const DWORD style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
    if (Create(parent, kWindowText, style, 0) == nullptr) return false;
    ShowWindow(false, false);
    return true;
}

void TovaniPCQRPayInfoWnd::InitWindow() {
    // The window keeps no icon of its own: the base's is not set.
    m_tabLayout = dynamic_cast<DuiLib::CTabLayoutUI*>(FindControl(L"qrpay_tablayout"));
}

void TovaniPCQRPayInfoWnd::ShowQr(const std::string& url) {
    if (m_tabLayout != nullptr) {
        m_pageState = 1;
        m_tabLayout->SelectItem(0);
    }
    if (!m_download) {
        const long long seconds = ChannelClock::Current().unixSeconds();
        m_download = std::make_shared<Download>(QrImageTarget(TempFolder(), m_opId, m_gameId, seconds));
        std::shared_ptr<Download> download = m_download;
        HWND self = m_hWnd;
        ++Registry().running;
        try {
            std::thread(&TovaniPCQRPayInfoWnd::DownloadQrImage, download, self, url).detach();
        } catch (...) {
            --Registry().running;
            WriteLog(L"[mobilegame hall] download qr png error: %hs, path:%ls", url.c_str(), download->target.c_str());
        }
    }
    CenterWindow();
    ShowWindow(true, true);
}

void TovaniPCQRPayInfoWnd::DownloadQrImage(std::shared_ptr<Download> download, HWND window, std::string url) {
    FinishDownload(std::move(download), window, url);
    --Registry().running;
}

bool TovaniPCQRPayInfoWnd::DownloadsEnded(unsigned limitMs) {
    const DWORD start = ::GetTickCount();
    while (Registry().running.load() > 0) {
        if (::GetTickCount() - start >= limitMs) return false;
        ::Sleep(20);
    }
    return true;
}

void TovaniPCQRPayInfoWnd::FinishDownload(std::shared_ptr<Download> download, HWND window, const std::string& url) {
    bool ok = false;
    try {
        // The address comes from the desktop client: a file, share or other scheme is never fetched.
        if (StandardChannelState::IsWebAddress(url)) {
            const double weight = 1.0;
            const int base = 0;
            ok = download->task.Init(nullptr, &weight, &base) &&
                 download->task.Run(AnsiToWide(url).c_str(), download->target.c_str());
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        WriteLog(L"[mobilegame hall] download qr png error: %hs, path:%ls", url.c_str(), download->target.c_str());
        ::DeleteFileW(download->target.c_str());  // what a failed transfer left
        return;
    }
    {
        std::lock_guard<std::mutex> lock(download->lock);
        if (!download->windowGone) {
            download->ready = download->target;
            ::PostMessageW(window, kQrImageReadyMsg, 0, 0);
            return;
        }
    }
    ::DeleteFileW(download->target.c_str());
}

void TovaniPCQRPayInfoWnd::TakeDownloadedImage() {
    if (!m_download) return;
    std::wstring path;
    {
        std::lock_guard<std::mutex> lock(m_download->lock);
        path.swap(m_download->ready);
    }
    if (path.empty()) return;
    m_imagePath = path;
    if (DuiLib::CControlUI* image = FindControl(L"qrshow_ctrl")) image->SetBkImage(path.c_str());
    if (m_tabLayout != nullptr) {
        m_pageState = 2;
        m_tabLayout->SelectItem(1);
    }
}

void TovaniPCQRPayInfoWnd::ReleaseFiles() {
    if (m_download) {
        std::wstring pending;
        {
            std::lock_guard<std::mutex> lock(m_download->lock);
            m_download->windowGone = true;
            pending.swap(m_download->ready);
        }
        m_download->task.Cancel();
        if (!pending.empty()) ::DeleteFileW(pending.c_str());
        m_download.reset();
    }
    if (!m_imagePath.empty()) {
        ::DeleteFileW(m_imagePath.c_str());
        m_imagePath.clear();
    }
}

void TovaniPCQRPayInfoWnd::OnClick(DuiLib::TNotifyUI& msg) {
    if (msg.pSender != nullptr && msg.pSender->GetName() == L"closebtn") {
        Close(1);
        return;
    }
    BaseWnd::OnClick(msg);
}

LRESULT TovaniPCQRPayInfoWnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    ReleaseFiles();
    return BaseWnd::OnClose(uMsg, wParam, lParam, bHandled);
}

LRESULT TovaniPCQRPayInfoWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == kQrImageReadyMsg) {
        TakeDownloadedImage();
        bHandled = TRUE;
        return 0;
    }
    return BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void TovaniPCQRPayInfoWnd::OnFinalMessage(HWND hWnd) {
    BaseWnd::OnFinalMessage(hWnd);
    ReleaseFiles();
    if (g_current == this) g_current = nullptr;
    delete this;
}

}  // namespace GAMELAUNCHER
