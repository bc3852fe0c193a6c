// The migration box: answers by button with the caller's value, the progress text, and a second
// box that replaces the first without an answer.
#include "MigrationTips.h"
#include "launcher_windows_fixture.h"
#include "modal_driver.h"

using uitest::DriveModal;
using uitest::Pump;

namespace {

using MigrationTipsTest = uitest::LauncherWindowsTest;

struct Answer {
    std::wstring result;
    // Starts as a text that no test expects, so the empty text compared later shows that the
    // callback ran and passed an empty extra.
    std::wstring extra = L"unset";
    int value = 0;
    int calls = 0;
};

// The callback keeps the raw pointer, so the Answer must outlive the box; the tests hold it on the
// stack around ShowConfirm, which returns after the box has ended.
MigrationTipsParams Question(Answer* answer, const std::wstring& cancelText = L"") {
    MigrationTipsParams params;
    params.skin = L"XML_MIGRATION_TIPS";
    params.content = L"是否需要迁移游戏目录?";
    params.applyText = L"确认";
    params.cancelText = cancelText;
    params.userValue = 42;
    params.callback = [answer](std::wstring result, std::wstring extra, int value) {
        answer->result = result;
        answer->extra = extra;
        answer->value = value;
        ++answer->calls;
    };
    return params;
}

TEST_F(MigrationTipsTest, EachButtonAnswersWithItsTextAndTheCallersValue) {
    struct Case {
        void (MigrationTips::*press)();
        const wchar_t* answer;
    } cases[] = {{&MigrationTips::OnApply, L"ok"},
                 {&MigrationTips::OnCancel, L"cancle"},
                 {&MigrationTips::OnCloseButton, L"close"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Answer answer;
        bool sawWindow = false;
        // The drive must be set up before ShowConfirm, because that call does not return while the
        // box is open. The step then runs from a timer inside the box's own loop.
        DriveModal([&] {
            MigrationTips* box = MigrationTips::Current();
            // Current() can still give the previous row's box, whose window is gone (see the last
            // check of this loop), so a null test alone is not enough. False lets the timer try
            // again.
            if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
            wchar_t cls[32] = {};
            ::GetClassNameW(box->GetHWND(), cls, 32);
            sawWindow = std::wstring(cls) == L"MigrationTips";
            (box->*c.press)();
            return true;
        });
        MigrationTips::ShowConfirm(Question(&answer, L"Later"));
        EXPECT_TRUE(sawWindow);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.result, c.answer);
        EXPECT_EQ(answer.extra, L"");
        EXPECT_EQ(answer.value, 42);
        EXPECT_FALSE(::IsWindow(MigrationTips::Current()->GetHWND()));
    }
}

TEST_F(MigrationTipsTest, EmptyCancelTextLeavesTheSkinsButtonAndSystemCloseGivesNoAnswer) {
    Answer answer;
    std::wstring cancelText;
    bool cancelVisible = true;
    // The controls are read while the box is open and compared after it has ended. The close is
    // posted, not sent, so the step returns before the box handles it.
    DriveModal([&] {
        MigrationTips* box = MigrationTips::Current();
        if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
        cancelText = box->FindControl(L"btn_cancle")->GetText();
        cancelVisible = box->FindControl(L"btn_cancle")->IsVisible();
        ::PostMessageW(box->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    });
    MigrationTips::ShowConfirm(Question(&answer));
    EXPECT_EQ(cancelText, L"Cancel");  // the skin's text, hidden as the skin has it
    EXPECT_FALSE(cancelVisible);
    EXPECT_EQ(answer.calls, 0);
}

// The percentage is done * 100 / all with the fraction dropped: 37 * 100 / 120 = 30.8 gives 30%.
// It is not capped, so 150 of 100 gives 150%. A done or an all of 0 leaves the text without a
// percentage.
TEST_F(MigrationTipsTest, ProgressTextFollowsTheCopy) {
    struct Case {
        const wchar_t* content;
        WPARAM done;
        LPARAM all;
        const wchar_t* shown;
    } cases[] = {
        {L"迁徙中...", 37, 120, L"迁徙中...30%"},
        {L"迁徙中...", 150, 100, L"迁徙中...150%"},
        {L"迁徙中...", 0, 100, L"迁徙中..."},
        {L"迁徙中...", 5, 0, L"迁徙中..."},
        {L"迁徙中...", 120, 120, L"迁徙中...100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::wstring shown;
        HWND created = nullptr;
        MigrationProgressParams params;
        params.skin = L"XML_MIGRATION_COPY_LOADING";
        params.content = c.content;
        // Posted from the creation callback, the progress waits in the queue for the box's loop.
        // Posted messages go ahead of WM_TIMER, so the step below reads the text after the update.
        params.onCreated = [&](HWND box) {
            created = box;
            ::PostMessageW(box, MigrationProgressMsg, c.done, c.all);
        };
        DriveModal([&] {
            MigrationTips* box = MigrationTips::Current();
            if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
            shown = box->FindControl(L"content")->GetText();
            ::PostMessageW(box->GetHWND(), WM_CLOSE, 0, 0);
            return true;
        });
        MigrationTips::ShowProgress(params);
        EXPECT_NE(created, nullptr);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(MigrationTipsTest, BoxWithoutContentIgnoresProgress) {
    std::wstring shown;
    MigrationProgressParams params;
    params.skin = L"XML_MIGRATION_COPY_LOADING";
    // 1 of 2 would give 50%, so a percent sign in the text would mean that the progress had been
    // applied.
    params.onCreated = [](HWND box) { ::PostMessageW(box, MigrationProgressMsg, 1, 2); };
    DriveModal([&] {
        MigrationTips* box = MigrationTips::Current();
        if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
        shown = box->FindControl(L"content")->GetText();
        ::PostMessageW(box->GetHWND(), WM_CLOSE, 0, 0);
        return true;
    });
    MigrationTips::ShowProgress(params);
    EXPECT_EQ(shown.find(L"%"), std::wstring::npos);
}

TEST_F(MigrationTipsTest, SecondBoxDestroysTheFirstWithoutItsAnswer) {
    Answer first, second;
    HWND firstWindow = nullptr;
    // The first box's loop is still on the stack when the second replaces it.
    DriveModal([&] {
        MigrationTips* box = MigrationTips::Current();
        if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
        firstWindow = box->GetHWND();
        // Starting this drive replaces the outer one, so the next ticks run the inner step while
        // the outer step is still on the stack, inside the ShowConfirm below.
        DriveModal([&] {
            MigrationTips* next = MigrationTips::Current();
            // Current() may still be the first box, so the step waits for a live window with
            // another handle.
            if (next == nullptr || next->GetHWND() == firstWindow || !::IsWindow(next->GetHWND())) return false;
            EXPECT_FALSE(::IsWindow(firstWindow));
            next->OnApply();
            return true;
        });
        MigrationTips::ShowConfirm(Question(&second));
        return false;
    });
    MigrationTips::ShowConfirm(Question(&first));
    uitest::StopDrivingModal();
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.result, L"ok");
}

}  // namespace
