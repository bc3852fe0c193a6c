#include "MobileWebHelper.h"

#include "BrowserDllHost.h"
#include "foundation/file_logger.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

MobileWebHelper& MobileWebHelper::GetInstance() {
    static MobileWebHelper helper;
    return helper;
}

bool MobileWebHelper::OpenPage(const std::string& url, BrowserScriptCallback onScript) {
    return BrowserDllHost::GetInstance().OpenPage(AnsiToWide(url), std::move(onScript)) != nullptr;
}

bool MobileWebHelper::OpenUrlWindow(const std::wstring& url, int width, int height) {
    // Addresses come from the game, the page or the account service: a web view shows a local file
    // as readily as a page, so only web addresses open.
    if (!IsWebAddress(url)) {
        WriteLog(L"[mobilegame hall] url window refused, not a web address (%d characters).",
                        static_cast<int>(url.size()));
        return false;
    }
    BrowserDllHost::GetInstance().OpenUrlWindow(url, width, height);
    return true;
}

void MobileWebHelper::CloseAllWindows() { BrowserDllHost::GetInstance().CloseAllWindows(); }
