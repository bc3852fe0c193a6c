#pragma once
// The QR payment window of the mobile game hall: the game's name, the product and its price, and
// the payment's QR code, downloaded to the temporary folder. Four pages: the code (0), loading (1),
// paid (2), code invalid (3). The payment flow reports the state with QrPayStateMsg; the window
// tells the game the outcome as a small JSON record. UI thread, and one download thread per image,
// which holds only the download's shared state (never the window): it posts its result to the
// window, and the window takes it only when it is still the download it started.
#include <windows.h>

#include <memory>
#include <string>

#include "BaseWnd.h"
#include "ChannelSeams.h"

namespace GAMELAUNCHER {
class GameHallMobileGameChannelState;
}

// The payment state, posted to the window: wParam 3 paid, 4 failed or code invalid, 1 loading.
constexpr UINT QrPayStateMsg = WM_USER + 201;

namespace GAMELAUNCHER {
class QrImageDownload;
}

class QRPayInfoWnd : public BaseWnd {
  public:
    // The seams are the owner's: the game hears the payment state through its host, and the image
    // file is named with its clock's time.
    QRPayInfoWnd(GAMELAUNCHER::GameHallMobileGameChannelState* owner, GAMELAUNCHER::ChannelSeams seams);
    ~QRPayInfoWnd() override;

    // Creates the window, hidden, over parent (null: none).
    void Show(HWND parent, std::wstring gameName);
    void SetProductInfo(const std::wstring& productName, const std::wstring& price);
    // Shows the loading page and the window and fetches the image on a thread of its own. The
    // image file: <temp>\<op_id>_<game_id>_qrpayinfo_<time>.png
    // (QrImageDownload::Target: "_2" before ".png" while another download holds that name).
    void StartQrDownload(const std::string& url, const std::string& opId, const std::string& gameId);

    bool IsShown() const { return m_bShown; }
    int PayState() const { return m_nPayState; }
    // The image file of the last download (tests).
    const std::wstring& ImagePath() const { return m_imagePath; }

    // The game's record of a payment state: {"msg": ..., "qr_paystate": code} as the JSON
    // library's stream writer gives it by default, without its line feeds.
    static std::string PayStateRecord(int code, const std::string& message);

    static constexpr UINT kImageDoneMsg = WM_USER + 202;  // wParam: the download's number

  protected:
    LPCTSTR GetWindowClassName() const override { return L"QRPayInfoWndClass"; }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    std::wstring GetSkinFile() override { return L"XML_TOVANI_MOBILE_QRPAYWND"; }
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  private:
    void OnPayState(int state);
    void OnImageDone(WPARAM number);
    void SendPayState(int code, const std::string& message);
    // The window goes away or starts a newer download: a download still running is cancelled and
    // its file removed, and so is the file of the image shown.
    void ReleaseFiles();

    GAMELAUNCHER::GameHallMobileGameChannelState* m_pOwner;
    const GAMELAUNCHER::ChannelSeams m_seams;
    DuiLib::CTabLayoutUI* m_pTabLayout = nullptr;
    std::wstring m_strGameName;
    int m_nPayState = 0;
    bool m_bShown = false;
    std::shared_ptr<GAMELAUNCHER::QrImageDownload> m_download;
    std::wstring m_imagePath;
    std::wstring m_shownImage;  // the name the image control shows from the cache
};
