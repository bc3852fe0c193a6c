#pragma once
// The small window in which the TovaniPC channel shows a payment QR code that the desktop client
// sent while the game runs. It is owned by the game's main window, first shows a waiting page,
// downloads the QR image (a PNG) into the temporary folder on a thread of its own, then shows it;
// closing the window deletes the file. The channel keeps at most one such window: a newer payment
// takes the open window over (its image, the download and the file of the older one go), so a
// flood of payments never makes a window each (each shown, activated and skinned on the game's
// thread: five a second stalled the window for seconds). Payments closer than kPaymentGapMs are
// coalesced: the latest waits for the gap's end, the ones it replaced are never fetched.
//
// The download (QrImageDownload) never touches the window: it posts a message, and the window
// takes the file on its own thread. A window closed before its download ended never sees the file.
#include <memory>
#include <string>

#include "BaseWnd.h"

namespace GAMELAUNCHER {

class QrImageDownload;
struct ChannelClock;

class TovaniPCQRPayInfoWnd : public BaseWnd {
  public:
    // op_id and game_id of the run and the clock's time of the download name the downloaded file.
    TovaniPCQRPayInfoWnd(std::string opId, std::string gameId, ChannelClock& clock);
    ~TovaniPCQRPayInfoWnd() override;

    // Creates the window (hidden until ShowQr) under the game's main window; false when it could
    // not be made (the object then stays the caller's).
    bool Open(HWND parent);
    // Shows the waiting page, starts the image's download and shows the window. Only http and
    // https addresses are fetched; any other leaves the waiting page. On a window already shown it
    // is a newer payment: the older one's image and download go, and within kPaymentGapMs of the
    // last start the address waits for the gap's end (a later one replaces it).
    void ShowQr(const std::string& url);

    // The window of the latest payment; null when none is open.
    static TovaniPCQRPayInfoWnd* Current();
    static void SetCurrent(TovaniPCQRPayInfoWnd* wnd);

    int PageState() const { return m_pageState; }
    const std::wstring& ImagePath() const { return m_imagePath; }
    // The file the running download writes; empty before ShowQr.
    std::wstring DownloadTarget() const;

    // Posted by the download when its file is ready for the window.
    static const UINT kQrImageReadyMsg = WM_APP + 0x3E10;
    // The least time between two downloads the window starts: a few payments a second at most.
    static constexpr UINT kPaymentGapMs = 300;
    // Downloads started for the window since it opened.
    int DownloadsStarted() const { return m_downloadsStarted; }
    // The address of the payment shown (or waited for), and whether a newer one waits for the gap.
    const std::string& Url() const { return m_url; }
    bool PaymentWaiting() const { return m_paymentWaiting; }

  protected:
    LPCTSTR GetWindowClassName() const override { return L"TovaniPCQRPayInfoWndClass"; }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    std::wstring GetSkinFile() override { return L"XML_TOVANIPC_QRPAYWND"; }
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  private:
    static constexpr UINT_PTR kPaymentGapTimer = 0x3E11;
    // Drops the older payment's image and download and starts fetching url.
    void StartPayment(const std::string& url);
    // The gap after a start has passed: the payment that waited, if any, starts.
    void OnPaymentGapEnded();
    void TakeDownloadedImage();
    // Ends the download's share in the window and deletes every file of this window.
    void ReleaseFiles();

    std::string m_opId;
    std::string m_gameId;
    ChannelClock& m_clock;
    DuiLib::CTabLayoutUI* m_tabLayout = nullptr;
    int m_pageState = 0;
    std::wstring m_imagePath;
    std::shared_ptr<QrImageDownload> m_download;
    bool m_shown = false;
    std::string m_url;
    bool m_paymentWaiting = false;  // m_url waits for the gap's end
    bool m_gapRunning = false;      // the gap timer runs
    int m_downloadsStarted = 0;
};

}  // namespace GAMELAUNCHER
