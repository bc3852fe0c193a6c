// The hand-over block of a refused second start: its text is the UTF-8 of the wide command line,
// cut on a character boundary so that the running launcher never reads half a character; the
// listener that takes the blocks ends by itself when the link stops; the window takes only the
// blocks the listener posted; a start that meets a launcher whose game has gone waits for its end.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "InstanceLink.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"

TEST(InstanceBlock, TextIsCutOnACharacterBoundary) {
    const std::wstring han = L"\u4e2d";          // 3 bytes in UTF-8
    const std::wstring smile = L"\xd83d\xde00";  // U+1F600, 4 bytes in UTF-8
    const struct {
        std::wstring line;
        std::string text;
    } cases[] = {
        {L"abc", "abc"},
        {L"--token=abc caf\u00e9 " + han, "--token=abc caf\xc3\xa9 \xe4\xb8\xad"},
        {std::wstring(2047, L'a'), std::string(2047, 'a')},
        {std::wstring(3000, L'a'), std::string(2047, 'a')},
        // A character that would cross the end is left out whole.
        {std::wstring(2046, L'a') + han, std::string(2046, 'a')},
        {std::wstring(2045, L'a') + smile, std::string(2045, 'a')},
        {std::wstring(2043, L'a') + smile + L"b", std::string(2043, 'a') + "\xf0\x9f\x98\x80"},
        {L"", ""},
    };
    for (const auto& c : cases) {
        InstanceParamBlock block;
        std::memset(&block, 0x7f, sizeof block);
        int32_t length = InstanceLink::FillBlockText(c.line, block);
        std::string text(block.text, strnlen(block.text, sizeof block.text));
        EXPECT_EQ(c.text, text) << c.line.size();
        EXPECT_EQ(static_cast<int32_t>(c.text.size() + 1), length) << c.line.size();
        ASSERT_LT(text.size(), sizeof block.text) << "terminated inside the block";
    }
}

// A second start that keeps the hand-over block's mutex for good (hung, or stopped in a debugger)
// while the listener waits for it: Stop must still end the listener, by itself, well inside the
// wait it grants. A listener that waited on the mutex alone kept Stop waiting out its whole time.
TEST(InstanceLinkStop, ListenerWaitingForAHeldBlockEndsByItself) {
    const std::wstring name = L"stop-test-" + std::to_wstring(GetCurrentProcessId());
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    InstanceLink link(name);
    link.Register(window, WM_APP + 1, WM_APP + 2);

    // The other start's side: it takes the block's mutex and signals a waiting block.
    const std::wstring prefix = L"sdk_&&";
    const std::wstring suffix = L"&&&&" + name;  // no sguid: no res\data\event beside the test
    HANDLE held = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, (prefix + L"CORVEXParMutApp" + suffix).c_str());
    ASSERT_NE(nullptr, held);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, 0));
    HANDLE signal = OpenEventW(EVENT_MODIFY_STATE, FALSE, (prefix + L"CORVEXParEvName" + suffix).c_str());
    ASSERT_NE(nullptr, signal);
    SetEvent(signal);
    CloseHandle(signal);
    Sleep(300);  // the listener is now inside its wait for the mutex

    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(link.Stop(20000)) << "the listener ended by itself";
    EXPECT_LT(GetTickCount64() - start, 10000u) << "Stop waited for a listener stuck on the mutex";

    ReleaseMutex(held);
    CloseHandle(held);
    DestroyWindow(window);
}

// The block the listener posts to the window is the link's: the window gets its text once, and a
// parameter message with any other value (another program can post one) is neither read nor freed.
TEST(InstanceLinkHandOver, OnlyTheBlocksTheListenerPostedAreTaken) {
    const std::wstring name = L"handover-test-" + std::to_wstring(GetCurrentProcessId());
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    const UINT paramMsg = WM_APP + 2;
    InstanceLink link(name);
    link.Register(window, WM_APP + 1, paramMsg);

    // A later start's hand-over, made by this process for itself.
    ASSERT_TRUE(link.SendCommandLine());
    MSG msg{};
    const ULONGLONG start = GetTickCount64();
    bool posted = false;
    while (!posted && GetTickCount64() - start < 10000) {
        if (PeekMessageW(&msg, window, paramMsg, paramMsg, PM_REMOVE))
            posted = true;
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
    }
    ASSERT_TRUE(posted) << "the listener posted the block";

    char foreign[sizeof(InstanceParamBlock)] = {};
    std::memcpy(foreign + 12, "--foreign", 9);
    std::string text = "unread";
    EXPECT_FALSE(link.TakePostedText(reinterpret_cast<WPARAM>(foreign), msg.lParam, &text));
    EXPECT_FALSE(link.TakePostedText(0x10, msg.lParam, &text));
    EXPECT_FALSE(link.TakePostedText(msg.wParam, 100, &text)) << "another size is another message";
    EXPECT_EQ("unread", text);

    const std::string expected = WideToUtf8(GetCommandLineW());
    ASSERT_LT(expected.size(), 2047u) << "a test command line fits the block whole";
    ASSERT_TRUE(link.TakePostedText(msg.wParam, msg.lParam, &text));
    EXPECT_EQ(expected, text);
    text = "unread";
    EXPECT_FALSE(link.TakePostedText(msg.wParam, msg.lParam, &text)) << "a block is taken once";
    EXPECT_EQ("unread", text);
    EXPECT_TRUE(link.Stop(5000));
    DestroyWindow(window);
}

// While the running launcher's game has gone, or once its exit began, a start that meets it waits
// for its end, says so (the launcher then ends at once), and runs as the first once the lock is
// given back; when that game runs again first, the start stops waiting and is refused (it hands
// its command line over). The exit's own forgetting of the game leaves the mark.
TEST(InstanceLinkEnding, AStartThatMeetsALauncherWhoseGameHasGoneWaitsForItsEnd) {
    const std::wstring name = L"ending-test-" + std::to_wstring(GetCurrentProcessId());
    InstanceLink running(name);
    ASSERT_EQ(0, running.CheckInstance());
    HANDLE laterStart = running.LaterStartEvent();
    ASSERT_NE(nullptr, laterStart);
    {
        InstanceLink refused(name);
        EXPECT_EQ(-1, refused.CheckInstance()) << "the game runs: the start is refused at once";
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(laterStart, 0));
    }
    {
        running.NoteGameGone(true);
        InstanceLink waiting(name);
        auto result = std::async(std::launch::async, [&waiting] { return waiting.CheckInstance(); });
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(laterStart, 10000)) << "the waiting start says so";
        running.NoteGameGone(false);
        ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(10)))
            << "the start waited on while the game ran again";
        EXPECT_EQ(-1, result.get());
    }
    running.NoteGameGone(true);
    running.BeginEnding();
    running.NoteGameGone(false);
    InstanceLink next(name);
    auto result = std::async(std::launch::async, [&next] { return next.CheckInstance(); });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(laterStart, 10000)) << "the start meets the ending launcher";
    EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(0)));
    running.Stop(3000);
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(0, result.get());
    EXPECT_GT(next.WaitedForEndingMs(), 0u);
    CloseHandle(laterStart);
}

namespace {
std::mutex g_handOverLock;
std::vector<std::wstring> g_handOverLines;
void KeepHandOverLine(const wchar_t* text) {
    std::lock_guard<std::mutex> hold(g_handOverLock);
    g_handOverLines.emplace_back(text);
}
}  // namespace

// Another program writes the hand-over block as it likes: its claimed length (2147483647) is not
// what the listener took, and the log says what it took, the terminating NUL included.
TEST(InstanceLinkHandOver, TheLogSaysTheLengthTakenNotTheOneClaimed) {
    const std::wstring name = L"claimed-test-" + std::to_wstring(GetCurrentProcessId());
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    {
        std::lock_guard<std::mutex> hold(g_handOverLock);
        g_handOverLines.clear();
    }
    SetLogDebugSink(&KeepHandOverLine);
    OpenLog(true, false, nullptr);
    InstanceLink link(name);
    link.Register(window, WM_APP + 1, WM_APP + 2);

    const std::wstring prefix = L"sdk_&&";
    const std::wstring suffix = L"&&&&" + name;  // no sguid: no res\data\event beside the test
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, (prefix + L"CORVEXaMapFileApp" + suffix).c_str());
    ASSERT_NE(nullptr, mapping);
    auto* view = static_cast<InstanceParamBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    view->length = 2147483647;
    std::memcpy(view->text, "--forged", 9);
    HANDLE signal = OpenEventW(EVENT_MODIFY_STATE, FALSE, (prefix + L"CORVEXParEvName" + suffix).c_str());
    ASSERT_NE(nullptr, signal);
    SetEvent(signal);
    CloseHandle(signal);
    const ULONGLONG start = GetTickCount64();
    std::vector<std::wstring> lines;
    while (GetTickCount64() - start < 10000) {
        {
            std::lock_guard<std::mutex> hold(g_handOverLock);
            lines = g_handOverLines;
        }
        if (!lines.empty()) break;
        Sleep(20);
    }
    EXPECT_TRUE(link.Stop(5000));
    OpenLog(false, false, nullptr);
    SetLogDebugSink(nullptr);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    DestroyWindow(window);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(lines[0].find(L"[instance link] a later start handed over its command line (9 bytes): passed to the "
                            L"launcher window"),
              std::wstring::npos)
        << WideToUtf8(lines[0]);
}
