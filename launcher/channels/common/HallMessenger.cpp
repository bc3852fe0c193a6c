/*
 * Keeps the hall's window handle, sends records to it and passes page addresses on to be opened
 * through the shell. Each GetInstance builds its messenger on the first call and returns that same
 * object afterwards.
 */
#include "HallMessenger.h"

#include "HallCopyDataRecord.h"

namespace GAMELAUNCHER {

// The handle is not tested for a live window here; a send to a window that is gone fails, and the
// senders below ignore that.
void HallMessenger::SetHallWindow(const std::wstring& winidText) { m_hall = ParseHallWindowId(winidText); }

bool HallMessenger::NotifyDone() {
    // A slow hall can hold the caller here for the default 5000 ms.
    if (m_hall) SendHallCopyData(m_hall, HallRecordDone, L"1");
    return true;
}

bool HallMessenger::SendText(const std::wstring& text) {
    if (m_hall) SendHallCopyData(m_hall, HallRecordText, text);
    return true;
}

bool HallMessenger::OpenInUrlWindow(ChannelShell& shell, const std::string& url) {
    return OpenWebAddressInUrlWindow(shell, m_tag, url);
}

bool HallMessenger::OpenInWebView(ChannelShell& shell, const std::string& url) {
    return OpenWebAddressInWebView(shell, m_tag, url);
}

OstraHallMessenger& OstraHallMessenger::GetInstance() {
    static OstraHallMessenger messenger;
    return messenger;
}

void OstraHallMessenger::OpenLoginPage(ChannelShell& shell, const std::string& url,
                                       const WebLoginResultFn& onResult) {
    // No cookie callback is given: this login takes only the result.
    shell.openLoginPage(url, onResult, nullptr);
}

PellowHallMessenger& PellowHallMessenger::GetInstance() {
    static PellowHallMessenger messenger;
    return messenger;
}

DunmoreHallMessenger& DunmoreHallMessenger::GetInstance() {
    static DunmoreHallMessenger messenger;
    return messenger;
}

}  // namespace GAMELAUNCHER
