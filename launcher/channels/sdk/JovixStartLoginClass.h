#pragma once
// The Jovix edition's start-login window: shown modally during the channel's start, before the
// launcher window exists. The player logs in through the Jovix SDK and starts the game with
// "opengamebtn" (result 0); closing it any other way ends the start (result 1). The SDK's results
// arrive as messages (0x5F5 to 0x5F7); a second launcher's activation and command line arrive here
// while the window is open (0x502, 0x503). The window deletes itself when it is destroyed.
#include <string>

#include "BaseWnd.h"
#include "ChannelSeams.h"

namespace GAMELAUNCHER {

class JovixStartLoginClass : public BaseWnd {
  public:
    // The window reaches the application and the shell through the channel's seams.
    explicit JovixStartLoginClass(ChannelSeams seams);

    // Creates the window ("Orrinvale - Jovix"), brings it to the front, centres it and runs it
    // modally; returns its result (0 the login is accepted, 1 closed), 1 when it cannot be made.
    static int RunModal(const ChannelSeams& seams);

    // The six pages of "opt_btn1" to "opt_btn6", from the build's settings.
    static const char* const kLinks[6];

    void RefreshButtons();

  protected:
    LPCTSTR GetWindowClassName() const override { return L"JovixStartLoginClass"; }
    std::wstring GetSkinFile() override { return L"XML_JOVIXLOGINWND"; }
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

  private:
    void OnSdkResult(UINT message, WPARAM kind, LPARAM text);
    void ShowTip(const std::string& text);
    void OpenUserMenu();

    const ChannelSeams m_seams;
    HICON m_fileIcon = nullptr;
};

}  // namespace GAMELAUNCHER
