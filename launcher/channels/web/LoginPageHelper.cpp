#include "LoginPageHelper.h"

#include "BrowserDllHost.h"
#include "ChannelHost.h"
#include "foundation/exe_location.h"
#include "foundation/string_util.h"

LoginPageHelper& LoginPageHelper::GetInstance() {
    static LoginPageHelper helper;
    return helper;
}

std::wstring LoginPageHelper::BuildLoginPageUrl(GAMELAUNCHER::ChannelHost& host) {
    return L"file:///" + GetExeDirectoryCached() + L"res/html/login.html?lang=" + Utf8ToWide(host.GetWebLocale());
}

void* LoginPageHelper::OpenLoginPage(GAMELAUNCHER::ChannelHost& host, BrowserScriptCallback onScript) {
    return BrowserDllHost::GetInstance().OpenPage(BuildLoginPageUrl(host), std::move(onScript));
}

void LoginPageHelper::ReloadLoginPage(GAMELAUNCHER::ChannelHost& host) {
    BrowserDllHost::GetInstance().LoadUrl(1, BuildLoginPageUrl(host));
}

bool LoginPageHelper::OpenUrlWindow(const std::wstring& url, int width, int height) {
    return BrowserDllHost::GetInstance().OpenUrlWindow(url, width, height);
}

bool LoginPageHelper::OpenPayWindow(const std::wstring& url, int width, int height) {
    return BrowserDllHost::GetInstance().OpenPayWindow(url, width, height);
}

void LoginPageHelper::CloseAllWindows() { BrowserDllHost::GetInstance().CloseAllWindows(); }
