#pragma once
// The web-account channels' way to their login page and web windows in the browser library: it
// builds the login page's address and forwards to the browser library's host it was made over.
// Every operation does nothing (or returns false or null) while the library is not loaded.
#include <string>

#include "IBrowserDll.h"

class BrowserDllHost;

namespace GAMELAUNCHER {
class ChannelHost;
}

class LoginPageHelper {
  public:
    // The host must outlive the helper.
    explicit LoginPageHelper(BrowserDllHost& browser) : m_browser(browser) {}

    // The file URL of res\html\login.html in the executable's folder (percent-encoded, "/" as
    // separator) + "?lang=" + the host's current web locale, encoded (empty when it has none).
    std::wstring BuildLoginPageUrl(GAMELAUNCHER::ChannelHost& host);
    // The page handle, null when the library is not loaded or refused the page.
    void* OpenLoginPage(GAMELAUNCHER::ChannelHost& host, BrowserScriptCallback onScript);
    // Loads the login page again, with the current language's locale (after a language change).
    void ReloadLoginPage(GAMELAUNCHER::ChannelHost& host);
    bool OpenUrlWindow(const std::wstring& url, int width, int height);
    bool OpenPayWindow(const std::wstring& url, int width, int height);
    void CloseAllWindows();

  private:
    BrowserDllHost& m_browser;
};
