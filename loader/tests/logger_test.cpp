/*
 * Checks the log at two levels. Fixed times go through the static formatting functions, whose
 * whole result is compared. Then real Logger objects write into a scratch folder, and the text is
 * read back from disk once they are gone. Those lines are matched by fragments, because their time
 * stamps differ from run to run.
 */
#include "logger.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>
#include <test_env.h>

#include "loader_test_env.h"

namespace {

// Fields not passed in, such as the day of the week, stay zero.
SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s, int ms) {
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = static_cast<WORD>(s);
    t.wMilliseconds = static_cast<WORD>(ms);
    return t;
}

}  // namespace

TEST(LoaderLog, LineAndFileNameFormats) {
    // The folder part is cut at the last backslash, and each time field is padded: 7 ms becomes
    // 007.
    EXPECT_EQ(Logger::FormatLine(Time(2026, 3, 4, 5, 6, 7, 7), "C:\\src\\loader\\a.cpp", 12, "Fn", "hello"),
              "2026-03-04 05:06:07.007 [a.cpp<12>Fn] : hello");
    EXPECT_EQ(Logger::FormatLine(Time(2026, 12, 31, 23, 59, 59, 123), "plain.cpp", 1, "F", ""),
              "2026-12-31 23:59:59.123 [plain.cpp<1>F] : ");
    EXPECT_EQ(Logger::FormatLine(Time(2026, 12, 31, 23, 59, 59, 92), "plain.cpp", 1, "F", ""),
              "2026-12-31 23:59:59.092 [plain.cpp<1>F] : ");
    // A backslash at index 0 is kept, so the name stays \root.cpp.
    EXPECT_EQ(Logger::FormatLine(Time(2026, 1, 1, 0, 0, 0, 0), "\\root.cpp", 1, "F", "x"),
              "2026-01-01 00:00:00.000 [\\root.cpp<1>F] : x");
    // Unlike in a log line, month and day are not padded here: 2026_1_9, not 2026_01_09.
    EXPECT_EQ(Logger::BuildFileName("D:\\logs\\", "dravik_main.exe", Time(2026, 1, 9, 0, 0, 0, 0)),
              "D:\\logs\\dravik_main.exe_2026_1_9.log");
    EXPECT_EQ(Logger::BuildFileName("D:\\logs\\", "dravik_main.exe", Time(2026, 12, 10, 0, 0, 0, 0)),
              "D:\\logs\\dravik_main.exe_2026_12_10.log");
}

TEST(LoaderLog, WritableFolderGetsTheDaysFileAndNoProbe) {
    std::string dir = qvtest::MakeScratchDir();
    std::string fileName;
    {
        // The inner scope destroys this logger before the second one opens the same file.
        Logger first(dir);
        ASSERT_TRUE(first.IsOpen());
        EXPECT_EQ(first.Sinks(), Logger::kSinkFile | Logger::kSinkStderr | Logger::kSinkDebugger);
        fileName = first.FileName();
        first.Write(kLogInfo, "x\\one.cpp", 3, "First", L"first run");
    }
    {
        Logger second(dir);  // a second run on the same day appends
        EXPECT_EQ(second.FileName(), fileName);
        second.Write(kLogError, "two.cpp", 4, "Second", L"second run");
        // Level 5 must be dropped; the last check of this test looks for its text.
        second.Write(5, "two.cpp", 5, "Second", L"above every threshold");
    }
    EXPECT_EQ(::GetFileAttributesA((dir + "debug.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    // The name holds the running program's file name, so the test binary has to be called
    // loader_unit_test.exe.
    EXPECT_EQ(fileName, Logger::BuildFileName(dir, "loader_unit_test.exe", now));
    std::string text = loadertest::ReadFileBytes(loadertest::Wide(fileName));
    EXPECT_NE(text.find(" [one.cpp<3>First] : first run\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" [two.cpp<4>Second] : second run\r\n"), std::string::npos) << text;
    // If the second logger had truncated the file, the first line would be missing above; here the
    // order shows that it appended.
    EXPECT_LT(text.find("first run"), text.find("second run"));
    EXPECT_EQ(text.find("above every threshold"), std::string::npos);
}

TEST(LoaderLog, UnusableFolderFallsBackWithoutAFileThere) {
    std::string dir = qvtest::MakeScratchDir() + "missing\\deeper\\";
    Logger logger(dir);
    ASSERT_TRUE(logger.IsOpen());
    logger.Write(kLogInfo, "a.cpp", 1, "F", L"fallback line");
    // rfind with position 0 is a prefix test: it gives 0 exactly when the name begins with the
    // folder.
    EXPECT_NE(logger.FileName().rfind(dir, 0), 0u) << logger.FileName();
    if (logger.Sinks() & Logger::kSinkFile) {
        // Wine hands every process the console user's token, which real Windows gives only to the
        // system account: the log then goes to that user's Documents folder.
        char docs[MAX_PATH] = {};
        ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, docs)));
        EXPECT_EQ(logger.FileName().rfind(std::string(docs) + "\\", 0), 0u) << logger.FileName();
    } else {
        // D:\ exists in the test prefix, so the lines still reach stderr and the debugger.
        EXPECT_EQ(logger.Sinks(), Logger::kSinkStderr | Logger::kSinkDebugger);
    }
}
