/*
 * Takes the payment window from opening to outcome. Show creates it hidden, StartQrDownload brings
 * it up on the loading page and starts fetching the code's image, and two window messages move it
 * on: one when the image is ready, one when the payment state changes. m_nPayState keeps the stage
 * reached, and OnClose reads it to decide whether the game still has to be told something. The
 * files follow the same path: a new download, a close and the destructor all go through
 * ReleaseFiles.
 */
#include "QRPayInfoWnd.h"

#include <json/json.h>

#include <atomic>

#include "ChannelClock.h"
#include "ChannelHost.h"
#include "GameHallMobileGameChannelState.h"
#include "QrImageDownload.h"
#include "foundation/file_logger.h"

using GAMELAUNCHER::QrImageDownload;

namespace {

// Shared by all windows of this class, so a later window's download cannot repeat an earlier
// number. The increment comes before the use, which makes the first number 1.
std::atomic<WPARAM> g_downloadNumber{0};

}  // namespace

QRPayInfoWnd::QRPayInfoWnd(GAMELAUNCHER::GameHallMobileGameChannelState* owner, GAMELAUNCHER::ChannelSeams seams)
    : m_pOwner(owner), m_seams(seams) {
    m_pm.SetImagePixelLimit(QrImageDownload::kMaxImagePixels);
}

QRPayInfoWnd::~QRPayInfoWnd() {
    ReleaseFiles();
    // The window has to go while this object is still a QRPayInfoWnd: messages sent during the
    // destruction use its overrides and members.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

std::string QRPayInfoWnd::PayStateRecord(int code, const std::string& message) {
    Json::Value record(Json::objectValue);
    record["qr_paystate"] = code;
    record["msg"] = message;
    std::string text = Json::writeString(Json::StreamWriterBuilder(), record);
    // The writer breaks lines and indents with tabs; only the breaks go, the tabs stay. A line
    // feed inside message is already escaped as two characters by then, so this loop does not
    // touch it.
    std::string out;
    for (char c : text)
        if (c != '\n') out += c;
    return out;
}

void QRPayInfoWnd::Show(HWND parent, std::wstring gameName) {
    m_bShown = true;
    // InitWindow builds its label from this name, so it is stored before the window is created.
    m_strGameName = std::move(gameName);
    Create(parent, L"\u652f\u4ed8\u4e2d\u5fc3", 0x96C80000, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
           CW_USEDEFAULT);
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
}

void QRPayInfoWnd::InitWindow() {
    // No window icon: the base's InitWindow is not run.
    DuiLib::CControlUI* tabs = FindControl(L"qrpay_tablayout");
    // Null when the skin has no such control or it is no tab layout; OnPayState then does nothing.
    m_pTabLayout = tabs ? static_cast<DuiLib::CTabLayoutUI*>(tabs->GetInterface(L"TabLayout")) : nullptr;
    SetControlText(L"game_name_lable", L"\u6253\u5f00 <c #E44B52>" + m_strGameName +
                                           L"</c> \u624b\u673a\u7aef\u626b\u4e00\u626b\u652f\u4ed8");
}

void QRPayInfoWnd::SetProductInfo(const std::wstring& productName, const std::wstring& price) {
    SetControlText(L"product_name_lable", L"\u5546\u54c1\u540d\u79f0\uff1a" + productName);
    SetControlText(L"product_price_lable", L"\u00a5" + price);
}

void QRPayInfoWnd::StartQrDownload(const std::string& url, const std::string& opId, const std::string& gameId) {
    if (m_pTabLayout) {
        m_nPayState = 1;
        m_pTabLayout->SelectItem(1);
    }
    ReleaseFiles();
    std::wstring target = QrImageDownload::Target(QrImageDownload::TempFolder(), opId, gameId,
                                                  m_seams.Clock().unixSeconds());
    // Kept before the call below, which moves target away.
    m_imagePath = target;
    // Decoded and scaled to the image control on the download's thread: a paint draws it as it is.
    DuiLib::CControlUI* image = FindControl(L"qrshow_ctrl");
    const SIZE fit = image != nullptr ? DuiLib::ImageDisplaySize(*image) : SIZE{0, 0};
    m_download = QrImageDownload::Start(url, std::move(target), m_hWnd, kImageDoneMsg, ++g_downloadNumber, fit);
    CenterWindow();
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    ::SetFocus(m_hWnd);
}

void QRPayInfoWnd::OnImageDone(WPARAM number) {
    // Only the download the window started last: an older one's message may still come.
    if (!m_download || m_download->number() != number) return;
    DuiLib::CDecodedImage decoded;
    const std::wstring path = m_download->Take(&decoded);
    // Without a file the loading page stays and the state remains 1, so closing the window reports
    // 102 and not a cancelled payment.
    if (path.empty()) return;
    if (DuiLib::CControlUI* image = FindControl(L"qrshow_ctrl")) {
        // The older payment's image goes by its name; the skin's images stay.
        image->SetBkImage(L"");
        if (!m_shownImage.empty()) m_pm.RemoveImage(m_shownImage);
        m_pm.AddImage(path, std::move(decoded));
        m_shownImage = path;
        image->SetBkImage(DuiLib::ImageFileDescription(path).c_str());
    }
    if (m_pTabLayout) {
        // From here on closing the window counts as the player's cancelling (100).
        m_nPayState = 2;
        m_pTabLayout->SelectItem(0);
    }
}

// Can run several times for one window. The download is reset the first time, and deleting a file
// that is already gone merely fails. m_shownImage keeps its name, because OnImageDone needs it to
// take the old image out of the cache.
void QRPayInfoWnd::ReleaseFiles() {
    if (m_download) {
        m_download->Drop();
        m_download.reset();
    }
    // The image shown lives decoded in the window's cache: its file is not read again. Every
    // payment's file once stayed in the temporary folder.
    if (!m_shownImage.empty()) ::DeleteFileW(m_shownImage.c_str());
}

void QRPayInfoWnd::OnPayState(int state) {
    if (!m_pTabLayout) return;
    m_nPayState = state;
    // The page index differs from the state: paid is state 3 on page 2, invalid is state 4 on page
    // 3.
    switch (state) {
        case 1:
            m_pTabLayout->SelectItem(1);
            break;
        case 3:
            m_pTabLayout->SelectItem(2);
            SendPayState(0, "success.");
            break;
        case 4:
            m_pTabLayout->SelectItem(3);
            SendPayState(101, "QR code invalid!");
            break;
        default:
            m_pTabLayout->SelectItem(0);
            break;
    }
}

void QRPayInfoWnd::SendPayState(int code, const std::string& message) {
    m_seams.Host().SendToGame(PayStateRecord(code, message));
}

void QRPayInfoWnd::OnClick(DuiLib::TNotifyUI& msg) {
    if (msg.pSender && msg.pSender->GetName() == L"closebtn") {
        WriteLog(L"[Mobile Channel QRPayInfoWnd] click closebtn! ");
        // The outcome is not sent here but in OnClose.
        Close(1);
        return;
    }
    BaseWnd::OnClick(msg);
}

LRESULT QRPayInfoWnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (m_pOwner) m_pOwner->SetStopQrCheck(true);
    // States 3 and 4 sent their record in OnPayState, so closing adds none: the game does not hear
    // "success." and then a cancellation.
    if (m_nPayState == 2)
        SendPayState(100, "user cancels payment!");
    else if (m_nPayState < 2)
        SendPayState(102, "QR pay unknow error!");
    ReleaseFiles();
    return BaseWnd::OnClose(uMsg, wParam, lParam, bHandled);
}

void QRPayInfoWnd::OnFinalMessage(HWND hWnd) {
    m_bShown = false;
    // Covers a window destroyed without a close message, for instance together with its parent.
    ReleaseFiles();
    BaseWnd::OnFinalMessage(hWnd);
}

LRESULT QRPayInfoWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == QrPayStateMsg) {
        OnPayState(static_cast<int>(wParam));
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == kImageDoneMsg) {
        OnImageDone(wParam);
        bHandled = TRUE;
        return 0;
    }
    return BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}
