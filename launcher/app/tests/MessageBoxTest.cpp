// The application's notices: a new notice replaces the one shown, also while the old one's
// callback or modal loop is still running further up the stack.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "AppReporting.h"
#include "ChannelContext.h"
#include "LauncherApp.h"
#include "MsgBoxWnd.h"
#include "RecordingChannelState.h"
#include "dialog_answerer.h"
#include "duilib/UIlib.h"
#include "report_params.h"

namespace {

MsgBoxParams Notice(const std::wstring& content) {
    MsgBoxParams params;
    params.title = L"Notice";
    params.content = content;
    params.applyText = L"OK";
    params.parent = ::GetDesktopWindow();
    params.skin = L"XML_MSGBOX";
    return params;
}

void Pump(DWORD ms) {
    DWORD start = ::GetTickCount();
    do {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(5);
    } while (::GetTickCount() - start < ms);
}

// Shows a modeless notice of g_timerApp (null: the process's application) from a timer, that is
// from inside whatever message loop runs then.
UINT_PTR g_timer = 0;
LauncherApp* g_timerApp = nullptr;
void CALLBACK ShowFromTimer(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    (g_timerApp ? *g_timerApp : LauncherApp::GetInstance()).ShowMessageBox(Notice(L"second"));
}

class MessageBoxes : public ::testing::Test {
  protected:
    void SetUp() override {
        DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
        LauncherApp::GetInstance().LoadUiResources();
    }
};

}  // namespace

TEST_F(MessageBoxes, NoticeShownFromTheCallbackOfAnotherReplacesItAfterTheCallback) {
    LauncherApp& app = LauncherApp::GetInstance();
    int answers = 0;
    MsgBoxParams first = Notice(L"first");
    first.callback = [&answers](std::wstring result, std::wstring, std::wstring&, int) {
        ++answers;
        EXPECT_EQ(L"", result);
        LauncherApp::GetInstance().ShowMessageBox(Notice(L"second"));
        return 0;
    };
    app.ShowMessageBox(first);
    MsgBoxWnd* box = app.CurrentMessageBox();
    ASSERT_NE(nullptr, box);
    HWND firstWnd = box->GetHWND();
    ASSERT_TRUE(::IsWindow(firstWnd));
    box->OnApply();  // the callback runs on the box's own stack
    Pump(300);
    EXPECT_EQ(1, answers);
    EXPECT_FALSE(::IsWindow(firstWnd));
    ASSERT_NE(nullptr, app.CurrentMessageBox());
    EXPECT_NE(firstWnd, app.CurrentMessageBox()->GetHWND());
    EXPECT_TRUE(::IsWindow(app.CurrentMessageBox()->GetHWND()));
    // A third notice disposes of the second and of the first, whose callback has long returned.
    app.ShowMessageBox(Notice(L"third"));
    Pump(100);
}

TEST_F(MessageBoxes, ModalNoticeReplacedWhileItsLoopRunsEndsThatLoop) {
    LauncherApp& app = LauncherApp::GetInstance();
    g_timer = ::SetTimer(nullptr, 0, 200, ShowFromTimer);
    ASSERT_NE(0u, g_timer);
    DWORD start = ::GetTickCount();
    app.ShowMessageBoxModal(Notice(L"modal"));
    EXPECT_LT(::GetTickCount() - start, 20000u) << "the modal loop ended when its notice was replaced";
    ASSERT_NE(nullptr, app.CurrentMessageBox());
    EXPECT_TRUE(::IsWindow(app.CurrentMessageBox()->GetHWND())) << "the replacing notice is up";
    app.ShowMessageBox(Notice(L"third"));
    Pump(100);
}

TEST_F(MessageBoxes, RuntimeNoticeClosedWithoutAnAnswerInstallsNothing) {
    auto params = std::make_shared<GAMELAUNCHER::ChannelParams>();
    params->patch_update = "http://127.0.0.1:9/patch";
    LauncherApp app(GAMELAUNCHER::ChannelContext::Collaborators::Real(), params, new RecordingChannelState());
    g_timerApp = &app;
    GAMELAUNCHER::ChannelContext& ctx = app.Context();
    AppReportTexts texts;
    texts.report_url = "http://127.0.0.1:9/collect";
    SetAppReportTexts(texts);
    std::mutex lock;
    std::vector<std::string> reports;
    appreport::SetObserver([&](const appreport::ReportCall& c) {
        std::lock_guard<std::mutex> hold(lock);
        reports.push_back(c.eventId);
    });
    // The install notice is replaced by another notice before the player answers it.
    g_timer = ::SetTimer(nullptr, 0, 200, ShowFromTimer);
    EXPECT_TRUE(ctx.ConfirmExit()) << "no answer: the exit goes on";
    g_timerApp = nullptr;
    appreport::SetObserver(nullptr);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(), "80207")) << "the notice was shown";
    EXPECT_EQ(reports.end(), std::find(reports.begin(), reports.end(), "80208")) << "no install started";
}

// A notice whose skin cannot be made (a damaged msgbox.xml) is asked through the system's message
// box with the same title and text; the button pressed runs the notice's callback. A notice that
// does not wait for its answer is asked on a later turn of the loop, after its caller returned.
TEST_F(MessageBoxes, ANoticeWhoseSkinCannotBeMadeAsksThroughTheSystemBox) {
    struct Case {
        const char* name;
        bool modal;
        bool singleButton;
        const wchar_t* press;
        std::vector<std::wstring> buttons;
        const wchar_t* answer;
    } cases[] = {
        {"modal, one button", true, true, L"OK", {L"OK"}, L""},
        {"modal, cancel pressed", true, false, L"Cancel", {L"OK", L"Cancel"}, L"cancle"},
        {"modeless, OK pressed", false, false, L"OK", {L"OK", L"Cancel"}, L""},
    };
    LauncherApp& app = LauncherApp::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::DialogAnswerer answerer(0, c.press);
        std::vector<std::wstring> answers;
        MsgBoxParams params = Notice(L"The game could not be started.");
        params.skin = L"<Window size=\"400,220\"><VerticalLayout";  // a damaged skin
        params.singleButton = c.singleButton;
        params.callback = [&answers](std::wstring result, std::wstring, std::wstring&, int tag) {
            EXPECT_EQ(7, tag);
            answers.push_back(result);
            return 0;
        };
        params.tag = 7;
        if (c.modal) {
            app.ShowMessageBoxModal(params);
        } else {
            app.ShowMessageBox(params);
            EXPECT_TRUE(answers.empty()) << "asked after the caller returned";
            EXPECT_TRUE(answerer.Seen().empty());
            for (DWORD waited = 0; answers.empty() && waited < 30000; waited += 20) Pump(20);
        }
        ASSERT_EQ(std::vector<std::wstring>{c.answer}, answers);
        EXPECT_EQ(nullptr, app.CurrentMessageBox());
        std::vector<qvtest::DialogRecord> seen = answerer.Seen();
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(L"Notice", seen[0].title);
        EXPECT_EQ(L"The game could not be started.", seen[0].text);
        EXPECT_EQ(c.buttons, seen[0].buttons);
    }
}
