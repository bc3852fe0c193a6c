#pragma once
// The call record of the partner SDK library doubles: one line per call, appended to the file that
// QV_PARTNER_SDK_RECORD names (a test gives each case its own), or to <name> beside the library.
#include <windows.h>

#include <string>

#include "DoubleLog.h"

namespace doubles {

inline std::wstring EnvText(const wchar_t* name) {
    wchar_t buf[1024] = {};
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

inline void RecordSdkCall(const wchar_t* defaultName, const std::string& line) {
    std::wstring path = EnvText(L"QV_PARTNER_SDK_RECORD");
    if (path.empty()) path = ModuleFolder() + defaultName;
    AppendToFile(path, line + "\n");
}

}  // namespace doubles
