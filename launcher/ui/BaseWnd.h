#pragma once
// The base of every skinned launcher window: the window icon, the three registered broadcast
// messages (language changed, hide, show/hide all) and a language-changed hook.
#include <windows.h>

#include "duilib/UIlib.h"

// Identifiers of the three broadcast messages, registered by name on first use.
UINT LanguageChangedMsg();
UINT HideWndMsg();
UINT ShowHideAllMsg();

class BaseWnd : public DuiLib::WindowImplBase {
public:
    BaseWnd();
    ~BaseWnd() override;

    // The window takes the icon (made for it, as one extracted from the game's executable) and
    // destroys it when the window is gone.
    void TakeIcon(HICON icon);
    bool IsVisibleFlag() const { return m_bVisible; }

    virtual void OnLanguageChanged() {}
    virtual void BroadcastShowHide();

protected:
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // Sets a control's text / visibility when the skin has the control.
    void SetControlText(LPCTSTR name, const std::wstring& text);
    void SetControlVisible(LPCTSTR name, bool visible);

    bool m_bVisible = true;
    // The window's icon: given by the creator before the window exists (TakeIcon), else the shared
    // res\img\icon.ico.
    HICON m_hIcon = nullptr;

private:
    void DestroyOwnIcon();
    bool m_ownsIcon = false;
};
