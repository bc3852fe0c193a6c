#pragma once
// The Jovix login window's user menu: a small skinned pop-up under the user button. A chosen item
// is sent to the owner as message 0x403 with wParam pointing at the item's name (a std::wstring
// that lives while the message is handled; the owner reads it through ChosenItem); the menu closes
// when an item is chosen or when it loses the focus.
#include <string>

#include "BaseWnd.h"

namespace GAMELAUNCHER {

class JovixUserMenu : public BaseWnd {
  public:
    static constexpr UINT kMenuCommand = 0x403;

    // Opens the menu of that skin file with its top-left corner at the screen point; account, when
    // not empty, goes into the label "userinfo_email_lab" as text and tooltip. The menu deletes
    // itself when it closes.
    static JovixUserMenu* Open(HWND owner, const std::wstring& skinFile, POINT at, const std::wstring& account);
    // The item name of a 0x403 message, or null when the message's wParam is not the item this
    // thread's menu is handing over: any program can send 0x403 with any value.
    static const std::wstring* ChosenItem(WPARAM wParam);

  protected:
    LPCTSTR GetWindowClassName() const override { return L"JovixUserMenu"; }
    std::wstring GetSkinFile() override { return m_skin; }
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

  private:
    JovixUserMenu(HWND owner, std::wstring skin, std::wstring account);

    HWND m_owner;
    std::wstring m_skin;
    std::wstring m_account;
};

}  // namespace GAMELAUNCHER
