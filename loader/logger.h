#pragma once
// The loader's own diagnostic log: one file per day in the output folder that start-up chooses,
// each line also copied to the standard error stream and to the debugger.
#include <windows.h>

#include <fstream>
#include <string>

enum LogLevel { kLogError = 0, kLogInfo = 2 };

class Logger {
  public:
    enum Sink { kSinkFile = 1, kSinkStderr = 4, kSinkDebugger = 16 };

    // The one logger of the process, opened at the first call with the output folder set then.
    static Logger& GetInstance();
    // Sets the output folder (ANSI code page, ending in a backslash) for the process's logger; it
    // must be called before the first GetInstance to take effect.
    static void SetOutputDir(const std::string& folder);
    static std::string OutputDir();

    // Opens a logger on |folder| the way the process's logger opens (tests make their own).
    explicit Logger(const std::string& folder);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void Write(int level, const std::string& sourcePath, int line, const std::string& function,
               const std::wstring& message);

    bool IsOpen() const { return m_bOpen; }
    int Sinks() const { return m_nSinks; }
    const std::string& FileName() const { return m_strFileName; }

    // <folder><exe base name>_<year>_<month>_<day>.log, numbers without leading zeros.
    static std::string BuildFileName(const std::string& folder, const std::string& baseName,
                                     const SYSTEMTIME& date);
    // One log line (without its line end) as written at |time|.
    static std::string FormatLine(const SYSTEMTIME& time, const std::string& sourcePath, int line,
                                  const std::string& function, const std::string& message);

  private:
    void Open(const std::string& folder, int sinks);

    bool m_bOpen = false;
    std::string m_strFileName;
    std::ofstream m_file;
    int m_nSinks = 0;
    int m_nFileLevel = 2;
    int m_nStderrLevel = 2;
    int m_nDebuggerLevel = 2;
};

// The file name of the caller: GCC gives it without the folders, which the log lines do not need.
#if defined(__FILE_NAME__)
#define LOADER_SOURCE_FILE __FILE_NAME__
#else
#define LOADER_SOURCE_FILE __FILE__
#endif

#define LOADER_LOG(level, message) \
    Logger::GetInstance().Write((level), LOADER_SOURCE_FILE, __LINE__, __FUNCTION__, (message))
