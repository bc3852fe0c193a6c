/*
 * Forwards the login page's address, converted from UTF-8 to wide text, with its callbacks and the
 * closing request to the browser host.
 */
#include "MicrosoftStoreWebLogin.h"

#include "BrowserDllHost.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {

bool MicrosoftStoreWebLogin::OpenLoginPage(const std::string& url, BrowserResultCallback onResult,
                                           BrowserTextCallback onText) {
    m_browser.OpenPageWithCallbacks(Utf8ToWide(url), onResult, onText);
    return true;
}

void MicrosoftStoreWebLogin::CloseAllWindows() { m_browser.CloseAllWindows(); }

}  // namespace GAMELAUNCHER
