#include "JovixSdkHelper.h"

#include <shellapi.h>

JovixSdkHelper& JovixSdkHelper::GetInstance() {
    static JovixSdkHelper helper;
    return helper;
}

// No SDK in this build: nothing to start, show, pay or tell.
void JovixSdkHelper::Init(HWND, int) {}
void JovixSdkHelper::Login(HWND) {}
void JovixSdkHelper::AfterLogin(HWND) {}
void JovixSdkHelper::Logout() {}
void JovixSdkHelper::Pay(const std::string&, const std::string&) {}
void JovixSdkHelper::NotifyExit() {}

void JovixSdkHelper::HandleCommandLine(const std::wstring& commandLine) {
    if (commandLine.empty()) return;  // an empty line would split into this program's own path
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(commandLine.c_str(), &count);
    if (!args) return;
    m_commandLineArgs.assign(args, args + count);
    LocalFree(args);
}
