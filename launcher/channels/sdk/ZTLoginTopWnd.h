#pragma once
// The cover window of the MicrosoftZT edition: a 1 x 1 topmost tool window (no taskbar button)
// that sits on the centre of the game window while one of the ZT SDK's windows (login, rating,
// bubble, store) is open. The channel sizes, places, shows and hides it; the object deletes itself
// when its window is gone.
#include "duilib/UIlib.h"

namespace GAMELAUNCHER {

class ZTLoginTopWnd : public DuiLib::WindowImplBase {
  public:
    // Creates the window (no parent, default place and size); null when it cannot be made.
    HWND CreateCover();
    // Closes the window (result 1); the object is deleted with it.
    void CloseCover();

  protected:
    LPCTSTR GetWindowClassName() const override { return L"ZTLoginTopWndClass"; }
    std::wstring GetSkinFile() override { return L"XML_MICROSOFTZT_TRANSBK"; }
    void OnFinalMessage(HWND hWnd) override;
};

}  // namespace GAMELAUNCHER
