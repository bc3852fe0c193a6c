// The Pellow hall messenger's login run: it needs the hall's own login window, which lives with
// the hall channels, so it is defined here rather than with the other messengers.
#include "HallMessenger.h"
#include "HallLoginPages.h"
#include "IELoginWnd.h"
#include "foundation/window_helpers.h"

namespace GAMELAUNCHER {

void PellowHallMessenger::OpenLoginWindow(std::wstring address, const WebLoginResultFn& onResult) {
    if (m_loginWnd != nullptr) return;  // the frame is kept once made: one login run per process
    auto wnd = std::make_unique<YLLoginWnd>();
    if (wnd->Create(nullptr, QV_GAME_DISPLAY_TITLE, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, IELoginWnd::kWidth,
                    IELoginWnd::kHeight) == nullptr)
        return;
    m_loginWnd = wnd.release();
    m_loginWnd->Open(address, onResult);
    BringWindowToFront(m_loginWnd->GetHWND(), false);
    m_loginWnd->CenterWindow();
    m_loginWnd->ShowModal();
}

void PellowHallMessenger::ResetLoginWindow() {
    if (m_loginWnd != nullptr && ::IsWindow(m_loginWnd->GetHWND())) ::DestroyWindow(m_loginWnd->GetHWND());
    delete m_loginWnd;
    m_loginWnd = nullptr;
}

}  // namespace GAMELAUNCHER
