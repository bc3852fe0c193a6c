#pragma once
// The login page of the Microsoft Store edition, opened and closed in the browser library
// (BrowserDllHost): the page reports the player's record, a cookie text and when to create the
// launcher window through two callbacks.
#include <string>

#include "IBrowserDll.h"

namespace CORVEXDLL {
// The record the page reports: ten texts (the third is the player's user id), then two integers.
using tag_userMsg = BrowserAccountRecord;
}  // namespace CORVEXDLL

namespace GAMELAUNCHER {

class MicrosoftStoreWebLogin {
  public:
    static MicrosoftStoreWebLogin& GetInstance();

    // Opens the page at the UTF-8 address with copies of both callbacks. True whatever the
    // library did: without the library nothing opens.
    bool OpenLoginPage(const std::string& url, BrowserResultCallback onResult, BrowserTextCallback onText);
    // Closes every window of the browser library (nothing when it is not loaded).
    void CloseAllWindows();
    // Nothing sets it: the edition's data root is the application's choice.
    std::wstring GetDataPath() const { return m_dataPath; }

  private:
    MicrosoftStoreWebLogin() = default;
    std::wstring m_dataPath;
};

}  // namespace GAMELAUNCHER
