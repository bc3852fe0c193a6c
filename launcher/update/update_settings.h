#pragma once
// The small files and services the update handlers work with: INI keys (hardConfig.ini, the game
// folder's ver.ini and p_u.ini), the client event reporter and the monitor-warning sink.
#include <functional>
#include <string>
#include <vector>

namespace GAMELAUNCHER {

// A key of an INI file through the Windows profile functions; empty when the file or key is
// missing. bufferChars bounds the value as the profile functions do.
std::wstring ReadIniText(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                         unsigned bufferChars = 260);
bool WriteIniText(const std::wstring& file, const wchar_t* section, const wchar_t* key, const std::wstring& value);

// Reports one client event: event id, label, code, result text, log type, extra text.
using UpdateReporter = std::function<void(const std::string&, const std::string&, int, const std::string&,
                                          const std::string&, const std::string&)>;
// The process-wide client event reporter.
UpdateReporter DefaultUpdateReporter();

// The sixteen texts of one monitor warning.
using MonitorWarningSink = std::function<void(const std::vector<std::string>&)>;
// Writes the warning's code, title and message into the log (no service takes these records).
MonitorWarningSink DefaultMonitorWarningSink();

// The launcher's settings file, hardConfig.ini in the data root (the executable's folder).
std::wstring DefaultSettingsPath();
// The executable's folder, ending in a backslash.
std::wstring LauncherFolder();

// Seconds since the Unix epoch.
long long UnixSeconds();

}  // namespace GAMELAUNCHER
