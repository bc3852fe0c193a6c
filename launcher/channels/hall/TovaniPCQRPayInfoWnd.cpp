#include "TovaniPCQRPayInfoWnd.h"

#include "ChannelClock.h"
#include "QrImageDownload.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

TovaniPCQRPayInfoWnd* g_current = nullptr;

const wchar_t kWindowText[] = L"\u652F\u4ED8\u4E2D\u5FC3";

}  // namespace

TovaniPCQRPayInfoWnd::TovaniPCQRPayInfoWnd(std::string opId, std::string gameId, ChannelClock& clock)
    : m_opId(std::move(opId)), m_gameId(std::move(gameId)), m_clock(clock) {
    m_pm.SetImagePixelLimit(QrImageDownload::kMaxImagePixels);
}

TovaniPCQRPayInfoWnd::~TovaniPCQRPayInfoWnd() { ReleaseFiles(); }

TovaniPCQRPayInfoWnd* TovaniPCQRPayInfoWnd::Current() { return g_current; }

void TovaniPCQRPayInfoWnd::SetCurrent(TovaniPCQRPayInfoWnd* wnd) { g_current = wnd; }

std::wstring TovaniPCQRPayInfoWnd::DownloadTarget() const { return m_download ? m_download->target() : std::wstring(); }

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
    // The older payment's code goes at once, whatever comes of the newer one: a player must never
    // scan a code that is no longer the one to pay.
    ReleaseFiles();
    if (DuiLib::CControlUI* image = FindControl(L"qrshow_ctrl")) image->SetBkImage(L"");
    if (m_tabLayout != nullptr) {
        m_pageState = 1;
        m_tabLayout->SelectItem(0);
    }
    m_url = url;
    if (m_gapRunning) {
        m_paymentWaiting = true;  // a later payment within the gap replaces this one unfetched
    } else {
        StartPayment(url);
    }
    if (!m_shown) {
        m_shown = true;
        CenterWindow();
        ShowWindow(true, true);
    } else if (!::IsWindowVisible(m_hWnd)) {
        ShowWindow(true, false);  // shown again, without taking the focus from the game
    }
}

void TovaniPCQRPayInfoWnd::StartPayment(const std::string& url) {
    m_paymentWaiting = false;
    // Decoded and scaled to the image control on the download's thread: a paint draws it as it is.
    DuiLib::CControlUI* image = FindControl(L"qrshow_ctrl");
    const SIZE fit = image != nullptr ? DuiLib::ImageDisplaySize(*image) : SIZE{0, 0};
    m_download = QrImageDownload::Start(
        url, QrImageDownload::Target(QrImageDownload::TempFolder(), m_opId, m_gameId, m_clock.unixSeconds()), m_hWnd,
        kQrImageReadyMsg, 0, fit);
    if (m_download) {
        ++m_downloadsStarted;
    } else if (QrImageDownload::Full() && IsWebAddress(Utf8ToWide(url))) {
        // The downloads of the payments before it are still ending: this one tries again after the gap.
        m_paymentWaiting = true;
    }
    m_gapRunning = ::SetTimer(m_hWnd, kPaymentGapTimer, kPaymentGapMs, nullptr) != 0;
}

void TovaniPCQRPayInfoWnd::OnPaymentGapEnded() {
    if (m_paymentWaiting) {
        StartPayment(m_url);
        return;
    }
    ::KillTimer(m_hWnd, kPaymentGapTimer);
    m_gapRunning = false;
}

void TovaniPCQRPayInfoWnd::TakeDownloadedImage() {
    if (!m_download) return;
    DuiLib::CDecodedImage decoded;
    const std::wstring path = m_download->Take(&decoded);
    if (path.empty()) return;
    m_imagePath = path;
    m_pm.AddImage(path, std::move(decoded));
    if (DuiLib::CControlUI* image = FindControl(L"qrshow_ctrl")) image->SetBkImage(DuiLib::ImageFileDescription(path).c_str());
    if (m_tabLayout != nullptr) {
        m_pageState = 2;
        m_tabLayout->SelectItem(1);
    }
}

void TovaniPCQRPayInfoWnd::ReleaseFiles() {
    if (m_download) {
        m_download->Drop();
        m_download.reset();
    }
    if (!m_imagePath.empty()) {
        // Each payment's file has a name of its own: its decoded image goes with it, or every
        // payment would stay in the cache until the window closes.
        m_pm.RemoveImage(m_imagePath);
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
    if (uMsg == WM_TIMER && wParam == kPaymentGapTimer) {
        OnPaymentGapEnded();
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
