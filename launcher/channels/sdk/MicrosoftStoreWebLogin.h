#pragma once
// The login page of the Microsoft Store edition, opened and closed in the browser library (the
// host it was made over): the page reports the player's record, a cookie text and when to create the
// launcher window through two callbacks.
#include <string>

#include "IBrowserDll.h"

namespace CORVEXDLL {
// The record the page reports: ten texts (the third is the player's user id), then two integers.
using tag_userMsg = BrowserAccountRecord;
}  // namespace CORVEXDLL

class BrowserDllHost;

namespace GAMELAUNCHER {

class MicrosoftStoreWebLogin {
  public:
    // The host must outlive the login.
    explicit MicrosoftStoreWebLogin(BrowserDllHost& browser) : m_browser(browser) {}

    // Opens the page at the UTF-8 address with copies of both callbacks. True whatever the
    // library did: without the library nothing opens.
    bool OpenLoginPage(const std::string& url, BrowserResultCallback onResult, BrowserTextCallback onText);
    // Closes every window of the browser library (nothing when it is not loaded).
    void CloseAllWindows();
    // Nothing sets it: the edition's data root is the application's choice.
    std::wstring GetDataPath() const { return m_dataPath; }

  private:
    BrowserDllHost& m_browser;
    std::wstring m_dataPath;
};

}  // namespace GAMELAUNCHER
