#include "HallMessenger.h"

#include "HallCopyDataRecord.h"

namespace GAMELAUNCHER {

void HallMessenger::SetHallWindow(const std::wstring& winidText) { m_hall = ParseHallWindowId(winidText); }

bool HallMessenger::NotifyDone() {
    if (m_hall) SendHallCopyData(m_hall, HallRecordDone, L"1");
    return true;
}

bool HallMessenger::SendText(const std::wstring& text) {
    if (m_hall) SendHallCopyData(m_hall, HallRecordText, text);
    return true;
}

bool HallMessenger::OpenInUrlWindow(const std::string& url) { return OpenWebAddressInUrlWindow(m_tag, url); }

bool HallMessenger::OpenInWebView(const std::string& url) { return OpenWebAddressInWebView(m_tag, url); }

OstraHallMessenger& OstraHallMessenger::GetInstance() {
    static OstraHallMessenger messenger;
    return messenger;
}

void OstraHallMessenger::OpenLoginPage(const std::string& url, const WebLoginResultFn& onResult) {
    ChannelShell::Current().openLoginPage(url, onResult, nullptr);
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
