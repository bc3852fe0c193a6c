#pragma once
// The launcher's side of the web-window library RuzeWndDll.dll beside the launcher: loaded on first
// use and kept until the process ends. Without a usable library every operation does nothing.
// UI thread only.
#include <windows.h>

#include <string>

#include "IRuzeWnd.h"

class RuzeWndHost {
public:
    // The process's host, created (and the library loaded from the launcher's folder) on first use.
    static RuzeWndHost& GetInstance();
    // A host for the library in another folder (ending in "\"); tests use it for the variants and
    // hand it to what they test.
    explicit RuzeWndHost(const std::wstring& folder);

    bool IsLoaded() const { return m_iface != nullptr; }

    void OpenLoginWindow(const char* url, const char* title);
    void OpenUrlWindow(const char* url, int width, int height, int flag);
    void OpenUrlInKeyedWindow(const char* key, const char* url);
    void SendText(const char* text);
    void OpenLoginPage(const char* url);
    void OpenUrl(const char* url);
    void SetMessageCallback(RuzeMessageCallback callback);
    void SetCookieCallback(RuzeCookieCallback callback);

private:
    HMODULE m_module = nullptr;
    RuzeGetInstanceFn m_entry = nullptr;
    IRuzeWnd* m_iface = nullptr;
};
