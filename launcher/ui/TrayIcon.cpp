/*
 * Keeps one NOTIFYICONDATAW for both adding and deleting the icon, since the shell finds an icon
 * by its window and uID. Set must come before Add; Remove clears m_set, so a later Add needs
 * another Set.
 */
#include "TrayIcon.h"

#include <cwchar>

TrayIcon::TrayIcon() { ZeroMemory(&m_data, sizeof(m_data)); }

TrayIcon::~TrayIcon() { Remove(); }

void TrayIcon::Set(HWND window, UINT iconResourceId, UINT callbackMessage) {
    ZeroMemory(&m_data, sizeof(m_data));
    m_data.cbSize = sizeof(m_data);
    m_data.hWnd = window;
    m_data.uID = iconResourceId;
    m_data.uCallbackMessage = callbackMessage;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE;
    // A shared icon of the module's resources: the system owns it, nothing to destroy.
    m_data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconResourceId));
    // The count leaves out the last element, which stays zero as the terminator.
    wcsncpy(m_data.szTip, L"merro", sizeof(m_data.szTip) / sizeof(m_data.szTip[0]) - 1);
    m_set = true;
}

bool TrayIcon::Add() { return m_set && Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE; }

void TrayIcon::Remove() {
    if (!m_set) return;
    Shell_NotifyIconW(NIM_DELETE, &m_data);
    m_set = false;
}
