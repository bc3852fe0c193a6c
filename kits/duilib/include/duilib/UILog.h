#pragma once
// Where the kit reports what it caught at its edges: window procedures, the browser's callbacks
// and the message loop's filters end an exception there (it must not unwind through a system
// frame), and the line says where and what; so does what the kit refuses on a program's behalf (a
// page's navigation that leaves the web). Without a sink the lines go to OutputDebugString.
#include <string>

namespace DuiLib {

typedef void (*KitLogSink)(const wchar_t* line);
// Null restores the debugger output.
void SetKitLogSink(KitLogSink sink);

namespace detail {
// Call inside a catch block only: reports the exception being handled, with where it was caught.
void LogCaughtException(const wchar_t* where);
// Reports one line of the kit's own (a refused navigation).
void LogLine(const std::wstring& line);
}  // namespace detail

}  // namespace DuiLib
