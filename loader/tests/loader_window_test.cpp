// The loader window and its page bridge, built in this process on the kit's fake browser, with
// the launcher and partner platform doubles as real processes.
#include <windows.h>
#include <exdispid.h>

#include <gtest/gtest.h>
#include <test_env.h>

#include <FakeBrowserBackend.h>

#include "game_loader_wnd.h"
#include "ie_browser_ui.h"
#include "loader_messages.h"
#include "loader_scene.h"
#include "loader_settings.h"
#include "loader_test_env.h"
#include "logger.h"
#include "open_game_requests.h"
#include "web_browser_event.h"

using DuiLib::CFakeBrowserBackend;
using loadertest::LoaderScene;

namespace {

const wchar_t kHost[] = L"loader.test";
const wchar_t kPage[] = L"https://loader.test/client/index/dravik?fileparam=fp1";

class LoaderWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::CoInitialize(nullptr);
        DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
        CFakeBrowserBackend::Install();
        GameLoaderWnd::SetNoticeBox([this](HWND, const std::wstring& text, const std::wstring& caption) {
            m_notices.push_back(text + L"|" + caption);
        });
        CWebBrowserEvent::SetShellOpen([this](const std::wstring& url) { m_opened.push_back(url); });
    }
    void TearDown() override {
        if (::IsWindow(m_hwnd)) {
            ::DestroyWindow(m_hwnd);
            PumpUntilQuit(2000);
        }
        GameLoaderWnd::SetNoticeBox(nullptr);
        CWebBrowserEvent::SetShellOpen(nullptr);
        CFakeBrowserBackend::Uninstall();
        ::CoUninitialize();
    }

    // Creates the window as the loader's start does: created visible, then hidden. The loader's
    // own folder is |loaderDir|, by default an empty one (the launcher comes from the Uninstall key).
    GameLoaderWnd* Open(const std::wstring& commandText, std::wstring loaderDir = std::wstring(),
                        DWORD pageShowWaitMs = GameLoaderWnd::kPageShowWaitMs) {
        EXPECT_TRUE(SaveSettingElement("pagehost", kHost, GetSettingFilePath()));
        if (loaderDir.empty()) loaderDir = OwnFolder(L"empty");
        auto* window = new GameLoaderWnd(commandText, loaderDir, pageShowWaitMs);
        m_hwnd = window->Create(nullptr, L"Dravik", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, 0);
        EXPECT_NE(m_hwnd, nullptr);
        if (::IsWindow(m_hwnd)) ::ShowWindow(m_hwnd, SW_HIDE);
        return ::IsWindow(m_hwnd) ? window : nullptr;
    }

    // A folder of this test process's own for the loader's folder, without a launcher in it. (The
    // test's scratch folder is the scene's game folder.)
    static std::wstring OwnFolder(const std::wstring& name) {
        std::wstring dir = loadertest::Wide(qvtest::ScratchRoot()) + L"loader_own_" +
                           std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(dir.c_str(), nullptr);
        dir += L"\\" + name;
        ::CreateDirectoryW(dir.c_str(), nullptr);
        ::DeleteFileW((dir + L"\\dravik.exe").c_str());
        return dir;
    }

    // Runs the messages of this thread until WM_QUIT (the window's end) or the time is up.
    static bool PumpUntilQuit(DWORD timeoutMs) {
        DWORD start = ::GetTickCount();
        MSG msg;
        while (::GetTickCount() - start < timeoutMs) {
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) return true;
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        return false;
    }

    std::wstring CommandFor(const LoaderScene& scene, const std::wstring& extra) {
        return L"{\"gameMgrId\":\"" + LoaderScene::Decimal(scene.Manager()) +
               L"\",\"source\":\"PZ\",\"winid\":\"" + LoaderScene::Decimal(scene.Platform()) + L"\"" + extra +
               L"}";
    }

    HWND m_hwnd = nullptr;
    std::vector<std::wstring> m_notices;
    std::vector<std::wstring> m_opened;
};

}  // namespace

TEST_F(LoaderWindowTest, PageLoadsHiddenAndShowsOnDocumentComplete) {
    LoaderScene scene;
    scene.StartPlatform();
    GameLoaderWnd* window =
        Open(CommandFor(scene, L",\"token\":\"T 1&x\",\"pzext\":\"E\",\"typeMode\":\"1\""));
    ASSERT_NE(window, nullptr);
    CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
    ASSERT_NE(fake, nullptr);
    ASSERT_FALSE(fake->Navigations().empty());
    EXPECT_EQ(fake->Navigations().back(), std::wstring(kPage) + L"&token=T%201%26x&source=PZ&pzext=E");
    EXPECT_TRUE(fake->IsSilent());
    EXPECT_FALSE(window->Browser()->IsVisible());
    EXPECT_FALSE(::IsWindowVisible(m_hwnd));
    // The platform learns that the loader has started; setting.xml keeps its window and the source.
    EXPECT_EQ(scene.PlatformLines(1),
              std::vector<std::string>{"message window=manager msg=0x544 wparam=0 lparam=0"});
    std::wstring saved, source;
    EXPECT_TRUE(LoadWindowIdSetting(GetSettingFilePath(), saved));
    EXPECT_TRUE(LoadLoginSourceSetting(GetSettingFilePath(), source));
    EXPECT_EQ(saved, LoaderScene::Decimal(scene.Platform()));
    EXPECT_EQ(source, L"PZ");
    // Beside the handle, the class its window had, by which the relay knows it later.
    std::wstring savedClass;
    EXPECT_TRUE(LoadWindowClassSetting(GetSettingFilePath(), savedClass));
    EXPECT_EQ(savedClass, L"GlimmoraDoubleWindow");

    fake->FireNavigateComplete2(kPage);
    fake->FireDocumentComplete(kPage);
    EXPECT_FALSE(PumpUntilQuit(300));
    EXPECT_TRUE(window->Browser()->IsVisible());
    EXPECT_TRUE(::IsWindowVisible(m_hwnd));
}

TEST_F(LoaderWindowTest, TokenOneStaysHiddenAndEmptyWinIdKeepsTheSavedWindow) {
    LoaderScene scene;
    ASSERT_TRUE(SaveWindowIdSetting(L"777", GetSettingFilePath()));
    GameLoaderWnd* window = Open(L"{\"source\":\"web\",\"token\":\"1\",\"winid\":\"\"}");
    ASSERT_NE(window, nullptr);
    CFakeBrowserBackend::Last()->FireDocumentComplete(kPage);
    EXPECT_FALSE(PumpUntilQuit(300));
    EXPECT_TRUE(window->Browser()->IsVisible());
    EXPECT_FALSE(::IsWindowVisible(m_hwnd));
    std::wstring saved;
    EXPECT_TRUE(LoadWindowIdSetting(GetSettingFilePath(), saved));
    EXPECT_EQ(saved, L"777");
}

TEST_F(LoaderWindowTest, OpenGameStartsTheLauncherWithThePagesToken) {
    LoaderScene scene;
    scene.InstallLauncher();
    scene.StartPlatform();
    ASSERT_NE(
        Open(CommandFor(scene,
                        L",\"token\":\"T1\",\"pzext\":\"E1\",\"instGamePath\":\"C:\\\\Program Files\\\\g\"")),
        nullptr);
    CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
    fake->FireNavigateComplete2(kPage);
    fake->FireDocumentComplete(kPage);
    std::wstring reply;
    ASSERT_EQ(fake->CallExternal(L"g_callCppFunc",
                                 L"{\"funcation_name\":\"open_game\",\"token\":\"T2\",\"pzext\":\"\\u6e38\"}",
                                 &reply),
              S_OK);
    EXPECT_EQ(reply, L"{}");
    EXPECT_TRUE(PumpUntilQuit(40000));  // the launcher's window showed up, the loader closed
    m_hwnd = nullptr;
    auto starts = scene.LauncherStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["argc"], "5");
    EXPECT_EQ(starts[0]["arg1"], "--source=PZ");
    EXPECT_EQ(starts[0]["arg2"], "--token=T2");
    EXPECT_EQ(starts[0]["arg3"], "--pzext=\xe6\xb8\xb8");
    EXPECT_EQ(starts[0]["arg4"], "--winid=" + loadertest::Narrow(LoaderScene::Decimal(scene.Manager())));
    EXPECT_EQ(starts[0]["arg5"], "--instGamePath=C:\\Program Files\\g");
}

TEST_F(LoaderWindowTest, CloseWndSendsTheCloseRecordToThePlatform) {
    LoaderScene scene;
    scene.StartPlatform();
    ASSERT_NE(Open(CommandFor(scene, L"")), nullptr);
    CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
    fake->FireNavigateComplete2(kPage);
    std::wstring reply;
    fake->CallExternal(L"g_callCppFunc", L"{\"funcation_name\":\"close_wnd\"}", &reply);
    EXPECT_TRUE(PumpUntilQuit(10000));
    m_hwnd = nullptr;
    EXPECT_EQ(scene.PlatformLines(1),
              std::vector<std::string>{
                  "copydata window=platform wparam=0 dwData=1 cbData=528 kind=1 text=1 length=1 zerofilled"});
}

TEST_F(LoaderWindowTest, PagesOffThePlatformHostAreNotAnswered) {
    LoaderScene scene;
    scene.InstallLauncher();
    scene.StartPlatform();
    ASSERT_NE(Open(CommandFor(scene, L",\"token\":\"T1\"")), nullptr);
    CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
    for (const wchar_t* url :
         {L"https://evil.test/client/index/dravik", L"http://loader.test/client/index/dravik"}) {
        fake->FireNavigateComplete2(url);
        std::wstring reply;
        EXPECT_EQ(fake->CallExternal(L"g_callCppFunc", L"{\"funcation_name\":\"open_game\",\"token\":\"X\"}",
                                     &reply),
                  S_OK);
        EXPECT_EQ(reply, L"{}");
        fake->CallExternal(L"g_callCppFunc", L"{\"funcation_name\":\"close_wnd\"}", &reply);
        EXPECT_FALSE(PumpUntilQuit(500));
    }
    EXPECT_TRUE(::IsWindow(m_hwnd));
    EXPECT_TRUE(scene.LauncherStarts(0, 0).empty());
    EXPECT_TRUE(scene.PlatformLines(0, 0).empty());
}

TEST_F(LoaderWindowTest, PageNotFoundShowsTheNoticeAndCloses) {
    LoaderScene scene;
    scene.StartPlatform();
    GameLoaderWnd* window = Open(CommandFor(scene, L""));
    ASSERT_NE(window, nullptr);
    CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
    fake->FireNavigateError(kPage, static_cast<LONG>(0x800C0005));
    fake->FireDocumentComplete(kPage);  // the error page: it must not show the window
    EXPECT_TRUE(PumpUntilQuit(10000));
    m_hwnd = nullptr;
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0], L"\u7f51\u7edc\u8fde\u63a5\u5f02\u5e38|\u63d0\u793a");
    EXPECT_EQ(scene.PlatformLines(1),
              std::vector<std::string>{
                  "copydata window=platform wparam=0 dwData=1 cbData=528 kind=1 text=1 length=1 zerofilled"});
}

// A hidden loader waits for its page with a time limit: a page that never finishes loading, and a
// page that loads but keeps the window hidden (a token of "1") and never asks for the game, end the
// loader as a page not found does (the notice, the close record to the platform), so the next start
// of the platform is not sent to a hidden loader that it cannot show. A page that shows the window
// stops the limit.
TEST_F(LoaderWindowTest, APageThatNeverShowsTheWindowEndsTheLoaderAfterItsTimeLimit) {
    const struct {
        const char* what;
        const wchar_t* extra;
        bool complete;
        bool ends;
    } cases[] = {
        {"the page never loads", L"", false, true},
        {"a token of 1 keeps the page hidden", L",\"token\":\"1\"", true, true},
        {"the page shows the window", L"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_notices.clear();
        LoaderScene scene;
        scene.StartPlatform();
        GameLoaderWnd* window = Open(CommandFor(scene, c.extra), std::wstring(), 500);
        ASSERT_NE(window, nullptr);
        if (c.complete) CFakeBrowserBackend::Last()->FireDocumentComplete(kPage);
        if (!c.ends) {
            EXPECT_FALSE(PumpUntilQuit(2000)) << "the shown window stays";
            EXPECT_TRUE(::IsWindowVisible(m_hwnd));
            EXPECT_TRUE(m_notices.empty());
            ::DestroyWindow(m_hwnd);
            PumpUntilQuit(2000);
            m_hwnd = nullptr;
            continue;
        }
        EXPECT_TRUE(PumpUntilQuit(10000));
        m_hwnd = nullptr;
        ASSERT_EQ(m_notices.size(), 1u);
        EXPECT_EQ(m_notices[0], L"\u7f51\u7edc\u8fde\u63a5\u5f02\u5e38|\u63d0\u793a");
        EXPECT_EQ(scene.PlatformLines(1),
                  std::vector<std::string>{
                      "copydata window=platform wparam=0 dwData=1 cbData=528 kind=1 text=1 length=1 zerofilled"});
    }
}

TEST_F(LoaderWindowTest, NewWindowsOpenOnlyWebAddressesInTheUsersBrowser) {
    LoaderScene scene;
    ASSERT_NE(Open(L"{\"source\":\"web\"}"), nullptr);
    CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
    bool cancel = false;
    fake->FireNewWindow3(L"https://loader.test/news", kPage, &cancel);
    EXPECT_TRUE(cancel);
    cancel = false;
    fake->FireNewWindow3(L"file:///c:/windows/system32/calc.exe", kPage, &cancel);
    EXPECT_TRUE(cancel);
    // A blank or quotation mark would split the browser's command line: they reach it encoded.
    cancel = false;
    fake->FireNewWindow3(L"https://loader.test/a b\" --new-window \"c:\\x\x7f", kPage, &cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(m_opened, (std::vector<std::wstring>{L"https://loader.test/news",
                                                   L"https://loader.test/a%20b%22%20--new-window%20%22c:\\x%7F"}));
}

// The platform's page, a frame in it or a redirect cannot take the control off the web (a network
// share would be offered the player's Windows credentials): the navigation is cancelled, the page
// stays, and the loader's log names the kind of address.
TEST_F(LoaderWindowTest, NavigationsOffTheWebAreCancelledAndLogged) {
    LoaderScene scene;
    ASSERT_NE(Open(L"{\"source\":\"web\"}"), nullptr);
    CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
    const struct {
        const wchar_t* url;
        bool frame;
        const char* line;  // null: the navigation goes on
    } rows[] = {
        {L"file://fileserver/share/page.html", false, "[web page] refused a navigation to a file: address (the page itself)"},
        {L"\\\\fileserver\\share", true, "[web page] refused a navigation to a network path (a frame of the page)"},
        {L"file:///C:/", true, "[web page] refused a navigation to a file: address (a frame of the page)"},
        {kPage, false, nullptr},
        {L"about:blank", true, nullptr},
    };
    for (const auto& row : rows) {
        bool cancel = false;
        (row.frame ? fake->FireFrameBeforeNavigate2(row.url, &cancel) : fake->FireBeforeNavigate2(row.url, &cancel));
        EXPECT_EQ(cancel, row.line != nullptr) << loadertest::Narrow(row.url);
    }
    const std::string log = loadertest::ReadFileBytes(loadertest::Wide(Logger::GetInstance().FileName()));
    for (const auto& row : rows) {
        if (row.line) {
            EXPECT_NE(log.find(row.line), std::string::npos) << row.line << "\n" << log;
        }
    }
    EXPECT_EQ(log.find("fileserver"), std::string::npos) << "the address itself stays out of the log";
}

TEST(PageBridge, RequestsBecomeMessages) {
    HWND target =
        ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(target, nullptr);
    struct Case {
        std::wstring request;
        UINT message;  // 0: nothing posted
    } cases[] = {
        {L"{\"funcation_name\":\"min_wnd\"}", LoaderWndMsg::MinWnd},
        {L"{\"funcation_name\":\"close_wnd\"}", LoaderWndMsg::CloseWnd},
        {L"{\"funcation_name\":\"wnd_mousemove\"}", LoaderWndMsg::WndMouseMove},
        {L"{\"funcation_name\":\"Min_Wnd\"}", 0},
        {L"{\"function_name\":\"min_wnd\"}", 0},
        {L"{\"funcation_name\":1}", 0},
        {L"[\"min_wnd\"]", 0},
        {L"not json", 0},
        {L"", 0},
    };
    OpenGameRequests queue;
    for (const Case& c : cases) {
        EXPECT_EQ(CIeBrowserUI::CallCppFunc(target, &queue, c.request), L"{}");
        MSG msg;
        bool posted = ::PeekMessageW(&msg, target, 0x400, 0x7FFF, PM_REMOVE) != FALSE;
        EXPECT_EQ(posted ? msg.message : 0u, c.message) << loadertest::Narrow(c.request);
        if (posted) {
            EXPECT_EQ(msg.wParam, 0u);
        }
    }
    EXPECT_EQ(queue.Size(), 0u);
    // open_game queues the whole request for the window; its message carries no pointer.
    const std::wstring open = L"{\"funcation_name\":\"open_game\",\"token\":\"T\",\"x\":\"\\u00e9\"}";
    CIeBrowserUI::CallCppFunc(target, &queue, open);
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, target, LoaderWndMsg::OpenGame, LoaderWndMsg::OpenGame, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 0);
    std::string carried;
    ASSERT_TRUE(queue.Pop(carried));
    EXPECT_EQ(carried, loadertest::Narrow(open));
    // A page that calls on and on fills the queue up to its limit; the rest is dropped unposted.
    for (size_t i = 0; i < OpenGameRequests::kLimit + 3; ++i) CIeBrowserUI::CallCppFunc(target, &queue, open);
    EXPECT_EQ(queue.Size(), OpenGameRequests::kLimit);
    size_t posted = 0;
    while (::PeekMessageW(&msg, target, LoaderWndMsg::OpenGame, LoaderWndMsg::OpenGame, PM_REMOVE)) ++posted;
    EXPECT_EQ(posted, OpenGameRequests::kLimit);
    ::DestroyWindow(target);
}

TEST(PageBridge, ScriptCallsThroughIDispatch) {
    ::CoInitialize(nullptr);
    HWND target =
        ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    OpenGameRequests queue;
    auto* control = new CIeBrowserUI(target, &queue);
    control->SetTrustedHost(kHost);
    IDispatch* dispatch = static_cast<IDispatch*>(static_cast<DuiLib::CWebBrowserUI*>(control));
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"g_callCppFunc")};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1000);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"G_callCppFunc")};
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);

    // The page's address as the browser reports it, then calls with odd arguments.
    VARIANT url;
    url.vt = VT_BSTR;
    url.bstrVal = ::SysAllocString(kPage);
    VARIANT nav[2];
    nav[0] = url;
    nav[1].vt = VT_DISPATCH;
    nav[1].pdispVal = nullptr;
    DISPPARAMS navParams = {nav, nullptr, 2, 0};
    dispatch->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, 0, DISPATCH_METHOD, &navParams, nullptr, nullptr,
                     nullptr);
    ::VariantClear(&url);
    EXPECT_EQ(control->CurrentPageUrl(), kPage);

    auto call = [&](VARIANT* args, UINT count, std::wstring* reply) {
        DISPPARAMS params = {args, nullptr, count, 0};
        VARIANT result;
        ::VariantInit(&result);
        HRESULT hr = dispatch->Invoke(1000, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        if (result.vt == VT_BSTR) reply->assign(result.bstrVal);
        ::VariantClear(&result);
        return hr;
    };
    std::wstring reply;
    VARIANT arg;
    arg.vt = VT_NULL;
    EXPECT_EQ(call(&arg, 1, &reply), S_OK);
    EXPECT_EQ(reply, L"{}");
    arg.vt = VT_I4;
    arg.lVal = 5;
    EXPECT_EQ(call(&arg, 1, &reply), S_OK);
    EXPECT_EQ(reply, L"{}");
    VARIANT two[2];
    two[0].vt = two[1].vt = VT_I4;
    two[0].lVal = two[1].lVal = 1;
    EXPECT_NE(call(two, 2, &reply), S_OK);
    EXPECT_NE(call(nullptr, 0, &reply), S_OK);
    MSG msg;
    EXPECT_FALSE(::PeekMessageW(&msg, target, 0x400, 0x7FFF, PM_REMOVE));
    arg.vt = VT_BSTR;
    arg.bstrVal = ::SysAllocString(L"{\"funcation_name\":\"min_wnd\"}");
    EXPECT_EQ(call(&arg, 1, &reply), S_OK);
    ::VariantClear(&arg);
    EXPECT_TRUE(::PeekMessageW(&msg, target, LoaderWndMsg::MinWnd, LoaderWndMsg::MinWnd, PM_REMOVE));

    // Called as the browser calls it, by IDispatchEx: a call that does not name its caller's
    // document cannot show that the top-level page made it.
    IDispatchEx* ex = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(DuiLib::kDispatchExInterface, reinterpret_cast<void**>(&ex)), S_OK);
    BSTR name = ::SysAllocString(L"g_callCppFunc");
    EXPECT_EQ(ex->GetDispID(name, 0, &id), S_OK);
    EXPECT_EQ(id, 1000);
    ::SysFreeString(name);
    arg.vt = VT_BSTR;
    arg.bstrVal = ::SysAllocString(L"{\"funcation_name\":\"min_wnd\"}");
    DISPPARAMS one = {&arg, nullptr, 1, 0};
    VARIANT result;
    ::VariantInit(&result);
    EXPECT_EQ(ex->InvokeEx(1000, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(result.bstrVal), L"{}");
    ::VariantClear(&result);
    ::VariantClear(&arg);
    EXPECT_FALSE(::PeekMessageW(&msg, target, 0x400, 0x7FFF, PM_REMOVE));
    ex->Release();
    delete control;
    ::DestroyWindow(target);
    ::CoUninitialize();
}

TEST_F(LoaderWindowTest, TaskbarCloseSendsTheCloseRecordAndCaptionDoubleClickDoesNotMaximise) {
    LoaderScene scene;
    scene.StartPlatform();
    ASSERT_NE(Open(CommandFor(scene, L"")), nullptr);
    ::ShowWindow(m_hwnd, SW_SHOWNORMAL);
    EXPECT_EQ(::SendMessageW(m_hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0), 0);
    EXPECT_FALSE(::IsZoomed(m_hwnd));
    ::PostMessageW(m_hwnd, LoaderWndMsg::MinWnd, 0, 0);
    EXPECT_FALSE(PumpUntilQuit(300));
    EXPECT_TRUE(::IsIconic(m_hwnd));
    ::PostMessageW(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(PumpUntilQuit(10000));
    m_hwnd = nullptr;
    EXPECT_EQ(scene.PlatformLines(1),
              std::vector<std::string>{
                  "copydata window=platform wparam=0 dwData=1 cbData=528 kind=1 text=1 length=1 zerofilled"});
}

TEST_F(LoaderWindowTest, SourceOtherThanPlatformSendsNoCloseRecord) {
    LoaderScene scene;
    scene.StartPlatform();
    ASSERT_NE(Open(L"{\"source\":\"web\",\"winid\":\"" + LoaderScene::Decimal(scene.Platform()) + L"\"}"),
              nullptr);
    ::PostMessageW(m_hwnd, LoaderWndMsg::CloseWnd, 0, 0);
    EXPECT_TRUE(PumpUntilQuit(10000));
    m_hwnd = nullptr;
    EXPECT_TRUE(scene.PlatformLines(0, 500).empty());
}

TEST_F(LoaderWindowTest, OpenGameFromAnotherProgramFreesAndStartsNothing) {
    LoaderScene scene;
    scene.StartPlatform();  // no launcher: a start would tell the platform and close the loader
    ASSERT_NE(Open(CommandFor(scene, L",\"token\":\"T1\"")), nullptr);
    // What any program of the session can post: a pointer to a request of its own, or any number.
    const std::string text = "{\"funcation_name\":\"open_game\",\"token\":\"EVIL\"}";
    auto* planted = new std::string(text);
    ::PostMessageW(m_hwnd, LoaderWndMsg::OpenGame, reinterpret_cast<WPARAM>(planted), 0);
    ::PostMessageW(m_hwnd, LoaderWndMsg::OpenGame, 1, 0);
    EXPECT_FALSE(PumpUntilQuit(1000));
    EXPECT_TRUE(::IsWindow(m_hwnd));
    EXPECT_EQ(*planted, text);  // still the sender's
    delete planted;
    EXPECT_TRUE(scene.PlatformLines(0, 0).empty());
}

TEST_F(LoaderWindowTest, CloseDuringTheNetworkErrorBoxShowsOneBoxAndSendsOneNotice) {
    LoaderScene scene;
    scene.StartPlatform();
    ASSERT_NE(Open(CommandFor(scene, L"")), nullptr);
    // The box's modal loop runs the window's messages: another error and the page's close arrive
    // while it is up, and the close destroys the window before the box returns.
    GameLoaderWnd::SetNoticeBox([this](HWND owner, const std::wstring& text, const std::wstring& caption) {
        m_notices.push_back(text + L"|" + caption);
        ::PostMessageW(owner, LoaderWndMsg::NetworkError, 0, 0);
        ::PostMessageW(owner, LoaderWndMsg::CloseWnd, 0, 0);
        DWORD start = ::GetTickCount();
        MSG msg;
        while (::IsWindow(owner) && ::GetTickCount() - start < 10000) {
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    ::PostQuitMessage(static_cast<int>(msg.wParam));
                    return;
                }
                ::DispatchMessageW(&msg);
            }
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    });
    ::PostMessageW(m_hwnd, LoaderWndMsg::NetworkError, 0, 0);
    EXPECT_TRUE(PumpUntilQuit(10000));
    m_hwnd = nullptr;
    EXPECT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(scene.PlatformLines(2, 1500),
              std::vector<std::string>{
                  "copydata window=platform wparam=0 dwData=1 cbData=528 kind=1 text=1 length=1 zerofilled"});
}

TEST_F(LoaderWindowTest, FramesInsideThePageNeitherCloseTheLoaderNorCallTheBridge) {
    LoaderScene scene;
    scene.InstallLauncher();
    scene.StartPlatform();
    ASSERT_NE(Open(CommandFor(scene, L",\"token\":\"T1\"")), nullptr);
    CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
    fake->FireNavigateComplete2(kPage);
    // An advert frame whose host does not resolve, while the page itself loads.
    fake->FireFrameNavigateError(L"https://ads.invalid/frame", static_cast<LONG>(0x800C0005));
    fake->FireDocumentComplete(kPage);
    std::wstring reply;
    EXPECT_EQ(fake->CallExternalFromFrame(L"g_callCppFunc",
                                          L"{\"funcation_name\":\"open_game\",\"token\":\"FRAME\"}", &reply),
              S_OK);
    EXPECT_EQ(reply, L"{}");
    fake->CallExternalFromFrame(L"g_callCppFunc", L"{\"funcation_name\":\"close_wnd\"}", &reply);
    EXPECT_FALSE(PumpUntilQuit(500));
    EXPECT_TRUE(m_notices.empty());
    EXPECT_TRUE(::IsWindowVisible(m_hwnd));
    EXPECT_TRUE(scene.LauncherStarts(0, 0).empty());
    EXPECT_TRUE(scene.PlatformLines(0, 0).empty());
}

TEST_F(LoaderWindowTest, TheLauncherBesideTheLoaderComesBeforeTheUninstallKey) {
    LoaderScene scene;  // its Uninstall key names the scene's game folder
    std::wstring own = OwnFolder(L"beside");
    // Without a launcher anywhere the loader looks beside itself (and reports it missing there).
    GameLoaderWnd* window = Open(L"{\"source\":\"web\"}", own);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->LauncherPath(), own + L"\\dravik.exe");
    ::DestroyWindow(m_hwnd);
    PumpUntilQuit(2000);
    // The Uninstall key's folder holds one: it is taken while the loader's own folder has none.
    scene.InstallLauncher();
    window = Open(L"{\"source\":\"web\"}", own);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->LauncherPath(), scene.LauncherPath());
    ::DestroyWindow(m_hwnd);
    PumpUntilQuit(2000);
    // The one beside the loader wins over the key.
    ASSERT_TRUE(::CopyFileW(scene.LauncherPath().c_str(), (own + L"\\dravik.exe").c_str(), FALSE));
    window = Open(L"{\"source\":\"web\"}", own);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->LauncherPath(), own + L"\\dravik.exe");
}

TEST_F(LoaderWindowTest, TheBroadcastHandleIsNoPlatformWindow) {
    LoaderScene scene;
    scene.InstallLauncher();
    scene.StartPlatform();
    // As 65535, the platform window would be every top-level window: for the loader's own messages
    // and for the launcher, which gets it as its --winid=.
    ASSERT_NE(Open(L"{\"gameMgrId\":\"65535\",\"typeMode\":\"1\",\"source\":\"web\",\"tokenLogin\":\"1\","
                   L"\"token\":\"T\"}"),
              nullptr);
    EXPECT_TRUE(PumpUntilQuit(40000));  // the launcher started, the loader closed
    m_hwnd = nullptr;
    auto starts = scene.LauncherStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["cmdline"].find("--winid="), std::string::npos) << starts[0]["cmdline"];
    EXPECT_NE(starts[0]["cmdline"].find("--typeMode=1"), std::string::npos) << starts[0]["cmdline"];
    EXPECT_TRUE(scene.PlatformLines(1, 1000).empty());
}
