#include "JovixSdkHelper.h"

#include <windows.h>

#include <shellapi.h>

JovixSdkHelper& JovixSdkHelper::GetInstance() {
    static JovixSdkHelper helper;
    return helper;
}

void JovixSdkHelper::HandleCommandLine(const std::wstring& commandLine) {
    if (commandLine.empty()) return;  // an empty line would split into this program's own path
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(commandLine.c_str(), &count);
    if (args) LocalFree(args);
}
