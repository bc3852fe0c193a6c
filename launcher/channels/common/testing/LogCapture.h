#pragma once
// Captures the lines written to the process log while it lives, in memory (no log file), so a test
// can check what a channel logged and that a secret never reached the log. One capture at a time.
#include <string>
#include <vector>

namespace GAMELAUNCHER {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::wstring> Lines() const;
    // True when some line holds the text.
    bool Holds(const std::wstring& text) const;
    // The number of lines that hold the text.
    int Count(const std::wstring& text) const;
    // All lines, one per line, for failure messages.
    std::string Dump() const;
};

}  // namespace GAMELAUNCHER
