/*
 * Builds the address of the launcher's local login page and passes page and window requests on to
 * the browser library. Opening and reloading both build the address anew, so a reload picks up the
 * locale the host reports at that moment.
 */
#include "LoginPageHelper.h"

#include "BrowserDllHost.h"
#include "ChannelHost.h"
#include "foundation/exe_location.h"
#include "foundation/string_util.h"

// The query is joined on after the path is encoded, so its "?" stays a separator; the locale is
// encoded on its own.
std::wstring LoginPageHelper::BuildLoginPageUrl(GAMELAUNCHER::ChannelHost& host) {
    // Percent-encoded: a "#" or "%" in the install folder would otherwise cut or change the path.
    return Utf8ToWide(FileUrlFromPath(WideToUtf8(GetExeDirectoryCached() + L"res\\html\\login.html"))) +
           L"?lang=" + Utf8ToWide(UrlEncodeRfc3986(host.GetWebLocale()));
}

void* LoginPageHelper::OpenLoginPage(GAMELAUNCHER::ChannelHost& host, BrowserScriptCallback onScript) {
    return m_browser.OpenPage(BuildLoginPageUrl(host), std::move(onScript));
}

void LoginPageHelper::ReloadLoginPage(GAMELAUNCHER::ChannelHost& host) {
    m_browser.LoadUrl(1, BuildLoginPageUrl(host));
}

bool LoginPageHelper::OpenUrlWindow(const std::wstring& url, int width, int height) {
    return m_browser.OpenUrlWindow(url, width, height);
}

bool LoginPageHelper::OpenPayWindow(const std::wstring& url, int width, int height) {
    return m_browser.OpenPayWindow(url, width, height);
}

void LoginPageHelper::CloseAllWindows() { m_browser.CloseAllWindows(); }
