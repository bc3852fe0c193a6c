/*
 * Gives the update handlers their INI access, default reporter, warning log, folder paths and
 * clock on top of Windows and the launcher's own helpers. No state is kept between calls.
 */
#include "update_settings.h"

#include <windows.h>

#include <ctime>
#include <memory>

#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "report_mgr.h"

namespace GAMELAUNCHER {

std::wstring ReadIniText(const std::wstring& file, const wchar_t* section, const wchar_t* key, unsigned bufferChars) {
    // A buffer of at least one character leaves room for the terminating null. With the default of
    // 260, a value longer than 259 characters comes back cut.
    if (bufferChars == 0) bufferChars = 1;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[bufferChars]());
    GetPrivateProfileStringW(section, key, L"", buffer.get(), bufferChars, file.c_str());
    return std::wstring(buffer.get());
}

bool WriteIniText(const std::wstring& file, const wchar_t* section, const wchar_t* key, const std::wstring& value) {
    return WritePrivateProfileStringW(section, key, value.c_str(), file.c_str()) != FALSE;
}

UpdateReporter DefaultUpdateReporter() {
    return [](const std::string& id, const std::string& label, int code, const std::string& result,
              const std::string& logType, const std::string& extra) {
        ReportMgr::GetInstance().Report(id, label, code, result, logType, extra);
    };
}

MonitorWarningSink DefaultMonitorWarningSink() {
    return [](const std::vector<std::string>& record) {
        // Index 14 is the highest one read below, so 15 texts are enough; a shorter record is
        // dropped without a log line.
        if (record.size() < 15) return;
        WriteLog(L"[IncreUpgradeHandler] monitor warning %s: %s", Utf8ToWide(record[11]).c_str(),
                 Utf8ToWide(record[14]).c_str());
    };
}

std::wstring DefaultSettingsPath() { return AppendTrailingBackslash(GetExeDirectory()) + L"hardConfig.ini"; }

std::wstring LauncherFolder() { return AppendTrailingBackslash(GetExeDirectory()); }

long long UnixSeconds() { return static_cast<long long>(std::time(nullptr)); }

}  // namespace GAMELAUNCHER
