#pragma once
// The small window in which the TovaniPC channel shows a payment QR code that the desktop client
// sent while the game runs. It is owned by the game's main window, first shows a waiting page,
// downloads the QR image (a PNG) into the temporary folder on a thread of its own, then shows it;
// closing the window deletes the file. The channel keeps at most one such window: a newer payment
// closes the old one.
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
    // https addresses are fetched; any other leaves the waiting page.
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
};

}  // namespace GAMELAUNCHER
