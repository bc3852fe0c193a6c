#include "LoginPageHelper.h"

#include "BrowserDllHost.h"
#include "ChannelHost.h"
#include "foundation/exe_location.h"
#include "foundation/string_util.h"

std::wstring LoginPageHelper::BuildLoginPageUrl(GAMELAUNCHER::ChannelHost& host) {
    return L"file:///" + GetExeDirectoryCached() + L"res/html/login.html?lang=" + Utf8ToWide(host.GetWebLocale());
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
