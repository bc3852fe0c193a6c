// The web-browser control with the fake browser: navigation, events through IDispatch, the
// page's window.external; and a smoke run of the real control.
#include <gtest/gtest.h>

#include <exdispid.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeBrowserBackend.h"
#include "duilib/UIBrowserIdentity.h"
#include "duilib/UIlib.h"

using namespace DuiLib;

namespace {

// Writes each event down as "kind:value" in order of arrival, so a test can compare the whole
// sequence at once. An address that is not a plain VT_BSTR shows up as "?", which reveals a value
// still wrapped in a reference.
class RecordingHandler : public CWebBrowserEventHandler {
 public:
  std::vector<std::wstring> events;
  LONG lastStatus = 0;
  VARTYPE lastStatusType = VT_EMPTY;
  bool cancelNewWindow = false;

  void NavigateError(IDispatch*, VARIANT* url, VARIANT*, VARIANT* status, VARIANT_BOOL*) override {
    // The type is kept even when the value is not read, so a failing test can tell a wrapped value
    // from a wrong number.
    lastStatusType = status->vt;
    if (status->vt == VT_I4) lastStatus = status->lVal;
    events.push_back(std::wstring(L"error:") + (url->vt == VT_BSTR ? url->bstrVal : L"?"));
  }
  void DocumentComplete(IDispatch*, VARIANT* url) override {
    events.push_back(std::wstring(L"complete:") + (url->vt == VT_BSTR ? url->bstrVal : L"?"));
  }
  void NewWindow3(IDispatch**, VARIANT_BOOL* cancel, DWORD, BSTR, BSTR url) override {
    // A null BSTR stands for an empty string, and adding a null pointer to a wstring is not
    // allowed.
    events.push_back(std::wstring(L"newwindow:") + (url ? url : L""));
    // VARIANT_TRUE is -1, not 1, so the constant is needed here.
    if (cancelNewWindow && cancel != nullptr) *cancel = VARIANT_TRUE;
  }
  void TitleChange(BSTR title) override { events.push_back(std::wstring(L"title:") + (title ? title : L"")); }
};

// A window whose skin is handed over as markup text, so these tests need no resource files.
class BrowserWnd : public WindowImplBase {
 public:
  explicit BrowserWnd(std::wstring skin) : m_skin(std::move(skin)) {}
  // The cast is not checked: the skin must have a WebBrowser under the name "ie", and Create must
  // have built it.
  CWebBrowserUI* Browser() { return static_cast<CWebBrowserUI*>(m_pm.FindControl(L"ie")); }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"DuiBrowserTestWnd"; }
  std::wstring GetSkinFile() override { return m_skin; }

 private:
  std::wstring m_skin;
};

// With delaycreate="false" the browser is made during Create, and autonavi sends it to the home
// page at once. Tests that read Last() right after Create depend on both.
const wchar_t kSkin[] =
    L"<Window size=\"600,458\"><VerticalLayout>"
    L"<WebBrowser name=\"ie\" homepage=\"about:home\" autonavi=\"true\" delaycreate=\"false\"/>"
    L"</VerticalLayout></Window>";

// Puts the fake in place of the real browser for one test. It has to be installed before a window
// is created, because the control makes its browser while it is being built.
class DuiWebBrowser : public ::testing::Test {
 protected:
  void SetUp() override { CFakeBrowserBackend::Install(); }
  void TearDown() override {
    // The switch is static and would otherwise carry over, leaving later tests without a browser.
    CFakeBrowserBackend::SetCreateFails(false);
    CFakeBrowserBackend::Uninstall();
  }
};

}  // namespace

TEST_F(DuiWebBrowser, CreatesAtInitNavigatesHomeThenWhereAsked) {
  {
  // The inner block ends the window object, and with it the control tree, before the live browsers
  // are counted.
  BrowserWnd wnd(kSkin);
  ASSERT_NE(wnd.Create(nullptr, L"b", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  // Last() is read after Create, since the browser does not exist before that.
  CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
  ASSERT_NE(fake, nullptr);
  EXPECT_TRUE(fake->IsCreated());
  EXPECT_EQ(fake->Parent(), wnd.GetHWND());
  wnd.Browser()->SetSilent(true);
  wnd.Browser()->Navigate2(L"https://pay.example.test/?a=1");
  // The home page comes first, loaded during Create, then the address asked for.
  std::vector<std::wstring> expected = {L"about:home", L"https://pay.example.test/?a=1"};
  EXPECT_EQ(fake->Navigations(), expected);
  EXPECT_TRUE(fake->IsSilent());
  wnd.Browser()->SetVisible(false);
  EXPECT_FALSE(fake->IsVisible());
  ::DestroyWindow(wnd);
  }
  // The browser goes with its control tree.
  EXPECT_EQ(CFakeBrowserBackend::LiveCount(), 0u);
}

TEST_F(DuiWebBrowser, DelayedCreateNavigatesOnceTheControlHasAPlace) {
  // Without a delaycreate attribute the browser is made late, so Last() is still null after
  // Create.
  BrowserWnd wnd(L"<Window size=\"300,200\"><VerticalLayout><WebBrowser name=\"ie\"/></VerticalLayout></Window>");
  ASSERT_NE(wnd.Create(nullptr, L"b", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  EXPECT_EQ(CFakeBrowserBackend::Last(), nullptr);
  // There is no browser to navigate yet, so the control has to keep the address until the layout
  // gives it a place.
  wnd.Browser()->Navigate2(L"https://later.example.test/");
  wnd.GetPaintManager().UpdateLayout();
  CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
  ASSERT_NE(fake, nullptr);
  // Exactly one navigation: the kept address is opened once and, with no home page in the skin,
  // nothing goes before it.
  EXPECT_EQ(fake->Navigations(), std::vector<std::wstring>{L"https://later.example.test/"});
  // The control is alone in the layout and gets the full 300 pixels of width.
  EXPECT_EQ(fake->Pos().right, 300);
  ::DestroyWindow(wnd);
}

TEST_F(DuiWebBrowser, EventsReachTheHandlerWithByRefValuesUnwrapped) {
  BrowserWnd wnd(kSkin);
  ASSERT_NE(wnd.Create(nullptr, L"b", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
  ASSERT_NE(fake, nullptr);
  // No handler yet: events are answered and dropped.
  EXPECT_EQ(fake->FireDocumentComplete(L"x"), S_OK);
  RecordingHandler handler;
  handler.cancelNewWindow = true;
  wnd.Browser()->SetWebBrowserEventHandler(&handler);
  EXPECT_EQ(fake->FireDocumentComplete(L"https://a.test/"), S_OK);
  // The code is above the signed range, so it travels as a negative LONG. The check below casts it
  // back to ULONG to compare it with the same hex digits.
  EXPECT_EQ(fake->FireNavigateError(L"https://b.test/", static_cast<LONG>(0x800C0005)), S_OK);
  bool cancel = false;
  EXPECT_EQ(fake->FireNewWindow3(L"https://c.test/", L"https://a.test/", &cancel), S_OK);
  // The handler's VARIANT_TRUE has to travel back through the event's by-reference argument to the
  // browser.
  EXPECT_TRUE(cancel);
  EXPECT_EQ(fake->FireTitleChange(L"Pay"), S_OK);
  // The first event, "x", is not in the list because it came before the handler was set.
  std::vector<std::wstring> expected = {L"complete:https://a.test/", L"error:https://b.test/",
                                        L"newwindow:https://c.test/", L"title:Pay"};
  EXPECT_EQ(handler.events, expected);
  EXPECT_EQ(handler.lastStatusType, VT_I4);
  EXPECT_EQ(static_cast<ULONG>(handler.lastStatus), 0x800C0005u);
  // A malformed event (wrong argument count) is refused without reaching the handler.
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(static_cast<IDispatch*>(wnd.Browser())
                ->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(handler.events.size(), 4u);
  ::DestroyWindow(wnd);
}

TEST_F(DuiWebBrowser, ExternalIsTheControlAndKnowsNoNamesByDefault) {
  BrowserWnd wnd(kSkin);
  ASSERT_NE(wnd.Create(nullptr, L"b", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
  IDispatch* external = nullptr;
  ASSERT_EQ(static_cast<IDocHostUIHandler*>(wnd.Browser())->GetExternal(&external), S_OK);
  // The control has several interface bases at different addresses. The cast picks the IDispatch
  // one, so that equal pointers mean the same object.
  EXPECT_EQ(external, static_cast<IDispatch*>(wnd.Browser()));
  // GetExternal hands out a reference that the caller has to give back.
  external->Release();
  std::wstring reply;
  // The name lookup fails first, so the call never gets as far as a reply.
  EXPECT_EQ(fake->CallExternal(L"g_callCppFunc", L"{}", &reply), DISP_E_UNKNOWNNAME);
  // The browser's script-error prompt is answered "keep running" without a dialog.
  VARIANT out;
  ::VariantInit(&out);
  // A command number has a meaning only within its group, so Exec needs the group as well to
  // recognise the prompt.
  const GUID group = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};
  EXPECT_EQ(static_cast<IOleCommandTarget*>(wnd.Browser())->Exec(&group, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &out),
            S_OK);
  EXPECT_EQ(out.vt, VT_BOOL);
  ::DestroyWindow(wnd);
}

// The log sink is a plain function pointer and cannot carry a test's own state, so the lines go to
// a global. Each test clears it before setting the sink.
std::vector<std::wstring> g_kitLines;
void RecordKitLine(const wchar_t* line) { g_kitLines.push_back(line); }

// A window's handler that throws does not throw into the browser: the host answers as if the
// handler had no answer, and the log says where it was caught and what.
TEST_F(DuiWebBrowser, ThrowingHandlerGetsTheKitsAnswerAndIsLogged) {
  // One method throws a standard exception with a text, the other a bare int, so both ways of
  // catching are exercised.
  struct Throwing : CWebBrowserEventHandler {
    HRESULT GetExternal(IDispatch**) override { throw std::runtime_error("external broke"); }
    HRESULT GetHostInfo(DOCHOSTUIINFO*) override { throw 7; }
  } handler;
  BrowserWnd wnd(kSkin);
  ASSERT_NE(wnd.Create(nullptr, L"b", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  wnd.Browser()->SetWebBrowserEventHandler(&handler);
  g_kitLines.clear();
  SetKitLogSink(&RecordKitLine);
  IDocHostUIHandler* host = wnd.Browser();
  IDispatch* external = nullptr;
  EXPECT_EQ(host->GetExternal(&external), S_OK);
  EXPECT_EQ(external, static_cast<IDispatch*>(wnd.Browser())) << "the kit's own external";
  // EXPECT lets the test go on after a failure, so the pointer may still be null here.
  if (external != nullptr) external->Release();
  DOCHOSTUIINFO info = {};
  // The caller states the structure's size before the call, as COM callers do.
  info.cbSize = sizeof(info);
  EXPECT_EQ(host->GetHostInfo(&info), S_OK);
  // The flag can only come from the kit's own answer, as info started out zeroed and the handler
  // threw.
  EXPECT_NE(info.dwFlags & DOCHOSTUIFLAG_NO3DBORDER, 0u);
  // Taken off before the ASSERT below, which may leave the test early and would otherwise leave
  // the sink set for later tests.
  SetKitLogSink(nullptr);
  ASSERT_EQ(g_kitLines.size(), 2u);
  EXPECT_EQ(g_kitLines[0], L"[duilib] exception caught in GetExternal: external broke");
  EXPECT_EQ(g_kitLines[1], L"[duilib] exception caught in GetHostInfo: not a standard exception");
  // The handler is a local object, so the control lets go of it while it still exists.
  wnd.Browser()->SetWebBrowserEventHandler(nullptr);
  ::DestroyWindow(wnd);
}

// A page, a frame in it or a server's redirect may send the control anywhere: only web pages are
// opened, the rest is cancelled before the window's handler hears of it, and the log names the
// kind of address (never the address) and whether the page or a frame asked.
TEST_F(DuiWebBrowser, NavigationsThatLeaveTheWebAreCancelledBeforeTheHandler) {
  // Records the navigations that get as far as the window's handler; refused ones must not show up
  // here.
  struct Navigations : CWebBrowserEventHandler {
    std::vector<std::wstring> seen;
    void BeforeNavigate2(IDispatch*, VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL*) override {
      seen.push_back(url != nullptr && url->vt == VT_BSTR ? url->bstrVal : L"?");
    }
  } handler;
  BrowserWnd wnd(kSkin);
  ASSERT_NE(wnd.Create(nullptr, L"b", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  CFakeBrowserBackend* fake = CFakeBrowserBackend::Last();
  ASSERT_NE(fake, nullptr);
  wnd.Browser()->SetWebBrowserEventHandler(&handler);
  // Longer than the log prints: its row expects the name cut short and ended with dots.
  const std::wstring longScheme(40, L'x');
  // The rows hold the rule's edges. Case does not matter (HTTP, FILE), about:blank is accepted
  // only as a whole, so about:blankness is refused, a drive letter counts as a local path and not
  // as a scheme, and a leading blank leaves the address without one.
  const struct {
    std::wstring url;
    const wchar_t* refusedAs;  // null: opened
  } rows[] = {
      {L"https://pay.example.test/order?id=1", nullptr},
      {L"HTTP://pay.example.test/", nullptr},
      {L"about:blank", nullptr},
      {L"javascript:void(0)", nullptr},
      {L"file://fileserver/share/page.html", L"a file: address"},
      {L"FILE:///C:/Windows/win.ini", L"a file: address"},
      {L"\\\\fileserver\\share", L"a network path"},
      {L"//fileserver/share", L"a network path"},
      {L"C:\\Windows\\win.ini", L"a local path"},
      {L"res://ieframe.dll/navcancl.htm", L"a res: address"},
      {L"about:home", L"an about: address"},
      {L"about:blankness", L"an about: address"},
      {longScheme + L":x", L"a xxxxxxxxxxxxxxxxxxxxxxxx...: address"},
      {L" https://pay.example.test/", L"an address without a scheme"},
      {L"", L"an address without a scheme"},
  };
  g_kitLines.clear();
  SetKitLogSink(&RecordKitLine);
  std::vector<std::wstring> expectedSeen, expectedLines;
  for (const auto& row : rows) {
    // Each address is sent once for the page and once for a frame. The decision must be the same,
    // and only the end of the log line differs.
    for (bool frame : {false, true}) {
      SCOPED_TRACE(row.url + (frame ? L" (frame)" : L""));
      bool cancel = false;
      EXPECT_EQ(frame ? fake->FireFrameBeforeNavigate2(row.url, &cancel) : fake->FireBeforeNavigate2(row.url, &cancel),
                S_OK);
      EXPECT_EQ(cancel, row.refusedAs != nullptr);
      if (row.refusedAs) {
        // Builds the line the log should hold for this row. The four opened rows give 8 entries
        // for the handler, the eleven refused ones 22 log lines.
        expectedLines.push_back(std::wstring(L"[web page] refused a navigation to ") + row.refusedAs +
                                (frame ? L" (a frame of the page)" : L" (the page itself)"));
      } else {
        expectedSeen.push_back(row.url);
      }
    }
  }
  // The sink goes first, so the refusal at the end of the test adds nothing to the compared lines.
  SetKitLogSink(nullptr);
  EXPECT_EQ(handler.seen, expectedSeen);
  EXPECT_EQ(g_kitLines, expectedLines);
  wnd.Browser()->SetWebBrowserEventHandler(nullptr);
  // Without a handler of its window the control refuses all the same.
  bool cancel = false;
  // The refusal belongs to the control itself and does not depend on a handler being set.
  EXPECT_EQ(fake->FireFrameBeforeNavigate2(L"\\\\fileserver\\share", &cancel), S_OK);
  EXPECT_TRUE(cancel);
  ::DestroyWindow(wnd);
}

TEST_F(DuiWebBrowser, NoBrowserOnTheMachineLeavesAnEmptyControl) {
  // Set before Create, since the browser is made there. The window must still come up, only with
  // an empty control.
  CFakeBrowserBackend::SetCreateFails(true);
  BrowserWnd wnd(kSkin);
  ASSERT_NE(wnd.Create(nullptr, L"b", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  EXPECT_FALSE(wnd.Browser()->IsBrowserCreated());
  // Calls on a control without a browser have to return quietly; there is nothing for them to
  // reach.
  wnd.Browser()->Navigate2(L"https://x.test/");
  wnd.Browser()->SetSilent(true);
  EXPECT_EQ(wnd.Browser()->GetWebBrowser2(), nullptr);
  ::DestroyWindow(wnd);
}

TEST(DuiWebBrowserReal, RealControlCreatesNavigatesAndClosesWithoutHanging) {
  // A plain TEST, so the fixture's fake is not installed. The empty factory makes the control use
  // its real browser.
  CWebBrowserUI::SetBrowserFactory(BrowserFactory());
  BrowserWnd wnd(kSkin);
  ASSERT_NE(wnd.Create(nullptr, L"b", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  wnd.Browser()->SetSilent(true);
  wnd.Browser()->Navigate2(L"about:blank");
  DWORD start = ::GetTickCount();
  MSG msg;
  // Gives the real browser 1.5 seconds of messages to load the page; it depends on this thread's
  // queue being served.
  while (::GetTickCount() - start < 1500) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(10);
  }
  // Read before DestroyWindow, because the control goes with its window, and printed at the end.
  bool created = wnd.Browser()->IsBrowserCreated();
  if (created) {
    // The browser's own events name the browser object; anything else (a frame) is not top-level.
    IWebBrowser2* own = wnd.Browser()->GetWebBrowser2();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(IsTopLevelDocument(wnd.Browser(), own));
    // GetWebBrowser2 hands out a reference, so it is released here, before the window goes.
    own->Release();
    // The control's own IDispatch stands in for an object that is not the browser, such as a
    // frame.
    EXPECT_FALSE(IsTopLevelDocument(wnd.Browser(), static_cast<IDispatch*>(wnd.Browser())));
  }
  EXPECT_FALSE(IsTopLevelDocument(wnd.Browser(), nullptr));
  ::DestroyWindow(wnd);
  // Either result passes, since a machine may have no browser; the output tells which case ran.
  std::printf("real browser created: %s\n", created ? "yes" : "no");
}
