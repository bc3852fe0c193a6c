// The skinned tooltip: made on a hover over a control with "usertooltip", filled with the
// control's tooltip text and placed centred under the control.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "duilib/UIlib.h"
#include "ui/CCustomToolTipWnd.h"

using namespace DuiLib;

namespace {

// Every tip placement expected in the tests is computed from this 120 by 40 size. The title label
// has a text of its own that has to survive, while the text of the content label is there to be
// replaced by the control's tooltip.
const wchar_t kTipSkin[] =
    L"<Window size=\"120,40\"><VerticalLayout bkcolor=\"#FFFFFFE0\">"
    L"<Label name=\"title\" text=\"Hint\" height=\"15\"/><Label name=\"content\" text=\"skin text\"/>"
    L"</VerticalLayout></Window>";

class TipWnd : public WindowImplBase {
 public:
  CPaintManagerUI& pm() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"UiTooltipTestWnd"; }
  std::wstring GetSkinFile() override {
    std::wstring tip = kTipSkin;
    // Quotes inside the attribute value are written as &quot;.
    std::wstring escaped;
    // The whole skin travels inside an attribute of another skin, where a bare quote would end the
    // value early. The other characters are copied one by one.
    for (wchar_t c : tip) escaped += (c == L'"') ? std::wstring(L"&quot;") : std::wstring(1, c);
    return L"<Window size=\"400,300\"><Container>"
           L"<Button name=\"wide\" float=\"true\" pos=\"10,10,310,40\" tooltip=\"wide tip\" usertooltip=\"" +
           escaped +
           L"\"/>"
           L"<Button name=\"narrow\" float=\"true\" pos=\"200,100,240,130\" tooltip=\"narrow tip\" usertooltip=\"" +
           escaped +
           L"\"/>"
           L"<Button name=\"silent\" float=\"true\" pos=\"10,200,60,230\" usertooltip=\"" + escaped +
           L"\"/>"
           L"<Button name=\"plain\" float=\"true\" pos=\"100,200,160,230\" tooltip=\"plain tip\"/>"
           L"<Button name=\"nocontent\" float=\"true\" pos=\"300,200,360,230\" tooltip=\"x\" "
           L"usertooltip=\"&lt;Window size=&quot;50,20&quot;&gt;&lt;Label name=&quot;other&quot; "
           L"text=&quot;own&quot;/&gt;&lt;/Window&gt;\"/>"
           L"</Container></Window>";
  }
};

// Middle of the control in client coordinates, which is what MouseHover is given; for wide,
// 10,10,310,40 gives (160, 25).
POINT Center(CControlUI* c) {
  const RECT& rc = c->GetPos();
  return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

class CustomToolTip : public ::testing::Test {
 protected:
  void SetUp() override {
    CCustomToolTipWnd::Register();
    ASSERT_NE(wnd.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 100, 100, 10, 10), nullptr);
    // Center reads control positions, and no message loop runs here, so the layout is forced
    // before a test asks for them.
    wnd.pm().UpdateLayout();
  }
  void TearDown() override {
    ::DestroyWindow(wnd);
    // The factory is static and would otherwise carry over into the next test.
    CPaintManagerUI::SetUserToolTipFactory(nullptr);
  }
  // Null when there is no user tooltip, and also when there is one of another type.
  CCustomToolTipWnd* Tip() { return dynamic_cast<CCustomToolTipWnd*>(wnd.pm().GetUserTooltipWindow()); }
  // Where the tooltip would be placed when the system moves it (placement is forced on every move).
  RECT MoveTip() {
    // The 0,0 position and 5 by 5 size are deliberately wrong: a tip that obeyed them would fail
    // the comparisons in the tests.
    HWND tip = wnd.pm().GetTooltipWindow();
    ::SetWindowPos(tip, nullptr, 0, 0, 5, 5, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT rc = {};
    ::GetWindowRect(tip, &rc);
    return rc;
  }
  TipWnd wnd;
};

}  // namespace

TEST_F(CustomToolTip, HoverMakesSkinnedTipWithTheControlsTextCentredUnderIt) {
  CControlUI* wide = wnd.FindControl(L"wide");
  wnd.pm().MouseHover(Center(wide));
  CCustomToolTipWnd* tip = Tip();
  ASSERT_NE(tip, nullptr);
  // The skin is drawn in the native tooltip window itself, so both handles are the same.
  EXPECT_EQ(tip->GetHWND(), wnd.pm().GetTooltipWindow());
  EXPECT_EQ(tip->GetOwner(), wide);
  EXPECT_EQ(tip->GetPaintManager().FindControl(L"content")->GetText(), L"wide tip");
  EXPECT_EQ(tip->GetPaintManager().FindControl(L"title")->GetText(), L"Hint");
  RECT rc = MoveTip();
  // Client coordinates: the middle of the control is 10 + 150 = 160, less half the tip's width
  // gives 100, and the top is the control's bottom edge, 40.
  POINT expected = {10 + 300 / 2 - 120 / 2, 40};
  ::ClientToScreen(wnd, &expected);
  EXPECT_EQ(rc.left, expected.x);
  EXPECT_EQ(rc.top, expected.y);
  EXPECT_EQ(rc.right - rc.left, 120);
  EXPECT_EQ(rc.bottom - rc.top, 40);
}

TEST_F(CustomToolTip, NarrowControlGetsTheTipCentredReachingOutOnBothSides) {
  wnd.pm().MouseHover(Center(wnd.FindControl(L"narrow")));
  ASSERT_NE(Tip(), nullptr);
  RECT rc = MoveTip();
  // 200 + 20 - 60 = 160, so the tip spans 160 to 280 and passes the control, 200 to 240, by 40 on
  // each side.
  POINT expected = {200 + 40 / 2 - 120 / 2, 130};
  ::ClientToScreen(wnd, &expected);
  EXPECT_EQ(rc.left, expected.x);
  EXPECT_EQ(rc.top, expected.y);
}

// The control has a skin but no tooltip text, and the skin alone brings up nothing, not even the
// native window.
TEST_F(CustomToolTip, EmptyTooltipTextShowsNoTooltipAtAll) {
  wnd.pm().MouseHover(Center(wnd.FindControl(L"silent")));
  EXPECT_EQ(wnd.pm().GetTooltipWindow(), nullptr);
  EXPECT_EQ(Tip(), nullptr);
}

// The skin has no label named content to take the tooltip text. The control still needs its text
// "x", since without one no tip is made.
TEST_F(CustomToolTip, SkinWithoutContentKeepsItsOwnTexts) {
  wnd.pm().MouseHover(Center(wnd.FindControl(L"nocontent")));
  ASSERT_NE(Tip(), nullptr);
  EXPECT_EQ(Tip()->GetPaintManager().FindControl(L"other")->GetText(), L"own");
}

TEST_F(CustomToolTip, HoverElsewhereDetachesAndLeavingTheWindowRemovesBoth) {
  wnd.pm().MouseHover(Center(wnd.FindControl(L"wide")));
  CCustomToolTipWnd* tip = Tip();
  ASSERT_NE(tip, nullptr);
  // Kept now because the manager answers null after the leave, and the last check needs the old
  // handle.
  HWND native = wnd.pm().GetTooltipWindow();
  wnd.pm().MouseHover(Center(wnd.FindControl(L"plain")));
  // Detached: the system draws the plain control's tooltip in the same native window.
  EXPECT_EQ(Tip(), tip);
  EXPECT_FALSE(tip->IsSubclassed());
  EXPECT_EQ(wnd.pm().GetTooltipWindow(), native);
  EXPECT_TRUE(::IsWindow(native));
  // Leaving destroys the native window and drops the skinned one, so tip is not touched after this
  // call.
  wnd.pm().MouseLeave();
  EXPECT_EQ(wnd.pm().GetTooltipWindow(), nullptr);
  EXPECT_EQ(Tip(), nullptr);
  EXPECT_FALSE(::IsWindow(native));
}
