#include "duilib/UILog.h"

#include <windows.h>

#include <atomic>
#include <exception>
#include <string>

#include "UIUtils.h"

namespace DuiLib {
namespace {
std::atomic<KitLogSink> g_sink{nullptr};
}  // namespace

void SetKitLogSink(KitLogSink sink) { g_sink = sink; }

namespace detail {

void LogCaughtException(const wchar_t* where) {
  std::wstring line = L"[duilib] exception caught in ";
  line += where != nullptr ? where : L"?";
  try {
    throw;
  } catch (const std::exception& e) {
    line += L": " + Utf8ToWide(e.what() != nullptr ? e.what() : "");
  } catch (...) {
    line += L": not a standard exception";
  }
  LogLine(line);
}

void LogLine(const std::wstring& line) {
  // Reporting must not throw in its turn: the caller is at an edge.
  try {
    KitLogSink sink = g_sink;
    if (sink != nullptr) {
      sink(line.c_str());
    } else {
      ::OutputDebugStringW((line + L"\n").c_str());
    }
  } catch (...) {
  }
}

}  // namespace detail
}  // namespace DuiLib
