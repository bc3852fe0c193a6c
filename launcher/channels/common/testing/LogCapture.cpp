/*
 * Routes log output into a global list of lines through a debug sink that is installed for the
 * lifetime of a LogCapture. The queries work on a copy taken by Lines, so logging can go on while
 * they search.
 */
#include "LogCapture.h"

#include <mutex>

#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
std::mutex g_lock;
std::vector<std::wstring> g_lines;

void Sink(const wchar_t* text) {
    // Null text is kept as an empty line, and "a\r\n" is stored as "a".
    std::wstring line = text ? text : L"";
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.push_back(line);
}
}  // namespace

LogCapture::LogCapture() {
    {
        // The lock ends with this block because Sink takes the same non-recursive mutex.
        std::lock_guard<std::mutex> hold(g_lock);
        g_lines.clear();
    }
    SetLogDebugSink(&Sink);
    OpenLog(true, false, nullptr);  // logging on, no file: every line goes to the sink
}

LogCapture::~LogCapture() {
    OpenLog(false, false, nullptr);
    SetLogDebugSink(nullptr);
}

std::vector<std::wstring> LogCapture::Lines() const {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_lines;
}

bool LogCapture::Holds(const std::wstring& text) const {
    for (const std::wstring& line : Lines())
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

int LogCapture::Count(const std::wstring& text) const {
    int count = 0;
    // Adds one per matching line, however often the text occurs in it.
    for (const std::wstring& line : Lines()) count += line.find(text) != std::wstring::npos;
    return count;
}

std::string LogCapture::Dump() const {
    std::string all;
    for (const std::wstring& line : Lines()) all += WideToUtf8(line) + "\n";
    return all;
}

}  // namespace GAMELAUNCHER
