/*
 * Sends log lines to up to three sinks: a file, standard error and the debugger. GetInstance
 * builds the one Logger on first use from the folder given to SetOutputDir, so a later
 * SetOutputDir has no effect on it. The constructor looks for a folder that takes files, first the
 * given one and then the console user's Documents, and calls Open with the sinks that fit. Write
 * formats a line once and offers it to each open sink.
 */
#include "logger.h"

#include <psapi.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

namespace {

std::mutex g_dirLock;
// Shared by SetOutputDir and OutputDir under g_dirLock. File names are joined to it directly, so
// it must end in a backslash; while it is empty, they resolve against the current directory.
std::string g_outputDir;

// Creates <folder>debug.txt to learn whether the folder can take files; the probe is removed again.
bool ProbeFolder(const std::string& folder) {
    std::string probe = folder + "debug.txt";
    // CREATE_ALWAYS empties an existing debug.txt, which is then deleted, so that name must stay
    // reserved for the probe in a log folder.
    HANDLE h = ::CreateFileA(probe.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    ::DeleteFileA(probe.c_str());
    return true;
}

// A service running as the system logs into the Documents folder of the console's user.
std::string ConsoleUserDocumentsDir(bool* haveToken) {
    *haveToken = false;
    DWORD session = ::WTSGetActiveConsoleSessionId();
    // This value means that no session is attached to the console.
    if (session == 0xFFFFFFFF) return std::string();
    HANDLE token = nullptr;
    // Windows grants this token only to callers running as the system, so an ordinary user's
    // process leaves here with haveToken still false.
    if (!::WTSQueryUserToken(session, &token) || token == nullptr) return std::string();
    *haveToken = true;
    std::string result;
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (SUCCEEDED(::SHGetFolderLocation(nullptr, CSIDL_PERSONAL, token, 0, &pidl)) && pidl != nullptr) {
        wchar_t path[MAX_PATH] = {};
        if (::SHGetPathFromIDListW(pidl, path)) {
            // With a length of -1 the count includes the terminator, so buf can be read as a C
            // string below.
            int n = ::WideCharToMultiByte(CP_THREAD_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
            if (n > 0) {
                std::vector<char> buf(static_cast<size_t>(n), '\0');
                ::WideCharToMultiByte(CP_THREAD_ACP, 0, path, -1, buf.data(), n, nullptr, nullptr);
                result = buf.data();
            }
        }
        ::CoTaskMemFree(pidl);
    }
    ::CloseHandle(token);
    return result;
}

std::string ExeBaseName() {
    char name[MAX_PATH] = {};
    // A null module stands for the process's own executable. The name keeps its extension, which
    // therefore shows up in the log's file name.
    DWORD n = ::K32GetModuleBaseNameA(::GetCurrentProcess(), nullptr, name, MAX_PATH);
    return n == 0 ? std::string() : std::string(name, n);
}

std::string ToThreadAnsi(const std::wstring& text) {
    if (text.empty()) return std::string();
    // An explicit length leaves the terminator out of the count, so the result has exactly n bytes
    // and no trailing zero.
    int n = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                  nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr,
                          nullptr);
    return out;
}

}  // namespace

Logger& Logger::GetInstance() {
    // The language guards this initialisation, so threads that arrive together on first use still
    // share one Logger.
    static Logger instance(OutputDir());
    return instance;
}

void Logger::SetOutputDir(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_dirLock);
    g_outputDir = folder;
}

std::string Logger::OutputDir() {
    std::lock_guard<std::mutex> lock(g_dirLock);
    return g_outputDir;
}

Logger::Logger(const std::string& folder) {
    std::string dir = folder;
    bool probed = ProbeFolder(dir);
    if (!probed) {
        bool haveToken = false;
        std::string docs = ConsoleUserDocumentsDir(&haveToken);
        // haveToken, not the text of docs, decides whether the given folder is replaced.
        if (haveToken) {
            if (!docs.empty() && docs.back() != '\\') docs += '\\';
            dir = docs;
            probed = ProbeFolder(dir);
        }
    }
    if (probed) {
        Open(dir, kSinkFile | kSinkStderr | kSinkDebugger);
        return;
    }
    DWORD attrs = ::GetFileAttributesW(L"D:\\");
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        Open(dir, kSinkStderr | kSinkDebugger);
    }
}

void Logger::Open(const std::string& folder, int sinks) {
    // A sink takes lines whose level is at most its own: with 2, a level of 2 passes and 3 does
    // not.
    m_nFileLevel = m_nStderrLevel = m_nDebuggerLevel = 2;
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    m_strFileName = BuildFileName(folder, ExeBaseName(), now);
    // Append mode lets several starts on one day share a file. The name is fixed here, so a
    // process running past midnight stays with the first day's file.
    if (sinks & kSinkFile) m_file.open(m_strFileName.c_str(), std::ios::out | std::ios::app);
    m_nSinks = sinks;
    m_bOpen = true;
}

std::string Logger::BuildFileName(const std::string& folder, const std::string& baseName,
                                  const SYSTEMTIME& date) {
    char tail[64];
    // Month and day are not padded: 5 March 2024 gives _2024_3_5.log.
    std::snprintf(tail, sizeof(tail), "_%u_%u_%u.log", static_cast<unsigned>(date.wYear),
                  static_cast<unsigned>(date.wMonth), static_cast<unsigned>(date.wDay));
    return folder + baseName + tail;
}

std::string Logger::FormatLine(const SYSTEMTIME& t, const std::string& sourcePath, int line,
                               const std::string& function, const std::string& message) {
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%d-%02d-%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    std::string file = sourcePath;
    size_t pos = sourcePath.rfind('\\');
    // C:\src\a.cpp is cut to a.cpp, while a path without a backslash, or with its only one in
    // front, stays whole.
    if (pos != std::string::npos && pos != 0) file = sourcePath.substr(pos + 1);
    // A finished line looks like 2024-03-05 09:07:02.045 [a.cpp<12>Run] : text.
    std::string out = stamp;
    out += " [";
    out += file;
    out += "<" + std::to_string(line) + ">";
    out += function;
    out += "] : ";
    out += message;
    return out;
}

void Logger::Write(int level, const std::string& sourcePath, int line, const std::string& function,
                   const std::wstring& message) {
    try {
        std::string text = ToThreadAnsi(message);
        if (!m_bOpen) return;
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        std::string out = FormatLine(now, sourcePath, line, function, text);
        // The file may have failed to open although its sink is set, so is_open is tested too; the
        // other sinks still get the line.
        if ((m_nSinks & kSinkFile) && level <= m_nFileLevel && m_file.is_open()) {
            // std::endl flushes each line, so lines already written are not lost in the stream's
            // buffer if the process ends abruptly.
            m_file << out << std::endl;
        }
        if ((m_nSinks & kSinkStderr) && level <= m_nStderrLevel) std::cerr << out << std::endl;
        if ((m_nSinks & kSinkDebugger) && level <= m_nDebuggerLevel) {
            ::OutputDebugStringA((out + "\r\n").c_str());
        }
    } catch (...) {
        // A log line is never worth failing the caller over.
    }
}
