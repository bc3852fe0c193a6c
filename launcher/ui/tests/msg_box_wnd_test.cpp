// The message box: texts from the record, the answers ("" for apply, "cancle" for cancel and the
// close button, the system's close and a close from outside too, once), a close by the owner
// without an answer, and a callback that opens a box.
#include <memory>

#include "MsgBoxWnd.h"
#include "launcher_windows_fixture.h"

using uitest::Click;
using uitest::ControlVisible;
using uitest::Pump;

namespace {

struct Answers {
    std::vector<std::wstring> results;
    std::vector<int> tags;
};

MsgBoxParams Params(Answers* answers) {
    MsgBoxParams params;
    params.title = L"Title here";
    params.content = L"Content here";
    params.applyText = L"Yes";
    params.skin = L"XML_MSGBOX";
    params.tag = 77;
    if (answers != nullptr) {
        params.callback = [answers](std::wstring result, std::wstring extra, std::wstring& reply, int tag) {
            EXPECT_TRUE(extra.empty());
            EXPECT_TRUE(reply.empty());
            answers->results.push_back(result);
            answers->tags.push_back(tag);
            return 0;
        };
    }
    return params;
}

HWND Open(MsgBoxWnd& box) {
    HWND hwnd = box.Create(nullptr, L"Title here",
                           WS_POPUPWINDOW | WS_CAPTION | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           WS_EX_TOPMOST, 0, 0, 0, 0);
    Pump(30);
    return hwnd;
}

using MsgBoxWndTest = uitest::LauncherWindowsTest;

// The player, answering from inside the modal loop.
MsgBoxWnd* g_clickTarget = nullptr;
void CALLBACK AnswerFromTimer(HWND h, UINT, UINT_PTR, DWORD) {
    ::KillTimer(h, 99);
    if (g_clickTarget != nullptr) g_clickTarget->OnApply();
}

TEST_F(MsgBoxWndTest, TextsComeFromTheRecordOrTheSkin) {
    MsgBoxWnd box(Params(nullptr));
    HWND hwnd = Open(box);
    ASSERT_NE(hwnd, nullptr);
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    EXPECT_STREQ(cls, L"MsgBoxWnd");
    EXPECT_EQ(box.FindControl(L"wnd_title")->GetText(), L"Title here");
    EXPECT_EQ(box.FindControl(L"content")->GetText(), L"Content here");
    EXPECT_EQ(box.FindControl(L"btn_apply")->GetText(), L"Yes");
    EXPECT_EQ(box.FindControl(L"btn_cancle")->GetText(), L"Cancel");  // the skin's own text
    box.HideCancelButton();
    EXPECT_FALSE(ControlVisible(box, L"btn_cancle"));
    ::DestroyWindow(hwnd);
}

TEST_F(MsgBoxWndTest, AnswersByButton) {
    struct Case {
        const wchar_t* button;
        const wchar_t* answer;
    } cases[] = {{L"btn_apply", L""}, {L"btn_cancle", L"cancle"}, {L"closebtn", L"cancle"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Answers answers;
        MsgBoxWnd box(Params(&answers));
        HWND hwnd = Open(box);
        Click(hwnd, box.FindControl(c.button));
        EXPECT_FALSE(::IsWindowVisible(hwnd));  // hidden before it closes
        Pump(30);
        EXPECT_FALSE(::IsWindow(hwnd));
        ASSERT_EQ(answers.results.size(), 1u);
        EXPECT_EQ(answers.results[0], c.answer);
        EXPECT_EQ(answers.tags[0], 77);
    }
}

TEST_F(MsgBoxWndTest, EmptyCallbackEndsQuietlyAndSystemCloseAnswersAsTheCloseButton) {
    {
        MsgBoxWnd box(Params(nullptr));
        HWND hwnd = Open(box);
        Click(hwnd, box.FindControl(L"btn_apply"));
        Pump(30);
        EXPECT_FALSE(::IsWindow(hwnd));
    }
    // Alt+F4 on a notice whose answer ends the launcher: the answer must come, or the launcher
    // waits for it for ever.
    Answers answers;
    MsgBoxWnd box(Params(&answers));
    HWND hwnd = Open(box);
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump(30);
    EXPECT_FALSE(::IsWindow(hwnd));
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0], L"cancle");
    // A box closed by its owner (replaced by another notice) still gives no answer.
    Answers replaced;
    MsgBoxWnd other(Params(&replaced));
    HWND otherHwnd = Open(other);
    other.Retire();
    ::SendMessageW(otherHwnd, WM_CLOSE, 0, 0);
    Pump(30);
    EXPECT_FALSE(::IsWindow(otherHwnd));
    EXPECT_TRUE(replaced.results.empty());
}

// The Task Manager's "End task" and automation tools close a window with WM_CLOSE: a notice closed
// that way before any answer answers as its close button, or a launcher waiting for the answer
// (often hidden) never ends. A box answers once, and a retired box (replaced) not at all.
TEST_F(MsgBoxWndTest, ACloseFromOutsideAnswersOnceAsTheCloseButton) {
    // Steps: 'a' the apply button, 'c' the cancel button, 'r' retired by its owner, 'x' a WM_CLOSE
    // from outside, handled at once (before the close the box posts itself after an answer).
    struct Case {
        const char* steps;
        std::vector<std::wstring> answers;
    } cases[] = {
        {"x", {L"cancle"}},
        {"xx", {L"cancle"}},
        {"ax", {L""}},
        {"acx", {L""}},
        {"rx", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Answers answers;
        MsgBoxWnd box(Params(&answers));
        HWND hwnd = Open(box);
        ASSERT_NE(hwnd, nullptr);
        for (const char* step = c.steps; *step != '\0'; ++step) {
            if (*step == 'a') Click(hwnd, box.FindControl(L"btn_apply"));
            if (*step == 'c') box.OnCancel();
            if (*step == 'r') box.Retire();
            if (*step == 'x' && ::IsWindow(hwnd)) ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
        }
        for (int waited = 0; ::IsWindow(hwnd) && waited < 10000; waited += 30) Pump(30);
        EXPECT_FALSE(::IsWindow(hwnd));
        EXPECT_EQ(answers.results, c.answers);
    }
}

// A new box has no focused control, and the kit hands keys only to one: Return and Escape answer as
// they do on the system's message box (the apply button, the close button).
TEST_F(MsgBoxWndTest, ReturnAndEscapeAnswerANewBox) {
    struct Case {
        WPARAM key;
        const wchar_t* answer;
    } cases[] = {{VK_RETURN, L""}, {VK_ESCAPE, L"cancle"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Answers answers;
        MsgBoxWnd box(Params(&answers));
        HWND hwnd = Open(box);
        ASSERT_NE(hwnd, nullptr);
        ::SendMessageW(hwnd, WM_KEYDOWN, c.key, 1);
        for (int waited = 0; ::IsWindow(hwnd) && waited < 10000; waited += 30) Pump(30);
        EXPECT_FALSE(::IsWindow(hwnd));
        EXPECT_EQ(answers.results, std::vector<std::wstring>{c.answer});
    }
}

TEST_F(MsgBoxWndTest, ModalBoxReturnsAfterTheAnswer) {
    Answers answers;
    MsgBoxWnd box(Params(&answers));
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                   nullptr, nullptr);
    HWND hwnd = box.Create(owner, L"modal", WS_POPUPWINDOW | WS_CAPTION | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           WS_EX_TOPMOST, 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    box.HideCancelButton();
    ::SetTimer(hwnd, 99, 50, &AnswerFromTimer);
    g_clickTarget = &box;
    box.ShowModal();
    g_clickTarget = nullptr;
    EXPECT_FALSE(::IsWindow(hwnd));
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0], L"");
    EXPECT_TRUE(::IsWindowEnabled(owner));
    ::DestroyWindow(owner);
}


}  // namespace

