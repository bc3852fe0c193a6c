// The sample skin with every control type, from a resource folder and from a zip resource:
// it loads, lays out, paints (pixel checks) and answers clicks and "selectchanged".
#include <gtest/gtest.h>

#include <string>

#include "duilib/UIlib.h"
#include "sample_window.h"

using namespace DuiLib;
using sample::Source;

namespace {

// Colours in the form Capture::At returns, 0x00RRGGBB with the top byte masked off. They have to
// match the sample skin and its images.
const DWORD kRootColor = 0x2050A0;
const DWORD kBarColor = 0x565656;
const DWORD kFillColor = 0xCCBA82;
const DWORD kRed = 0xFF0000;
const DWORD kGreen = 0x00C800;

// Runs each TEST_P once per source. The window and UseSource get the same parameter, so the
// resource type the window reports fits what the manager was set up for.
class SampleSkin : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    sample::UseSource(GetParam());
    ASSERT_NE(wnd.Create(nullptr, L"sample", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
    // The window is created hidden, so the layout is asked for here; Click and the position checks
    // read the rectangles it sets.
    wnd.pm().UpdateLayout();
  }
  void TearDown() override {
    // The test itself may have destroyed the window already, as the close button and shadow tests
    // do.
    if (::IsWindow(wnd)) ::DestroyWindow(wnd);
  }
  // Presses and releases at the centre of the named control, which must exist in the skin.
  // SendMessageW returns only after the window has handled the message, so the events it raised
  // are recorded when Click returns.
  void Click(LPCTSTR name) {
    const RECT& rc = wnd.FindControl(name)->GetPos();
    LPARAM pt = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, pt);
    ::SendMessageW(wnd, WM_LBUTTONUP, 0, pt);
  }
  sample::SampleWnd wnd{GetParam()};
};

}  // namespace

TEST_P(SampleSkin, EveryControlTypeIsBuiltAndLaidOut) {
  struct Expect {
    LPCTSTR name;
    LPCTSTR iface;
  } expected[] = {
      {L"root", L"VerticalLayout"},  {L"top_bar", L"HorizontalLayout"}, {L"wizardTab", L"TabLayout"},
      {L"wnd_title", L"Label"},      {L"content", L"Text"},             {L"minbtn", L"Button"},
      {L"opt_a", L"Option"},         {L"btn_boot", L"CheckBox"},        {L"path_edit", L"Edit"},
      {L"bar", L"Container"},        {L"ie", L"WebBrowser"},            {L"image_probe", L"Control"},
  };
  for (const Expect& e : expected) {
    CControlUI* control = wnd.FindControl(e.name);
    // Stops the test here, since the next check goes through the pointer.
    ASSERT_NE(control, nullptr) << e.name;
    // GetInterface answers null for a class the control does not have, so this checks the type
    // built for the name.
    EXPECT_NE(control->GetInterface(e.iface), nullptr) << e.name;
  }
  RECT client = {};
  ::GetClientRect(wnd, &client);
  // Create asked for 10 by 10; the size comes from the skin.
  EXPECT_EQ(client.right, 480);
  EXPECT_EQ(client.bottom, 320);
  // 448 leaves 32 pixels up to the right edge at 480.
  EXPECT_EQ(wnd.FindControl(L"closebtn")->GetPos().left, 448);
  EXPECT_EQ(wnd.FindControl(L"wizardTab")->GetPos().top, 32);
  EXPECT_EQ(wnd.FindControl(L"btn_apply")->GetPos().top, 32 + 180 + 8);
  EXPECT_EQ(wnd.FindControl(L"btn_apply")->GetPos().left, 10);
  // The tab shows its first page only.
  EXPECT_TRUE(wnd.FindControl(L"page0")->IsVisible());
  EXPECT_FALSE(wnd.FindControl(L"page1")->IsVisible());
  // Skin settings of the Window element.
  EXPECT_EQ(wnd.pm().GetCaptionRect().bottom, 32);
  EXPECT_TRUE(wnd.pm().IsShowShadow());
  EXPECT_EQ(wnd.pm().GetShadowImage(), L"img/strip.png");
  // The shadow test relies on this 9 for the distance between the window and its shadow.
  EXPECT_EQ(wnd.pm().GetShadowCorner().left, 9);
  EXPECT_EQ(wnd.pm().GetMaxInfo().cx, 480);
  EXPECT_EQ(wnd.pm().GetSizeBox().left, 4);
  // Text-sized label.
  EXPECT_GT(wnd.FindControl(L"lab_progress")->GetWidth(), 0);
  // The exact width depends on the font, so only a range is checked: wider than nothing, far
  // narrower than the window.
  EXPECT_LT(wnd.FindControl(L"lab_progress")->GetWidth(), 100);
  // Images of all three kinds load from this source.
  SIZE size = {};
  ASSERT_TRUE(wnd.pm().GetImageSize(L"img_strip", size));
  EXPECT_EQ(size.cx, 40);
  ASSERT_TRUE(wnd.pm().GetImageSize(L"img/block.bmp", size));
  EXPECT_EQ(size.cx, 16);
  ASSERT_TRUE(wnd.pm().GetImageSize(L"img_icon", size));
  EXPECT_EQ(size.cy, 16);
  // A file that is not in the source is reported as a failure, not as an empty size.
  EXPECT_FALSE(wnd.pm().GetImageSize(L"img/none.png", size));
}

TEST_P(SampleSkin, PaintsBackgroundProgressShareAndSourceRectangle) {
  CControlUI* bar = wnd.FindControl(L"bar");
  CControlUI* fg = wnd.FindControl(L"lab_fg");
  TPercentInfo share;
  share.right = 0.4;
  share.bottom = 1.0;
  // This comes after SetUp's layout and no UpdateLayout follows, so the position read below has to
  // be brought up to date by this call or by the paint.
  fg->SetFloatPercent(share);
  sample::Capture capture = sample::PaintToMemory(wnd.pm());
  // At does not check its arguments, so a capture of another width must stop the test before
  // pixels are read.
  ASSERT_EQ(capture.width, 480);
  // Background colour of the root where no child paints.
  EXPECT_EQ(capture.At(240, 310), kRootColor);
  // The last pixel of a 480 by 320 client area.
  EXPECT_EQ(capture.At(479, 319), kRootColor);
  // The bar at 40 %: filled to 40 % of its width, the rest its own colour.
  const RECT& rb = bar->GetPos();
  int width = rb.right - rb.left;
  int filled = fg->GetPos().right - rb.left;
  // Whole-number rounding of 0.4 * width to the nearest pixel: a width of 101 gives 409 / 10 = 40,
  // a width of 104 gives 421 / 10 = 42.
  EXPECT_EQ(filled, (width * 4 + 5) / 10);
  int y = (rb.top + rb.bottom) / 2;
  EXPECT_EQ(capture.At(rb.left + 1, y), kFillColor);
  // The right edge of a RECT is exclusive, so filled - 1 is the last column of the fill. The
  // samples keep to both sides of the boundary.
  EXPECT_EQ(capture.At(rb.left + filled - 1, y), kFillColor);
  EXPECT_EQ(capture.At(rb.left + filled + 1, y), kBarColor);
  EXPECT_EQ(capture.At(rb.right - 1, y), kBarColor);
  // The right (green) half of the strip, drawn into the probe's first 20 pixels only.
  const RECT& rp = wnd.FindControl(L"image_probe")->GetPos();
  EXPECT_EQ(capture.At(rp.left + 1, rp.top + 1), kGreen);
  EXPECT_EQ(capture.At(rp.left + 18, rp.top + 18), kGreen);
  // Offset 25 lies past the 20 pixels drawn, so the root shows through there, while offsets 1 and
  // 18 are inside them.
  EXPECT_EQ(capture.At(rp.left + 25, rp.top + 10), kRootColor);
  // Selected option shows its selected image (green), the other its normal one (red).
  const RECT& ra = wnd.FindControl(L"opt_a")->GetPos();
  const RECT& rbo = wnd.FindControl(L"opt_b")->GetPos();
  EXPECT_EQ(capture.At(ra.left + 10, ra.top + 12), kGreen);
  EXPECT_EQ(capture.At(rbo.left + 10, rbo.top + 12), kRed);
}

TEST_P(SampleSkin, ClicksAndSelectChangedGoThroughTheNotifyMap) {
  // Drops whatever was recorded while the window was being built.
  wnd.events.clear();
  Click(L"btn_apply");
  Click(L"btn_cancle");  // disabled: nothing
  Click(L"opt_b");
  Click(L"btn_boot");
  // The order is part of the check: an option reports its click first, then the option that lost
  // the selection, then the one that gained it. The apply button gives only its named event,
  // without a general click.
  std::vector<std::wstring> expected = {L"apply",       L"click:opt_b",    L"select:opt_a",
                                        L"select:opt_b", L"click:btn_boot", L"select:btn_boot"};
  EXPECT_EQ(wnd.events, expected);
  EXPECT_TRUE(static_cast<CCheckBoxUI*>(wnd.FindControl(L"btn_boot"))->GetCheck());
  // Typing into the focused edit.
  Click(L"path_edit");
  ::SendMessageW(wnd, WM_KEYDOWN, VK_BACK, 0);
  ::SendMessageW(wnd, WM_CHAR, L'X', 0);
  // The X stands at the end, so the click has to leave the caret behind the last character.
  // WM_CHAR is sent by hand because no TranslateMessage call makes one from a key message here.
  EXPECT_EQ(wnd.FindControl(L"path_edit")->GetText(), L"C:\\Games\\DraviX");
  // The tab layout switches pages.
  auto* tab = static_cast<CTabLayoutUI*>(wnd.FindControl(L"wizardTab"));
  EXPECT_TRUE(tab->SelectItem(1));
  EXPECT_TRUE(wnd.FindControl(L"page1")->IsVisible());
  EXPECT_FALSE(wnd.FindControl(L"page0")->IsVisible());
  // An index without a page is refused.
  EXPECT_FALSE(tab->SelectItem(5));
}

TEST_P(SampleSkin, CloseButtonClosesTheWindow) {
  Click(L"closebtn");
  // Closing may go through a posted message, so the queue is emptied before the window is checked.
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  EXPECT_FALSE(::IsWindow(wnd));
}

INSTANTIATE_TEST_SUITE_P(Sources, SampleSkin, ::testing::Values(Source::kFolder, Source::kZipResource),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           // The text becomes part of the test's name, so gtest needs it to be
                           // unique and free of spaces and punctuation.
                           return info.param == Source::kFolder ? "ResourceFolder" : "ZipResource";
                         });

TEST(DuiResources, MissingZipResourceFailsTheWindowAndTextSkinsNeedNoFiles) {
  sample::UseSource(Source::kZipResource);
  class NoZip : public WindowImplBase {
   protected:
    LPCTSTR GetWindowClassName() const override { return L"DuiNoZipWnd"; }
    std::wstring GetSkinFile() override { return L"xml/sample.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    // SampleWnd uses resource 130. Nothing is expected under 131, so Create has to return null.
    LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(131); }
  } nozip;
  EXPECT_EQ(nozip.Create(nullptr, L"x", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  CDialogBuilder builder;
  CPaintManagerUI pm;
  // Text that starts with a tag, even after blanks, is read as the skin itself and not as a file
  // name. The manager is passed to receive the Window element's settings, such as the size checked
  // below.
  CControlUI* root = builder.Create(L"  <Window size=\"10,10\"><Label name=\"a\" text=\"hi\"/></Window>", nullptr, &pm);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), L"a");
  EXPECT_EQ(pm.GetInitSize().cx, 10);
  // No window took the tree over, so it is deleted here, while pm still exists.
  delete root;
  EXPECT_EQ(builder.Create(L"xml/absent.xml"), nullptr);
  // The failure also leaves a reason in the builder.
  EXPECT_FALSE(builder.GetLastError().empty());
}

TEST_P(SampleSkin, ShownWindowGetsAShadowThatFollowsIt) {
  EXPECT_EQ(wnd.pm().GetShadowWindow(), nullptr);  // not shown yet
  ::ShowWindow(wnd, SW_SHOWNOACTIVATE);
  // The shadow has to exist as soon as ShowWindow returns; no messages are pumped in between.
  HWND shadow = wnd.pm().GetShadowWindow();
  ASSERT_NE(shadow, nullptr);
  EXPECT_TRUE(::IsWindowVisible(shadow));
  // Just below its window in the z-order.
  EXPECT_EQ(::GetWindow(wnd, GW_HWNDNEXT), shadow);
  ::SetWindowPos(wnd, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT rw = {}, rs = {};
  ::GetWindowRect(wnd, &rw);
  ::GetWindowRect(shadow, &rs);
  // The shadow sticks out by its corner size on each side: with the window moved to 50, 60 it
  // starts at 41, 51.
  EXPECT_EQ(rs.left, rw.left - 9);
  EXPECT_EQ(rs.top, rw.top - 9);
  EXPECT_EQ(rs.right, rw.right + 9);
  EXPECT_EQ(rs.bottom, rw.bottom + 9);
  ::ShowWindow(wnd, SW_HIDE);
  // Hiding the window only hides the shadow. Destroying the window destroys the shadow too, as
  // checked below.
  EXPECT_FALSE(::IsWindowVisible(shadow));
  ::DestroyWindow(wnd);
  EXPECT_FALSE(::IsWindow(shadow));
}

// A label's colour markup: each "<c #RRGGBB>run</c>" in its colour, the rest in the label's own;
// tags that do not close or colours that do not read stay plain.
TEST(LabelMarkup, SplitsRunsByColour) {
  // Colours are 0xAARRGGBB. The markup gives six digits and the run comes back opaque: #E44B52
  // becomes 0xFFE44B52.
  const DWORD plain = 0xFF101010;
  struct Case {
    const wchar_t* text;
    std::vector<std::pair<std::wstring, DWORD>> runs;
  } cases[] = {
      {L"\x6253\x5f00 <c #E44B52>Demo</c> end", {{L"\x6253\x5f00 ", plain}, {L"Demo", 0xFFE44B52}, {L" end", plain}}},
      {L"<c #00FF00>a</c><c #0000FF>b</c>", {{L"a", 0xFF00FF00}, {L"b", 0xFF0000FF}}},
      {L"no tags", {{L"no tags", plain}}},
      {L"open <c #E44B52>never closed", {{L"open <c #E44B52>never closed", plain}}},
      {L"<c #XYZ>bad</c> colour", {{L"bad colour", plain}}},
      {L"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::wstring, DWORD>> got;
    // Each run is turned into a pair so that the whole list compares in one step. An unreadable
    // colour in a closed tag loses the tag and joins its neighbour, giving the one run "bad
    // colour"; an unclosed tag stays in the text.
    for (const auto& run : CLabelUI::SplitColorMarkup(c.text, plain)) got.emplace_back(run.text, run.color);
    EXPECT_EQ(got, c.runs) << "case " << (&c - cases);
  }
}
