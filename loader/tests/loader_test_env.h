#pragma once
// Shared by the loader's tests: a log folder of the test process's own, so that test processes
// running side by side do not share the logger's probe file.
#include <string>

namespace loadertest {

// Wide form of a narrow ASCII or UTF-8 text.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// Reads a whole file (empty when missing).
std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// The day's log file of the loader processes that the tests start (under the data folder).
std::wstring TodaysLogPath();

}  // namespace loadertest
