/*
 * Logs the first unknown message with its number and counts later ones, writing the count when a
 * message arrives a second or more after the last line, or when Flush is called.
 */
#include "UnknownMessageLog.h"

#include "foundation/file_logger.h"

namespace {
constexpr DWORD kCountEveryMs = 1000;
}

void UnknownMessageLog::Note(UINT message) {
    const DWORD now = GetTickCount();
    if (m_first) {
        m_first = false;
        m_lastLine = now;
        WriteLog(L"%ls message 0x%x unknown here, ignored (further ones are counted)", m_tag, message);
        return;
    }
    ++m_unlogged;
    // Unsigned subtraction stays right when the tick count wraps.
    if (now - m_lastLine >= kCountEveryMs) Flush();
}

void UnknownMessageLog::Flush() {
    if (m_unlogged == 0) return;
    WriteLog(L"%ls %u further unknown messages ignored", m_tag, m_unlogged);
    m_unlogged = 0;
    m_lastLine = GetTickCount();
}
