#include "MicrosoftStoreWebLogin.h"

#include "BrowserDllHost.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {

MicrosoftStoreWebLogin& MicrosoftStoreWebLogin::GetInstance() {
    static MicrosoftStoreWebLogin login;
    return login;
}

bool MicrosoftStoreWebLogin::OpenLoginPage(const std::string& url, BrowserResultCallback onResult,
                                           BrowserTextCallback onText) {
    BrowserDllHost::GetInstance().OpenPageWithCallbacks(Utf8ToWide(url), onResult, onText);
    return true;
}

void MicrosoftStoreWebLogin::CloseAllWindows() { BrowserDllHost::GetInstance().CloseAllWindows(); }

}  // namespace GAMELAUNCHER
