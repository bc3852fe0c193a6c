// Skinned windows under the null display driver: building a skin, layout, notifications and the
// notify map, the message loop and modal loops.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "duilib/UIlib.h"

using namespace DuiLib;

namespace {

// Dispatches messages for about the given time. The queue is emptied at least once, even with ms
// at 0, because the time is checked at the end of the round.
void Pump(DWORD ms = 50) {
  DWORD start = ::GetTickCount();
  MSG msg;
  do {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessageW has taken WM_QUIT off the queue, so it is posted again with its exit code for
      // a loop further out.
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(1);
  } while (::GetTickCount() - start < ms);
}

// Fixed sizes let the tests work out positions: top_bar takes 0 to 30 and btn_apply 30 to 70, and
// closebtn, 30 wide at the right edge of 400, starts at 370. The caption height of 30 covers
// exactly the top bar.
const wchar_t kSkin[] =
    L"<Window size=\"400,300\" caption=\"0,0,0,30\">"
    L"<Font id=\"0\" name=\"Tahoma\" size=\"12\"/>"
    L"<VerticalLayout name=\"root\" bkcolor=\"#FF336699\">"
    L"  <HorizontalLayout height=\"30\" name=\"top_bar\">"
    L"    <Label name=\"title\" text=\"Title\"/>"
    L"    <Button name=\"minbtn\" width=\"30\"/>"
    L"    <Button name=\"closebtn\" width=\"30\"/>"
    L"  </HorizontalLayout>"
    L"  <Button name=\"btn_apply\" height=\"40\" text=\"OK\"/>"
    L"  <Option name=\"opt_a\" group=\"g\" height=\"20\" selected=\"true\"/>"
    L"  <Option name=\"opt_b\" group=\"g\" height=\"20\"/>"
    L"  <CheckBox name=\"chk\" height=\"20\"/>"
    L"  <Control/>"
    L"</VerticalLayout>"
    L"</Window>";

// Builds its window from markup text or, when the text is no markup, from a file of that name. The
// handlers write to events in the order the kit calls them, so tests can compare whole sequences.
class TestWnd : public WindowImplBase {
 public:
  explicit TestWnd(std::wstring skin = kSkin) : m_skin(std::move(skin)) {}
  std::vector<std::wstring> events;
  bool initCalled = false;
  bool finalCalled = false;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"DuiTestWnd"; }
  std::wstring GetSkinFile() override { return m_skin; }
  void InitWindow() override { initCalled = true; }
  // The base class goes first and the flag is written last, so a subclass that deletes itself must
  // do it after this call.
  void OnFinalMessage(HWND hWnd) override {
    WindowImplBase::OnFinalMessage(hWnd);
    finalCalled = true;
  }
  // The message type goes into the entry to show which notification reached the named handler.
  void OnApply(TNotifyUI& msg) { events.push_back(L"apply:" + msg.sType); }
  void OnAnyClick(TNotifyUI& msg) { events.push_back(L"click:" + msg.pSender->GetName()); }
  void OnSelect(TNotifyUI& msg) { events.push_back(L"select:" + msg.pSender->GetName()); }
  void OnInit(TNotifyUI&) { events.push_back(L"windowinit"); }

 private:
  std::wstring m_skin;
  DUI_DECLARE_MESSAGE_MAP()
};

// The general click entry stands before the one for btn_apply, yet the named one wins; the click
// test below depends on it.
DUI_BEGIN_MESSAGE_MAP(TestWnd, WindowImplBase)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnAnyClick)
DUI_ON_CLICK_CTRNAME(L"btn_apply", OnApply)
DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelect)
DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, OnInit)
DUI_END_MESSAGE_MAP()

void ClickAt(HWND hwnd, const RECT& rc) {
  // The centre of the rectangle: closebtn, from 370 to 400 and from 0 to 30, is hit at 385, 15.
  LPARAM pt = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, pt);
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, pt);
}

}  // namespace

TEST(DuiWindow, BuildsSkinLaysOutAndRaisesWindowInitOnce) {
  TestWnd wnd;
  HWND hwnd = wnd.Create(nullptr, L"test", WS_POPUP, 0, 0, 0, 10, 10);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(wnd.initCalled);
  // Class registered with CS_DBLCLKS under the window's name.
  wchar_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  EXPECT_STREQ(cls, L"DuiTestWnd");
  EXPECT_TRUE((::GetClassLongPtrW(hwnd, GCL_STYLE) & CS_DBLCLKS) != 0);
  RECT rc = {};
  ::GetClientRect(hwnd, &rc);
  // The 10 by 10 passed to Create gives way to the skin's size.
  EXPECT_EQ(rc.right, 400);
  EXPECT_EQ(rc.bottom, 300);
  Pump();
  // Counted after 50 ms of messages, so that a second, late notification would be noticed too.
  ASSERT_EQ(std::count(wnd.events.begin(), wnd.events.end(), L"windowinit"), 1);
  CControlUI* apply = wnd.FindControl(L"btn_apply");
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->GetPos().top, 30);
  EXPECT_EQ(apply->GetPos().bottom, 70);
  EXPECT_EQ(apply->GetPos().right, 400);
  CControlUI* close = wnd.FindControl(L"closebtn");
  EXPECT_EQ(close->GetPos().left, 370);
  // A name that is not in the skin gives null, which the other tests rely on not happening for
  // their controls.
  EXPECT_EQ(wnd.FindControl(L"missing"), nullptr);
  ::DestroyWindow(hwnd);
  // The final message arrives while DestroyWindow is still running, so no messages have to be
  // pumped first.
  EXPECT_TRUE(wnd.finalCalled);
}

TEST(DuiWindow, ClickOnReleaseInsideGoesToNamedEntryBeforeDefault) {
  TestWnd wnd;
  HWND hwnd = wnd.Create(nullptr, L"test", WS_POPUP, 0, 0, 0, 10, 10);
  ASSERT_NE(hwnd, nullptr);
  Pump();
  // Drops windowinit and anything else from creation, so that only the clicks are counted.
  wnd.events.clear();
  RECT apply = wnd.FindControl(L"btn_apply")->GetPos();
  ClickAt(hwnd, apply);
  // Released outside the button: no click.
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(apply.left + 5, apply.top + 5));
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(apply.left + 5, apply.bottom + 50));
  RECT minbtn = wnd.FindControl(L"minbtn")->GetPos();
  ClickAt(hwnd, minbtn);
  // Three presses give two events. The middle one went down at y 35, inside the button, and came
  // up at y 120, below its bottom edge of 70.
  ASSERT_EQ(wnd.events.size(), 2u);
  // Only the named handler ran: there is no "click:btn_apply" beside it.
  EXPECT_EQ(wnd.events[0], L"apply:click");
  EXPECT_EQ(wnd.events[1], L"click:minbtn");
  ::DestroyWindow(hwnd);
}

TEST(DuiWindow, OptionsOfAGroupSelectOneAndNotifyOnlyOnChange) {
  TestWnd wnd;
  HWND hwnd = wnd.Create(nullptr, L"test", WS_POPUP, 0, 0, 0, 10, 10);
  ASSERT_NE(hwnd, nullptr);
  Pump();
  auto* a = static_cast<COptionUI*>(wnd.FindControl(L"opt_a"));
  auto* b = static_cast<COptionUI*>(wnd.FindControl(L"opt_b"));
  auto* chk = static_cast<CCheckBoxUI*>(wnd.FindControl(L"chk"));
  EXPECT_TRUE(a->IsSelected());
  wnd.events.clear();
  ClickAt(hwnd, b->GetPos());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  // The click is reported first, then the option that lost its selection, then the new one. opt_a
  // is reported although nobody clicked it.
  std::vector<std::wstring> expected = {L"click:opt_b", L"select:opt_a", L"select:opt_b"};
  EXPECT_EQ(wnd.events, expected);
  wnd.events.clear();
  b->Selected(true);  // no change, no notification
  // The second argument keeps this change quiet, so the box is checked with no event recorded.
  chk->SetCheck(true, false);
  EXPECT_TRUE(wnd.events.empty());
  ClickAt(hwnd, chk->GetPos());
  // The box was checked silently above, so one click turns it off again.
  EXPECT_FALSE(chk->GetCheck());
  ::DestroyWindow(hwnd);
}

TEST(DuiWindow, BrokenSkinFailsCreationWithReason) {
  // The layout is never closed, so the markup cannot be read.
  TestWnd wnd(L"<Window><VerticalLayout></Window>");
  EXPECT_EQ(wnd.Create(nullptr, L"test", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  // This does not start with a tag, so it is taken as a file name, and there is no such file.
  TestWnd missing(L"xml/does_not_exist.xml");
  EXPECT_EQ(missing.Create(nullptr, L"test", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
}

TEST(DuiWindow, FailedCreationLeavesTheObjectToItsCreator) {
  // A window that deletes itself in its final message must not do so when it was never made,
  // or the creator's delete of the failed window would free it twice.
  class SelfDeleting : public TestWnd {
   public:
    using TestWnd::TestWnd;
    // Has to be set right after construction, because the destructor writes through it.
    bool* deleted = nullptr;
    ~SelfDeleting() override { *deleted = true; }

   protected:
    // The base call still writes to the object, so the delete has to be the last statement.
    void OnFinalMessage(HWND hWnd) override {
      TestWnd::OnFinalMessage(hWnd);
      delete this;
    }
  };
  bool deleted = false;
  // An unknown element and a missing end tag: the skin fails and Create returns null.
  auto* broken = new SelfDeleting(L"<Window><Nothing/>");
  broken->deleted = &deleted;
  EXPECT_EQ(broken->Create(nullptr, L"test", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  // Still alive after the failed Create, so the final message was not delivered and the delete
  // below is the only one.
  EXPECT_FALSE(deleted);
  EXPECT_EQ(broken->GetHWND(), nullptr);
  delete broken;
  EXPECT_TRUE(deleted);
  bool deleted2 = false;
  auto* good = new SelfDeleting();
  good->deleted = &deleted2;
  HWND hwnd = good->Create(nullptr, L"test", WS_POPUP, 0, 0, 0, 10, 10);
  ASSERT_NE(hwnd, nullptr);
  ::DestroyWindow(hwnd);
  // DestroyWindow delivered the final message and the object deleted itself, so good must not be
  // used from here on.
  EXPECT_TRUE(deleted2);
}

TEST(DuiWindow, CaptionAreaDragsAndButtonsInItStayClickable) {
  TestWnd wnd;
  HWND hwnd = wnd.Create(nullptr, L"test", WS_POPUP | WS_CAPTION, 0, 0, 0, 10, 10);
  ASSERT_NE(hwnd, nullptr);
  Pump();
  // The caption style was asked for in Create but is taken off, as the skin draws its own caption.
  EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION, 0);
  RECT wr = {};
  ::GetWindowRect(hwnd, &wr);
  auto hit = [&](int x, int y) {
    // WM_NCHITTEST carries screen coordinates, so the window's corner is added to the point inside
    // it.
    return ::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(wr.left + x, wr.top + y));
  };
  EXPECT_EQ(hit(50, 10), HTCAPTION);
  // At y 10 this is inside the 30-pixel caption, but the button from 370 to 400 comes before
  // dragging.
  EXPECT_EQ(hit(385, 10), HTCLIENT);  // closebtn
  // Below the caption, so a press here does not drag the window.
  EXPECT_EQ(hit(50, 100), HTCLIENT);
  ::DestroyWindow(hwnd);
}

namespace {
// The sink is a plain function pointer, so the log lines are collected in a global that the test
// clears before use.
std::vector<std::wstring> g_kitLines;
void RecordKitLine(const wchar_t* line) { g_kitLines.push_back(line); }

// Fails on every message it is given and never sets the handled flag.
struct ThrowingFilter : IMessageFilterUI {
  LRESULT MessageHandler(UINT, WPARAM, LPARAM, bool&) override { throw std::runtime_error("filter broke"); }
};
}  // namespace

// A pre-translate filter that throws in the message loop has not handled the key: the loop goes
// on with it, and the log names the filters.
TEST(DuiWindow, ThrowingLoopFilterLeavesTheKeyToTheWindowAndIsLogged) {
  TestWnd wnd;
  ASSERT_NE(wnd.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 400, 300), nullptr);
  ThrowingFilter filter;
  wnd.GetPaintManager().AddPreMessageFilter(&filter);
  g_kitLines.clear();
  SetKitLogSink(&RecordKitLine);
  // The key message is made by hand and passed straight to the loop's translate step, so nothing
  // needs to be posted.
  MSG key = {};
  key.hwnd = wnd.GetHWND();
  key.message = WM_KEYDOWN;
  key.wParam = VK_RETURN;
  // False means not handled, so a message loop would go on to dispatch the key to the window.
  EXPECT_FALSE(CPaintManagerUI::TranslateMessage(&key));
  SetKitLogSink(nullptr);
  ASSERT_EQ(g_kitLines.size(), 1u);
  // One line for the one failure, with the place it was caught and the exception's own text.
  EXPECT_EQ(g_kitLines[0], L"[duilib] exception caught in the message loop's filters: filter broke");
  // The filter is a local that ends before wnd does, so it is taken out of the manager while it
  // still exists.
  wnd.GetPaintManager().RemovePreMessageFilter(&filter);
  ::DestroyWindow(wnd);
}

// A skin's numbers are held to a screen's range: a window of 2^31 pixels with a corner of that
// radius (which ended the process under Wine), widths past any screen, and float shares that are
// not numbers or lie outside the parent.
TEST(DuiWindow, LayoutNumbersOfASkinAreHeldToSaneRanges) {
  // 2147483647 is the largest 32-bit int, 2147483648 is one past it and 99999999999 is far
  // outside, so the values cover the limit, the first overflow and a large one.
  const std::wstring skin =
      L"<Window size=\"2147483647,2147483648\" roundcorner=\"2147483647,2147483647\" "
      L"mininfo=\"-99999999999,0\" maxinfo=\"99999999999,99999999999\">"
      L"<Font id=\"0\" name=\"Tahoma\" size=\"2147483647\"/>"
      L"<VerticalLayout name=\"root\" childpadding=\"99999999999\" inset=\"1,2,99999999999,4\">"
      L"  <Control name=\"wide\" width=\"99999999999\" height=\"-99999999999\" bordersize=\"2147483647\"/>"
      L"  <Container name=\"box\" height=\"100\">"
      L"    <Control name=\"nan\" float=\"nan,-inf,inf,1e999\"/>"
      L"    <Control name=\"out\" float=\"-0.5,0.25,1.5,0.75\"/>"
      L"  </Container>"
      L"</VerticalLayout>"
      L"</Window>";
  TestWnd wnd(skin);
  HWND hwnd = wnd.Create(nullptr, L"test", WS_POPUP, 0, 0, 0, 10, 10);
  ASSERT_NE(hwnd, nullptr);
  Pump();
  CPaintManagerUI& pm = wnd.GetPaintManager();
  // Both the largest int and the number one past it end at the same limit; the second must not
  // wrap round to a negative size.
  EXPECT_EQ(pm.GetInitSize().cx, kMaxLayoutCoordinate);
  EXPECT_EQ(pm.GetInitSize().cy, kMaxLayoutCoordinate);
  EXPECT_EQ(pm.GetRoundCorner().cx, kMaxLayoutCoordinate);
  // The minimum may be negative, so it is held to the limit on that side and not to 0.
  EXPECT_EQ(pm.GetMinInfo().cx, -kMaxLayoutCoordinate);
  EXPECT_EQ(pm.GetMaxInfo().cy, kMaxLayoutCoordinate);
  CControlUI* wide = wnd.FindControl(L"wide");
  EXPECT_EQ(wide->GetFixedWidth(), kMaxLayoutCoordinate);
  EXPECT_EQ(wide->GetFixedHeight(), 0);  // a negative height is none
  // Shares that are not numbers count as 0, the rest is held inside the parent.
  TPercentInfo nan = wnd.FindControl(L"nan")->GetFloatPercent();
  EXPECT_EQ(nan.left, 0.0);
  EXPECT_EQ(nan.top, 0.0);
  // Infinity is above the range and is held to 1, the parent's far edge. 1e999 is too large for a
  // double and ends the same way.
  EXPECT_EQ(nan.right, 1.0);
  EXPECT_EQ(nan.bottom, 1.0);
  const RECT box = wnd.FindControl(L"box")->GetPos();
  const RECT out = wnd.FindControl(L"out")->GetPos();
  EXPECT_EQ(out.left, box.left);
  EXPECT_EQ(out.right, box.right);
  // The box is 100 high, so 0.25 and 0.75 give 25 and 75. The shares -0.5 and 1.5 were held to 0
  // and 1, which puts the sides on the box's own edges.
  EXPECT_EQ(out.top, box.top + 25);
  EXPECT_EQ(out.bottom, box.top + 75);
  const RECT inside = wnd.FindControl(L"nan")->GetPos();
  // With shares of 0, 0, 1 and 1 the control fills the whole box.
  EXPECT_EQ(inside.left, box.left);
  EXPECT_EQ(inside.bottom, box.bottom);
  RECT client = {};
  ::GetClientRect(hwnd, &client);
  // Only an upper bound, since the system may make the window smaller than the size asked for.
  EXPECT_LE(client.right, kMaxLayoutCoordinate);
  ::DestroyWindow(hwnd);
}
