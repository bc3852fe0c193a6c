/*
 * Forwards page and window requests to the browser library's host, widening the page address first
 * and reducing the returned page handle to a success flag.
 */
#include "MobileWebHelper.h"

#include "BrowserDllHost.h"
#include "foundation/string_util.h"

bool MobileWebHelper::OpenPage(const std::string& url, BrowserScriptCallback onScript) {
    return m_browser.OpenPage(AnsiToWide(url), std::move(onScript)) != nullptr;
}

bool MobileWebHelper::OpenUrlWindow(const std::wstring& url, int width, int height) {
    return m_browser.OpenUrlWindow(url, width, height);
}

void MobileWebHelper::CloseAllWindows() { m_browser.CloseAllWindows(); }
