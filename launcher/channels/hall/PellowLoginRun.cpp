// The Pellow hall messenger's login run: it needs the hall's own login window, which lives with
// the hall channels, so it is defined here rather than with the other messengers.
#include "HallMessenger.h"
#include "IELoginWnd.h"

namespace GAMELAUNCHER {

void PellowHallMessenger::OpenLoginWindow(std::wstring address, const WebLoginResultFn& onResult) {
    if (m_loginWnd != nullptr) return;  // the frame is kept once made: one login run per process
    auto wnd = std::make_unique<YLLoginWnd>();
    if (!wnd->CreateFrame()) return;
    m_loginWnd = wnd.release();
    m_loginWnd->Open(address, onResult);
    m_loginWnd->RunModal();
}

void PellowHallMessenger::ResetLoginWindow() {
    if (m_loginWnd != nullptr && ::IsWindow(m_loginWnd->GetHWND())) ::DestroyWindow(m_loginWnd->GetHWND());
    delete m_loginWnd;
    m_loginWnd = nullptr;
}

}  // namespace GAMELAUNCHER
