/*
 * Runs the file logger on real files in a scratch folder and checks both of its outputs: the bytes
 * on disk and the lines echoed to the debugger. The fixture installs RecordDebug as the echo's
 * receiver, so a test can compare what ReadText and Lines find in the file with what DebugLines
 * collected. OpenLog does both jobs: its first argument enables logging, its second opens the file
 * or closes it. The END line is written by the close, so tests close the log before they check the
 * whole file. The logger's state is shared by the process, which is why TearDown resets it.
 */
#include "foundation/file_logger.h"

#include "foundation/string_util.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Guards g_debugLines, because the logger calls RecordDebug on whichever thread writes a line.
std::mutex g_debugMutex;
std::vector<std::wstring> g_debugLines;

void RecordDebug(const wchar_t* text) {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    g_debugLines.push_back(text);
}

// Returns a copy made under the lock, so a test can walk the lines without holding up writers.
std::vector<std::wstring> DebugLines() {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    return g_debugLines;
}

std::string ReadBytes(const std::wstring& path) {
    // Sharing read, write and delete lets the open succeed even while another handle has the file.
    // A file that cannot be opened reads as empty, so the caller's checks have to notice it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0) bytes.append(buf, got);
    CloseHandle(h);
    return bytes;
}

// The file's text after its byte-order mark (which the test checks separately).
std::wstring ReadText(const std::wstring& path, bool expectBom = true) {
    std::string bytes = ReadBytes(path);
    if (expectBom) {
        EXPECT_GE(bytes.size(), 2u);
        // EXPECT_GE reports but does not stop, so a short file has to leave here before its first
        // two bytes are read.
        if (bytes.size() < 2) return std::wstring();
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
        bytes.erase(0, 2);
    }
    // An odd count would mean that half a UTF-16 unit was written.
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // Low byte first: 2D 4E becomes 0x4E2D. Without the casts to unsigned char a byte from
        // 0x80 up would be sign-extended and spoil the other half.
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return text;
}

// Splits at CR LF; every line must end with it.
std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Only the pair CR LF splits; a lone CR or LF stays inside its line, where the comparisons can
    // see it. Two pairs in a row give an empty line.
    for (size_t pos; (pos = text.find(L"\r\n", start)) != std::wstring::npos; start = pos + 2) {
        lines.push_back(text.substr(start, pos - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

// Five characters of date, a space, eight of time, then a colon and a space: 16 in all, the length
// that Body cuts off.
const std::wregex kPrefix(L"^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: ");
const std::wstring kBegin = L"--------------- BEGIN ------------";
const std::wstring kEnd = L"--------------- END ------------";

// The line without its time prefix; fails the test when the prefix is missing.
std::wstring Body(const std::wstring& line) {
    EXPECT_TRUE(std::regex_search(line, kPrefix)) << "no time prefix: " << WideToUtf8(line);
    // A missing prefix does not end the test, and substr(16) would throw on a shorter text, hence
    // the check.
    return line.size() >= 16 ? line.substr(16) : std::wstring();
}

class FileLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = AnsiToWide(qvtest::MakeScratchDir());
        path_ = dir_ + L"main_log.txt";
        {
            std::lock_guard<std::mutex> lock(g_debugMutex);
            g_debugLines.clear();
        }
        SetLogDebugSink(&RecordDebug);
    }
    // Runs after a failed ASSERT as well, so a log that a test left open is closed here and does
    // not reach into the next one.
    void TearDown() override {
        OpenLog(false, false, nullptr);
        SetLogDebugSink(nullptr);
    }
    std::wstring dir_;
    std::wstring path_;
};

TEST_F(FileLoggerTest, NewFileHasBomBeginLinesAndEnd) {
    OpenLog(true, true, path_.c_str());
    // In the logger's formats %s takes a wide text.
    WriteLog(L"[glauncher] %s %d", L"w\u00f6rld \u4e2d", 42);
    OpenLog(true, false, nullptr);
    const std::vector<std::wstring> lines = Lines(ReadText(path_));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Body(lines[0]), kBegin);
    EXPECT_EQ(Body(lines[1]), L"[glauncher] w\u00f6rld \u4e2d 42");
    EXPECT_EQ(Body(lines[2]), kEnd);
    // Every line was echoed to the debugger as formatted, without the prefix.
    const std::vector<std::wstring> debug = DebugLines();
    // BEGIN and END are echoed too, so the debugger hears as many lines as the file holds.
    ASSERT_EQ(debug.size(), 3u);
    EXPECT_EQ(debug[1], L"[glauncher] w\u00f6rld \u4e2d 42");
}

TEST_F(FileLoggerTest, ExistingFileIsAppendedWithoutBomOrBegin) {
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The hex escape ends at the o because that is no hex digit; a text that began with a to f
    // would be drawn into the escape.
    const wchar_t old[] = L"\xFEFFold\r\n";
    DWORD written = 0;
    // The terminator is left out: the mark, three letters, CR and LF are 6 characters, 12 bytes.
    WriteFile(h, old, (sizeof(old) / sizeof(old[0]) - 1) * sizeof(wchar_t), &written, nullptr);
    CloseHandle(h);

    OpenLog(true, true, path_.c_str());
    WriteLog(L"second run");
    OpenLog(true, false, nullptr);
    const std::vector<std::wstring> lines = Lines(ReadText(path_));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], L"old");
    // ReadText takes off one byte-order mark only, so a second one written on reopening would
    // stand before this line's prefix and fail the match.
    EXPECT_EQ(Body(lines[1]), L"second run");
    EXPECT_EQ(Body(lines[2]), kEnd);
}

TEST_F(FileLoggerTest, FormatOf300CharactersIsLoggedAnd301Dropped) {
    OpenLog(true, true, path_.c_str());
    // The limit tested here is on the format itself, before any argument is filled in.
    const std::wstring f300(300, L'a');
    const std::wstring f301(301, L'b');
    WriteLog(f300.c_str());
    WriteLog(f301.c_str());
    WriteLog(nullptr);
    OpenLog(true, false, nullptr);
    const std::vector<std::wstring> lines = Lines(ReadText(path_));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Body(lines[1]), f300);
    // BEGIN and END have no small b, so finding one could only mean that the dropped format was
    // echoed after all.
    for (const std::wstring& d : DebugLines()) EXPECT_EQ(d.find(L'b'), std::wstring::npos);
}

TEST_F(FileLoggerTest, TextOf2047IsWholeAndLongerIsCutTo2046AndNewline) {
    OpenLog(true, true, path_.c_str());
    const std::wstring t2047(2047, L'x');
    const std::wstring t5000(5000, L'y');
    // The long texts go in as arguments, so that the 300-character limit on formats does not drop
    // them first.
    WriteLog(L"%s", t2047.c_str());
    WriteLog(L"%s", t5000.c_str());
    OpenLog(true, false, nullptr);
    const std::vector<std::wstring> lines = Lines(ReadText(path_));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Body(lines[1]), t2047);
    // The newline that the cut puts at the end closes the line in the file and gives no extra
    // empty one; the debugger gets it as a character, as checked below.
    EXPECT_EQ(Body(lines[2]), std::wstring(2046, L'y'));
    const std::vector<std::wstring> debug = DebugLines();
    ASSERT_EQ(debug.size(), 4u);
    EXPECT_EQ(debug[2], std::wstring(2046, L'y') + L"\n");
}

TEST_F(FileLoggerTest, NewlinesBecomeCrLfAndOnlyTheFirstPieceHasAPrefix) {
    OpenLog(true, true, path_.c_str());
    WriteLog(L"same");
    WriteLog(L"same\n");
    WriteLog(L"");
    WriteLog(L"first\nsecond");
    WriteLog(L"p\r\nq");
    OpenLog(true, false, nullptr);
    const std::wstring text = ReadText(path_);
    const std::vector<std::wstring> lines = Lines(text);
    // BEGIN, one line each for the first three calls, two for each of the last two, and END: 1 + 3
    // + 4 + 1 = 9. A text's own final newline thus adds no empty line.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(Body(lines[1]), L"same");
    EXPECT_EQ(Body(lines[2]), L"same");
    EXPECT_EQ(lines[3].size(), 16u);  // the prefix alone
    EXPECT_EQ(Body(lines[3]), L"");
    EXPECT_EQ(Body(lines[4]), L"first");
    // Compared whole and not through Body, since a continuation has no prefix to cut.
    EXPECT_EQ(lines[5], L"second");
    EXPECT_EQ(Body(lines[6]), L"p\r");  // a CR LF in the text gives CR CR LF
    EXPECT_EQ(lines[7], L"q");
    EXPECT_EQ(Body(lines[8]), kEnd);
}

TEST_F(FileLoggerTest, LinesBeforeOpenAreLostAndAfterCloseReachOnlyTheDebugger) {
    WriteLog(L"too early");
    // Before the open a line does not even reach the debugger, unlike a line after the close.
    EXPECT_TRUE(DebugLines().empty());

    OpenLog(true, true, path_.c_str());
    OpenLog(true, false, nullptr);
    const std::string closed = ReadBytes(path_);
    WriteLog(L"after close %d", 1);
    EXPECT_EQ(ReadBytes(path_), closed);
    ASSERT_FALSE(DebugLines().empty());
    EXPECT_EQ(DebugLines().back(), L"after close 1");
    EXPECT_EQ(ReadText(path_).find(L"too early"), std::wstring::npos);
}

TEST_F(FileLoggerTest, OpenWhileDisabledWritesOnlyTheBomAndRefusesLines) {
    OpenLog(false, true, path_.c_str());
    WriteLog(L"refused");
    OpenLog(false, false, nullptr);
    // Two bytes and nothing more: neither BEGIN nor END is written while logging is off.
    EXPECT_EQ(ReadBytes(path_), std::string("\xFF\xFE"));
    const std::vector<std::wstring> debug = DebugLines();
    ASSERT_FALSE(debug.empty());
    // The refused text itself is not echoed; the debugger gets this notice in its place.
    for (const std::wstring& d : debug) EXPECT_EQ(d, L"Cannot Log to file now.\n");
}

TEST_F(FileLoggerTest, AWriterThatCannotGetTheLockWithin500MsDropsItsLine) {
    OpenLog(true, true, path_.c_str());
    // The lock does not belong to a thread: WriteLog waits for it below even though this same
    // thread took it.
    ASSERT_TRUE(WaitLogLock(0));  // hold the lock, as a stuck writer would
    const auto start = std::chrono::steady_clock::now();
    WriteLog(L"dropped");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The bound lies a little under the 500 ms wait to leave room for coarse timers.
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_EQ(DebugLines().back(), L"Cannot Log to file now.\n");
    // Gives the lock back. Without it the next line would be dropped as well and the close would
    // have to wait.
    EXPECT_NE(SetLogLockState(true), 0);
    WriteLog(L"kept");
    OpenLog(true, false, nullptr);
    const std::wstring text = ReadText(path_);
    EXPECT_EQ(text.find(L"dropped"), std::wstring::npos);
    EXPECT_NE(text.find(L"kept\r\n"), std::wstring::npos);
}

// The close writes END and lets the file go under the writers' lock: while a writer holds it (here
// the test, as a writer in the middle of its line) the close waits, and after the close no line
// follows END.
TEST_F(FileLoggerTest, TheCloseWaitsForAWriterAndEndsTheFileWithEnd) {
    OpenLog(true, true, path_.c_str());
    WriteLog(L"before");
    ASSERT_TRUE(WaitLogLock(0));  // a writer between taking the lock and writing its line
    // A manual-reset event stays set once the close is done, so the later wait sees it whenever it
    // starts.
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread closer([closed] {
        OpenLog(true, false, nullptr);
        SetEvent(closed);
    });
    // Longer than a line's wait for the lock (500 ms), well within the close's.
    EXPECT_EQ(WaitForSingleObject(closed, 1500), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the file was closed under a writer";
    EXPECT_NE(SetLogLockState(true), 0);  // the writer is done
    EXPECT_EQ(WaitForSingleObject(closed, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // The thread has to end before the handle is closed, as it is the one that sets the event.
    closer.join();
    CloseHandle(closed);
    WriteLog(L"after the close");
    const std::vector<std::wstring> lines = Lines(ReadText(path_));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Body(lines[1]), L"before");
    EXPECT_EQ(Body(lines[2]), kEnd);
}

TEST_F(FileLoggerTest, ManyThreadsWriteWholeLinesThatNeverInterleave) {
    OpenLog(true, true, path_.c_str());
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    const std::wstring longFormat(301, L'F');  // dropped by every thread
    const std::wstring longText(3000, L'Z');   // cut to 2,046 characters by every thread
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread's number is captured by value because the loop goes on changing it; the two
        // texts go by reference and outlive the threads, which are joined below.
        threads.emplace_back([t, &longFormat, &longText] {
            // Letter and length both depend on the thread, from 40 times a for thread 0 to 89
            // times h for thread 7, so a piece of another thread's line cannot pass unnoticed.
            const std::wstring pad(40 + t * 7, static_cast<wchar_t>(L'a' + t));
            for (int i = 0; i < kLines; ++i) {
                WriteLog(L"thread %d line %d %s|", t, i, pad.c_str());
                if (i == kLines / 2) {
                    WriteLog(longFormat.c_str());
                    WriteLog(L"%s", longText.c_str());
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    OpenLog(true, false, nullptr);

    const std::string bytes = ReadBytes(path_);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");  // one byte-order mark, UTF-16LE
    const std::vector<std::wstring> lines = Lines(ReadText(path_));
    // Each thread leaves its 400 lines and one cut line, since the long format is dropped: 8 * 401
    // + 2 = 3210. The count also needs every writer to get the lock within its 500 ms.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * (kLines + 1) + 2));
    EXPECT_EQ(Body(lines.front()), kBegin);
    EXPECT_EQ(Body(lines.back()), kEnd);
    std::vector<int> next(kThreads, 0);
    int cut = 0;
    // A single digit is matched for the thread, so more than ten threads would need a wider
    // pattern.
    const std::wregex shape(L"thread (\\d) line (\\d+) ([a-z]+)\\|");
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::wstring body = Body(lines[i]);
        // A capital Z at the start marks a cut line, as the other texts begin with the word
        // thread.
        if (!body.empty() && body[0] == L'Z') {
            EXPECT_EQ(body, std::wstring(2046, L'Z'));
            ++cut;
            continue;
        }
        std::wsmatch m;
        ASSERT_TRUE(std::regex_match(body, m, shape)) << WideToUtf8(body);
        const int t = std::stoi(m[1].str());
        // Has to stop the test, because the number is used as an index into next.
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(std::stoi(m[2].str()), next[t]++);  // each thread's lines in its own order
        EXPECT_EQ(m[3].str(), std::wstring(40 + t * 7, static_cast<wchar_t>(L'a' + t)));
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
    EXPECT_EQ(cut, kThreads);
}

TEST_F(FileLoggerTest, WithoutAPathTheLogSitsBesideTheExecutable) {
    wchar_t exe[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring expected = exe;
    expected = expected.substr(0, expected.rfind(L'.')) + L".log";
    // A file left by an earlier run would be appended to, so it is removed first. It lies outside
    // the scratch folder, which is why the test deletes it again at the end.
    DeleteFileW(expected.c_str());
    OpenLog(true, true, nullptr);
    WriteLog(L"default path");
    OpenLog(true, false, nullptr);
    EXPECT_NE(ReadText(expected).find(L"default path"), std::wstring::npos);
    DeleteFileW(expected.c_str());
}

TEST_F(FileLoggerTest, AFileThatCannotBeOpenedLeavesTheDebuggerEcho) {
    // The logger does not create missing folders, so this open fails; logging stays enabled and
    // the echo goes on.
    const std::wstring bad = dir_ + L"missing\\folder\\log.txt";
    OpenLog(true, true, bad.c_str());
    WriteLog(L"echo only");
    EXPECT_EQ(DebugLines().back(), L"echo only");
    EXPECT_EQ(GetFileAttributesW(bad.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileLoggerTest, DebugLogGoesToTheDebuggerOnlyAndCutsAt1022) {
    // Works without any OpenLog before it.
    DebugLog(L"%s-%d", L"dbg", 3);
    const std::wstring big(3000, L'q');
    DebugLog(L"%s", big.c_str());
    const std::vector<std::wstring> debug = DebugLines();
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0], L"dbg-3");
    // 1022 characters and the newline: a shorter cut than the 2046 of WriteLog.
    EXPECT_EQ(debug[1], std::wstring(1022, L'q') + L"\n");
}

// A run's file stops growing at its limit: one line says so, then only error lines and the lines of
// the start and the end, within a reserve of an eighth of the limit; the END line always. The
// debugger still hears every line.
TEST_F(FileLoggerTest, PastItsLimitTheFileKeepsOnlyTheStartTheEndAndErrors) {
    const unsigned long long kLimit = 8192;
    OpenLog(true, true, path_.c_str(), kLimit);
    // A line takes 16 characters of prefix, 24 of text and CR LF, so 42 * 2 = 84 bytes. Fewer than
    // 98 of the 200 fit into 8192, which is what the loose bounds below rely on.
    for (int i = 0; i < 200; ++i) WriteLog(L"[link] ordinary line %03d", i);
    WriteLog(L"[link] ordinary line after the limit");
    WriteLog(L"[channel context] load data failed.");
    WriteLogKept(L"[glauncher] after msgloop %d.", 151);
    // At 78 bytes each, about 13 such lines would fill the reserve of 1024 bytes, so 200 are sure
    // to use it up before the kept line that follows.
    for (int i = 0; i < 200; ++i) WriteLog(L"[link] read error %03d", i);
    WriteLogKept(L"[glauncher] kept beyond the reserve");
    OpenLog(true, false, nullptr);

    const std::string bytes = ReadBytes(path_);
    // The extra 128 bytes leave room for the END line, which takes about 100.
    EXPECT_LE(bytes.size(), kLimit + kLimit / 8 + 128) << "the END line is the only one past the reserve";
    const std::vector<std::wstring> lines = Lines(ReadText(path_));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(Body(lines.front()), kBegin);
    EXPECT_EQ(Body(lines.back()), kEnd);
    // The ordinary lines that fit, in order, then the notice once, right after them.
    size_t i = 1;
    // rfind with position 0 tests only the start of the text. The loop stops at the first line
    // that is not an ordinary one, and i is then the place of the notice.
    for (; i < lines.size() && Body(lines[i]).rfind(L"[link] ordinary line ", 0) == 0; ++i)
        EXPECT_EQ(Body(lines[i]), L"[link] ordinary line " + WStringFormat(L"%03d", static_cast<int>(i - 1)));
    EXPECT_GT(i, 50u);
    EXPECT_LT(i, 200u);
    ASSERT_LT(i, lines.size());
    EXPECT_NE(Body(lines[i]).find(L"reached its limit of 8 KiB"), std::wstring::npos) << WideToUtf8(lines[i]);
    std::vector<std::wstring> after;
    // The first step skips the notice, and the bound i + 1 leaves out the END line.
    for (++i; i + 1 < lines.size(); ++i) after.push_back(Body(lines[i]));
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[0], L"[channel context] load data failed.");
    EXPECT_EQ(after[1], L"[glauncher] after msgloop 151.");
    // Errors until the reserve is used up; nothing after it but the END line.
    for (size_t k = 2; k < after.size(); ++k)
        EXPECT_EQ(after[k], L"[link] read error " + WStringFormat(L"%03d", static_cast<int>(k - 2)));
    EXPECT_LT(after.size(), 200u);
    // The debugger heard every line.
    const std::vector<std::wstring> debug = DebugLines();
    // BEGIN, 200 ordinary lines, the three single ones, 200 errors, the last kept line and END
    // make 406. The notice about the limit is not among them, as it goes to the file alone.
    EXPECT_EQ(debug.size(), 1u + 200 + 3 + 200 + 1 + 1);

    // A new run counts from nothing.
    const std::wstring next = dir_ + L"next_log.txt";
    OpenLog(true, true, next.c_str(), kLimit);
    WriteLog(L"[link] ordinary line of the next run");
    OpenLog(true, false, nullptr);
    const std::vector<std::wstring> nextLines = Lines(ReadText(next));
    ASSERT_EQ(nextLines.size(), 3u);
    EXPECT_EQ(Body(nextLines[1]), L"[link] ordinary line of the next run");
}

TEST(ReplaceInWideBuffer, CountsFitsAndRefuses) {
    wchar_t buf[32] = L"a\nb\n";
    // The size is the buffer's capacity in characters, terminator included, and the result is the
    // number of replacements.
    EXPECT_EQ(ReplaceInWideBuffer(buf, 32, L"\n", L"\r\n"), 2);
    EXPECT_STREQ(buf, L"a\r\nb\r\n");

    wchar_t small[8] = L"x\ny\nz";  // 5 characters become 7, plus the terminator: 8 fits exactly
    EXPECT_EQ(ReplaceInWideBuffer(small, 8, L"\n", L"\r\n"), 2);
    EXPECT_STREQ(small, L"x\r\ny\r\nz");
    wchar_t tight[8] = L"x\ny\nz\n";  // would need 9 + 1
    // When the new text does not fit, the result is its length without the terminator, negated,
    // and the buffer stays as it was.
    EXPECT_EQ(ReplaceInWideBuffer(tight, 8, L"\n", L"\r\n"), -9);
    EXPECT_STREQ(tight, L"x\ny\nz\n");

    wchar_t gone[16] = L"abcabc";
    // A null replacement removes each match.
    EXPECT_EQ(ReplaceInWideBuffer(gone, 16, L"b", nullptr), 2);
    EXPECT_STREQ(gone, L"acac");
    // An empty search text would match everywhere, so it counts as nothing found, and so does a
    // null buffer.
    EXPECT_EQ(ReplaceInWideBuffer(gone, 16, L"", L"z"), 0);
    EXPECT_EQ(ReplaceInWideBuffer(gone, 16, L"q", L"z"), 0);
    EXPECT_EQ(ReplaceInWideBuffer(nullptr, 16, L"a", L"z"), 0);
}

}  // namespace
