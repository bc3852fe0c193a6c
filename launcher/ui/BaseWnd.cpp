/*
 * Gives windows an icon and a common reaction to three registered messages. The message numbers
 * come from RegisterWindowMessageW, so programs registering the same string share them and can
 * reach these windows by broadcast. InitWindow shows the icon TakeIcon stored or loads the default
 * one, and m_ownsIcon records whether the handle has to be destroyed here.
 */
#include "BaseWnd.h"

UINT LanguageChangedMsg() {
    // The number is assigned at run time, so it is fetched once and kept; a changed string would
    // no longer match other programs using the old one.
    static const UINT id = ::RegisterWindowMessageW(L"{D17D208B-25FD-412C-8071-688123433333}");
    return id;
}

UINT HideWndMsg() {
    static const UINT id = ::RegisterWindowMessageW(L"{D17D208B-25FD-412C-8071-4567126B1123}");
    return id;
}

UINT ShowHideAllMsg() {
    static const UINT id = ::RegisterWindowMessageW(L"{D17D208B-25FD-412C-8071-341234433333}");
    return id;
}

BaseWnd::BaseWnd() = default;
BaseWnd::~BaseWnd() { DestroyOwnIcon(); }

void BaseWnd::TakeIcon(HICON icon) {
    DestroyOwnIcon();
    m_hIcon = icon;
    m_ownsIcon = icon != nullptr;
}

void BaseWnd::DestroyOwnIcon() {
    if (m_ownsIcon && m_hIcon != nullptr) ::DestroyIcon(m_hIcon);
    // Clearing the handle makes a second call harmless: the destructor may run after
    // OnFinalMessage has already destroyed the icon. A shared icon stays in place.
    if (m_ownsIcon) m_hIcon = nullptr;
    m_ownsIcon = false;
}

// The window no longer shows the icon: one of its own goes now (most windows are deleted here, but
// not every one).
void BaseWnd::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    DestroyOwnIcon();
}

void BaseWnd::InitWindow() {
    if (m_hIcon == nullptr) {
        std::wstring path = DuiLib::CPaintManagerUI::GetInstancePath() + L"res\\img\\icon.ico";
        // LR_SHARED leaves the handle to the system, which is why m_ownsIcon stays false on this
        // path.
        m_hIcon = static_cast<HICON>(
            ::LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE | LR_SHARED));
    }
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
}

LRESULT BaseWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
    if (uMsg == LanguageChangedMsg()) {
        DuiLib::CResourceManager::GetInstance().ReloadText();
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        m_pm.NeedUpdate();
        OnLanguageChanged();
        bHandled = TRUE;
    } else if (uMsg == HideWndMsg()) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        bHandled = TRUE;
    } else if (uMsg == ShowHideAllMsg()) {
        ::ShowWindow(m_hWnd, wParam != 0 ? SW_SHOW : SW_HIDE);
        m_bVisible = !m_bVisible;
    }
    return 0;
}

void BaseWnd::BroadcastShowHide() {
    // A visible window sends 0, telling receivers to hide, and a hidden one sends 1. The message
    // is posted, so the sender does not wait; m_bVisible changes when the message arrives, not
    // here.
    DWORD recipients = BSM_APPLICATIONS;
    ::BroadcastSystemMessageW(BSF_POSTMESSAGE, &recipients, ShowHideAllMsg(), m_bVisible ? 0 : 1, 0);
}

void BaseWnd::SetControlText(LPCTSTR name, const std::wstring& text) {
    if (DuiLib::CControlUI* control = FindControl(name)) control->SetText(text.c_str());
}

void BaseWnd::SetControlVisible(LPCTSTR name, bool visible) {
    if (DuiLib::CControlUI* control = FindControl(name)) control->SetVisible(visible);
}
