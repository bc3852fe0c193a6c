#pragma once
// The log lines of the messages a window does not know. Any program of the session can post our
// windows any number of messages (49,000 made 49,000 lines and a minute of the window's thread):
// the first is logged with its number, the rest only as a count, at most one line a second.
#include <windows.h>

#include <cstdint>

class UnknownMessageLog {
  public:
    // tag begins each line ("[notify window]").
    explicit UnknownMessageLog(const wchar_t* tag) : m_tag(tag) {}
    // An unknown message arrived (on the window's thread).
    void Note(UINT message);
    // Logs the count not yet logged (at the window's end).
    void Flush();

  private:
    const wchar_t* m_tag;
    bool m_first = true;
    uint32_t m_unlogged = 0;
    DWORD m_lastLine = 0;
};
