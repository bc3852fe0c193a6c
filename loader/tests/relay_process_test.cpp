// The game-exit relay and the single-instance rule, run as the real dravik_main.exe against the
// partner platform double.
#include <windows.h>

#include <gtest/gtest.h>

#include "game_exit_relay.h"
#include "loader_scene.h"
#include "loader_settings.h"

using loadertest::LoaderScene;

namespace {

// What the platform double records when the notice reaches the saved window. Deliveries through
// the fallback read window=glimmora instead, which is how the tests tell the two routes apart.
const char kRecordToPlatform[] =
    "copydata window=platform wparam=0 dwData=1 cbData=528 kind=0 text=1 length=1 zerofilled";

// A window of another program, on this thread: a message sent to it arrives at once and counts.
int g_foreignCopies = 0;

// Returning TRUE tells the sender that the data was taken.
LRESULT CALLBACK ForeignWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        ++g_foreignCopies;
        return TRUE;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The tests call this repeatedly in one process. Registering the class again then fails, which
// does no harm because the first registration still serves CreateWindowExW. The window is never
// shown.
HWND MakeForeignWindow(const wchar_t* title) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ForeignWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ForeignProgramWindow";
    ::RegisterClassW(&wc);
    return ::CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
}

// Saves the window handle as decimal text together with the login source, but no window class; a
// test that needs one adds it afterwards. The function is void because ASSERT_TRUE requires it,
// and a failed assertion leaves only this helper, not the calling test.
void SaveTarget(HWND window, const std::wstring& source) {
    std::wstring path = GetSettingFilePath();
    ASSERT_TRUE(SaveWindowIdSetting(LoaderScene::Decimal(window), path));
    ASSERT_TRUE(SaveLoginSourceSetting(source, path));
}

}  // namespace

TEST(GameExitRelay, LaunchersNoticeReachesTheSavedPlatformWindow) {
    LoaderScene scene;
    scene.StartPlatform();
    SaveTarget(scene.Platform(), L"PZ");
    // The launcher passes {"type":1}; the quote rules hand the loader {type:1}.
    EXPECT_EQ(scene.RunLoader(L"{\"type\":1}"), 0u);
    std::vector<std::string> lines = scene.PlatformLines(1);
    // Stops the test before lines[0] is read from an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], kRecordToPlatform);
}

// Each case makes the saved target unusable in a different way, and the notice must then arrive at
// window=glimmora. The kind in the record follows game_id: 42 in the last case, 0 where the notice
// has none. That case escapes its quotation marks so that they survive the command line.
TEST(GameExitRelay, FallsBackToThePlatformClientWindow) {
    struct Case {
        const char* name;
        bool saveTarget;
        const wchar_t* source;
        bool destroyPlatform;
        std::wstring args;
        int kind;
    } cases[] = {
        {"no setting.xml", false, L"", false, L"{\"type\":1}", 0},
        {"empty login source", true, L"", false, L"{\"type\":1}", 0},
        {"saved window gone", true, L"PZ", true, L"\"{\\\"type\\\":1,\\\"game_id\\\":42}\"", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderScene scene;
        scene.StartPlatform();
        if (c.saveTarget) SaveTarget(scene.Platform(), c.source);
        if (c.destroyPlatform) {
            ::SendMessageW(scene.Platform(), WM_CLOSE, 0, 0);
            // SendMessageW returns only after the window has handled WM_CLOSE, so the handle is
            // already stale when the loader starts.
            ASSERT_FALSE(::IsWindow(scene.Platform()));
        }
        EXPECT_EQ(scene.RunLoader(c.args), 0u);
        std::vector<std::string> lines = scene.PlatformLines(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "copydata window=glimmora wparam=0 dwData=1 cbData=528 kind=" +
                                std::to_string(c.kind) + " text=1 length=1 zerofilled");
    }
}

TEST(GameExitRelay, NoPlatformWindowEndsWith100) {
    LoaderScene scene;
    scene.StartPlatform();
    SaveTarget(scene.Platform(), L"PZ");
    scene.StopPlatform();  // the saved handle is stale and no Glimmora.exe runs
    // The notice is also recognised as bare type:1, without braces.
    EXPECT_EQ(scene.RunLoader(L"type:1"), 100u);
}

// The saved window is silent for 30 s, yet the relay must end in under 20 s with code 0, having
// gone on to the other window. A relay that sat out the hang would break the time limit.
TEST(GameExitRelay, HungPlatformWindowDoesNotHoldTheRelay) {
    LoaderScene scene;
    scene.StartPlatform(L"--hang-platform-ms=30000");
    SaveTarget(scene.Platform(), L"PZ");
    DWORD start = ::GetTickCount();
    EXPECT_EQ(scene.RunLoader(L"{type:1}", 25000), 0u);
    // Unsigned subtraction keeps the elapsed time right even if the tick count wraps to zero in
    // between.
    EXPECT_LT(::GetTickCount() - start, 20000u);
    std::vector<std::string> lines = scene.PlatformLines(1);
    // Further records are allowed; only the first is compared.
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "copydata window=glimmora wparam=0 dwData=1 cbData=528 kind=0 text=1 length=1 zerofilled");
}

TEST(SingleInstance, SecondLoaderRaisesTheFirstAndDropsItsNotice) {
    LoaderScene scene;
    scene.StartPlatform();
    SaveTarget(scene.Platform(), L"PZ");
    // Play the running loader: its mutex and a window with the loader's title.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"dravik_main.exe");
    ASSERT_NE(mutex, nullptr);
    // The class is plain STATIC, so the title is what marks this window as the loader's. It
    // belongs to the test's thread, so a message posted to it waits in this thread's queue until
    // it is fetched below.
    HWND first = ::CreateWindowExW(0, L"STATIC", L"Dravik", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(scene.RunLoader(L"{type:1}"), 0u);
    MSG msg;
    // Equal lower and upper bounds let only message 0x46D through.
    EXPECT_TRUE(::PeekMessageW(&msg, first, 0x46D, 0x46D, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 0);
    // Gives a relayed notice one second to show up before concluding that there was none.
    EXPECT_TRUE(scene.PlatformLines(1, 1000).empty());
    ::DestroyWindow(first);
    ::CloseHandle(mutex);
}

// Here the relay runs inside the test process through IsGameExit. The saved class decides whether
// the saved handle is still believed: GlimmoraDoubleWindow does not match ForeignProgramWindow, so
// the notice goes to the platform client; the same name in capitals matches; with no class saved
// the handle is accepted as it is.
TEST(GameExitRelay, ReusedHandleOfAnotherClassIsNotThePlatform) {
    struct Case {
        const char* name;
        const wchar_t* savedClass;  // null: a file written before the class was kept
        bool toForeign;
    } cases[] = {
        {"class saved, the handle now another program's", L"GlimmoraDoubleWindow", false},
        {"class saved in other letter case", L"FOREIGNPROGRAMWINDOW", true},
        {"no class saved", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderScene scene;
        scene.StartPlatform();
        // The title differs from the platform's, so this window can be reached only through the
        // saved handle.
        HWND foreign = MakeForeignWindow(L"Notepad");
        ASSERT_NE(foreign, nullptr);
        SaveTarget(foreign, L"PZ");
        if (c.savedClass != nullptr) {
            ASSERT_TRUE(SaveWindowClassSetting(c.savedClass, GetSettingFilePath()));
        }
        // The counter is global and outlives a case, so it is cleared before each delivery.
        g_foreignCopies = 0;
        EXPECT_EQ(IsGameExit(L"{type:1}"), kGameExitDelivered);
        EXPECT_EQ(g_foreignCopies, c.toForeign ? 1 : 0);
        if (!c.toForeign) {
            EXPECT_EQ(scene.PlatformLines(1),
                      std::vector<std::string>{"copydata window=glimmora wparam=0 dwData=1 cbData=528 kind=0 "
                                               "text=1 length=1 zerofilled"});
        }
        ::DestroyWindow(foreign);
    }
}

// No target is saved, so the relay has to search for the platform client, and a matching title
// alone must not be enough.
TEST(GameExitRelay, WindowTitledLikeThePlatformInAnotherProgramIsPassedOver) {
    LoaderScene scene;
    scene.StartPlatform();
    // Made after the platform's, so it is the first window of that title the system finds.
    HWND foreign = MakeForeignWindow(L"Glimmora");
    ASSERT_NE(foreign, nullptr);
    g_foreignCopies = 0;
    EXPECT_EQ(IsGameExit(L"{type:1}"), kGameExitDelivered);
    EXPECT_EQ(g_foreignCopies, 0);
    EXPECT_EQ(scene.PlatformLines(1),
              std::vector<std::string>{
                  "copydata window=glimmora wparam=0 dwData=1 cbData=528 kind=0 text=1 length=1 zerofilled"});
    scene.StopPlatform();
    // Without the platform client nothing takes the notice, however its window is titled.
    EXPECT_EQ(IsGameExit(L"{type:1}"), kGameExitUndelivered);
    // The counter was not cleared since the first call, so zero here covers both deliveries.
    EXPECT_EQ(g_foreignCopies, 0);
    ::DestroyWindow(foreign);
}
