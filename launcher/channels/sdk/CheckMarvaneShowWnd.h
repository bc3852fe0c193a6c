#pragma once
// The offer of the maker's desktop client Marvane in the Microsoft Store edition: at start-up a
// modal question whether to play through the installed client; after a payment error a topmost
// notice that the payment cannot be completed here, whose apply button starts the client (or opens
// its download page). Each use is a new window, which deletes itself when closed; it ignores the
// launcher's broadcast messages.
#include <windows.h>

#include <string>

#include "BaseWnd.h"

namespace GAMELAUNCHER {

struct ChannelShell;

// The registry roots the client is looked for under.
struct MarvaneRegistryRoots {
    HKEY machine = HKEY_LOCAL_MACHINE;
    HKEY user = HKEY_CURRENT_USER;
};

// The installed Marvane client's executable: an Uninstall entry with an install location and the
// App Paths entry of MARVANE.EXE, under the machine root (the 32-bit view's keys) first, then
// under the user's; empty when none names an existing file.
std::wstring FindMarvaneClient(const MarvaneRegistryRoots& roots = MarvaneRegistryRoots());

class CheckMarvaneShowWnd : public BaseWnd {
  public:
    enum Mode { kNone = 0, kLogin = 1, kPay = 2 };

    // The client is looked for under these roots; pages open with the channel's shell.
    explicit CheckMarvaneShowWnd(ChannelShell& shell, MarvaneRegistryRoots roots = MarvaneRegistryRoots())
        : m_shell(shell), m_roots(roots) {}

    // The login question: -1 when no client is installed (no window; this object is deleted),
    // otherwise the modal answer, 1 to play through the client (clientPath receives its path) and 0
    // to go on here. The object is gone when this returns.
    int ShowForLogin(std::wstring& clientPath);
    // The payment notice, shown topmost without waiting; the client gets these arguments.
    void ShowForPay(const std::wstring& clientArguments);

    // The client's download page (a build setting's host).
    static std::wstring DownloadPageAddress();
    // Opens the page with the shell when it is an http(s) address; false (nothing opened) else.
    static bool OpenDownloadPage(ChannelShell& shell, const std::wstring& page);

    static constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  protected:
    LPCTSTR GetWindowClassName() const override { return L"CheckMarvaneShowClass"; }
    std::wstring GetSkinFile() override { return L"XML_MICROSOFTSTORE_CHECKMARVANE"; }
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

  private:
    void OnApply();
    void OnCancel();

    ChannelShell& m_shell;
    const MarvaneRegistryRoots m_roots;
    int m_mode = kNone;
    std::wstring m_clientArguments;
};

}  // namespace GAMELAUNCHER
