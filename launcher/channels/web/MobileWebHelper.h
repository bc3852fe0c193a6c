#pragma once
// The mobile game hall's way to the browser library: its login page and URL windows.
#include <string>

#include "IBrowserDll.h"

class BrowserDllHost;

class MobileWebHelper {
  public:
    // The host must outlive the helper.
    explicit MobileWebHelper(BrowserDllHost& browser) : m_browser(browser) {}
    // url: the page address in the ANSI code page. True when the library opened the page.
    bool OpenPage(const std::string& url, BrowserScriptCallback onScript);
    bool OpenUrlWindow(const std::wstring& url, int width, int height);
    void CloseAllWindows();

  private:
    BrowserDllHost& m_browser;
};
