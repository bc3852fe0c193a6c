/*
 * Shows a modeless notice box and acts on its two buttons. ShowBox frees the box itself only when
 * no window was made; after that OnFinalMessage deletes it. The apply button hands the site's
 * address to the shell and closes with 1, the cancel button closes with 0, and other notifications
 * go to the base class.
 */
#include "MicrosoftZTBoxShowWnd.h"

#include "ChannelShell.h"
#include "StandardChannelState.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {

const char* MicrosoftZTBoxShowWnd::SupportSiteAddress() { return QV_ZT_SUPPORT_URL; }

MicrosoftZTBoxShowWnd* MicrosoftZTBoxShowWnd::ShowBox(ChannelShell& shell) {
    auto* box = new MicrosoftZTBoxShowWnd(shell);
    HWND hwnd = box->Create(nullptr, L"MicrosoftZTBoxShowWnd",
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                            WS_EX_TOPMOST);
    if (!hwnd) {
        delete box;
        return nullptr;
    }
    box->CenterWindow();
    box->ShowWindow(true, true);
    return box;
}

void MicrosoftZTBoxShowWnd::OnFinalMessage(HWND hWnd) {
    BaseWnd::OnFinalMessage(hWnd);
    delete this;
}

// The box stays as it is whatever the launcher broadcasts.
LRESULT MicrosoftZTBoxShowWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

void MicrosoftZTBoxShowWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender) {
        const std::wstring name = msg.pSender->GetName();
        if (name == L"btn_apply") {
            // An address that comes back empty opens nothing, yet the box still closes with 1.
            const std::wstring site = WebAddressForShell(std::string(SupportSiteAddress()));
            if (!site.empty()) m_shell.openUrl(site);
            Close(1);
            return;
        }
        if (name == L"btn_cancle") {
            Close(0);
            return;
        }
    }
    BaseWnd::Notify(msg);
}

}  // namespace GAMELAUNCHER
