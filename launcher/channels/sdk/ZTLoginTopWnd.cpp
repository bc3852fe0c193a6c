/*
 * Creates and closes a window object that owns itself: CloseCover starts the close, and the
 * window's final message frees the object.
 */
#include "ZTLoginTopWnd.h"

namespace GAMELAUNCHER {

HWND ZTLoginTopWnd::CreateCover() {
    return Create(nullptr, L"ZTLoginTopWnd",
                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  WS_EX_TOOLWINDOW);
}

void ZTLoginTopWnd::CloseCover() { Close(1); }

void ZTLoginTopWnd::OnFinalMessage(HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    // Must stay last and needs an object made with new; no member may be touched afterwards.
    delete this;
}

}  // namespace GAMELAUNCHER
