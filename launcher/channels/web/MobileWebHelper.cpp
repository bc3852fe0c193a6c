#include "MobileWebHelper.h"

#include "BrowserDllHost.h"
#include "foundation/string_util.h"

MobileWebHelper& MobileWebHelper::GetInstance() {
    static MobileWebHelper helper;
    return helper;
}

bool MobileWebHelper::OpenPage(const std::string& url, BrowserScriptCallback onScript) {
    return BrowserDllHost::GetInstance().OpenPage(AnsiToWide(url), std::move(onScript)) != nullptr;
}

bool MobileWebHelper::OpenUrlWindow(const std::wstring& url, int width, int height) {
    return BrowserDllHost::GetInstance().OpenUrlWindow(url, width, height);
}

void MobileWebHelper::CloseAllWindows() { BrowserDllHost::GetInstance().CloseAllWindows(); }
