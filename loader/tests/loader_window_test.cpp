// The loader window and its page bridge, built in this process on the kit's fake browser, with
// the launcher and partner platform doubles as real processes.
#include <windows.h>
#include <exdispid.h>

#include <gtest/gtest.h>

#include <FakeBrowserBackend.h>

#include "game_loader_wnd.h"
#include "ie_browser_ui.h"
#include "loader_messages.h"
#include "loader_scene.h"
#include "loader_settings.h"
#include "loader_test_env.h"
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

    // Creates the window as the loader's start does: created visible, then hidden.
    GameLoaderWnd* Open(const std::wstring& commandText) {
        EXPECT_TRUE(SaveSettingElement("pagehost", kHost, GetSettingFilePath()));
        auto* window = new GameLoaderWnd(commandText);
        m_hwnd = window->Create(nullptr, L"Dravik", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, 0);
        EXPECT_NE(m_hwnd, nullptr);
        if (::IsWindow(m_hwnd)) ::ShowWindow(m_hwnd, SW_HIDE);
        return ::IsWindow(m_hwnd) ? window : nullptr;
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
    EXPECT_EQ(m_opened, std::vector<std::wstring>{L"https://loader.test/news"});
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
    for (const Case& c : cases) {
        EXPECT_EQ(CIeBrowserUI::CallCppFunc(target, c.request), L"{}");
        MSG msg;
        bool posted = ::PeekMessageW(&msg, target, 0x400, 0x7FFF, PM_REMOVE) != FALSE;
        EXPECT_EQ(posted ? msg.message : 0u, c.message) << loadertest::Narrow(c.request);
        if (posted) {
            EXPECT_EQ(msg.wParam, 0u);
        }
    }
    // open_game hands the whole request to the window, which owns it from then on.
    const std::wstring open = L"{\"funcation_name\":\"open_game\",\"token\":\"T\",\"x\":\"\\u00e9\"}";
    CIeBrowserUI::CallCppFunc(target, open);
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, target, LoaderWndMsg::OpenGame, LoaderWndMsg::OpenGame, PM_REMOVE));
    std::unique_ptr<std::string> carried(reinterpret_cast<std::string*>(msg.wParam));
    EXPECT_EQ(*carried, loadertest::Narrow(open));
    ::DestroyWindow(target);
}

TEST(PageBridge, ScriptCallsThroughIDispatch) {
    ::CoInitialize(nullptr);
    HWND target =
        ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    auto* control = new CIeBrowserUI(target);
    control->SetTrustedHost(kHost);
    IDispatch* dispatch = static_cast<IDispatch*>(control);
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
