#pragma once
// The notice box of the MicrosoftZT edition, shown instead of a store-only payment when the
// process runs with a highly privileged token: topmost and modeless; its apply button sends the
// player to the partner's support site. The box ignores the launcher's broadcast messages (show or
// hide all, language changed, hide) and deletes itself when closed.
#include <string>

#include "BaseWnd.h"

namespace GAMELAUNCHER {

struct ChannelShell;

class MicrosoftZTBoxShowWnd : public BaseWnd {
  public:
    // Creates, centres and shows a new box with focus, which opens the site with the shell; null
    // when it cannot be made. The box owns itself: the pointer is good only while its window exists.
    static MicrosoftZTBoxShowWnd* ShowBox(ChannelShell& shell);

    // The partner's support site (a build setting).
    static const char* SupportSiteAddress();

  protected:
    LPCTSTR GetWindowClassName() const override { return L"MicrosoftZTBoxShowClass"; }
    std::wstring GetSkinFile() override { return L"XML_MICROSOFTZT_BOXSHOW"; }
    void OnFinalMessage(HWND hWnd) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

  private:
    explicit MicrosoftZTBoxShowWnd(ChannelShell& shell) : m_shell(shell) {}

    ChannelShell& m_shell;
};

}  // namespace GAMELAUNCHER
