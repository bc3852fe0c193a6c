// Modal loops: a box inside a box, and a WM_QUIT that arrives while a box is modal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "duilib/UIlib.h"

using namespace DuiLib;

namespace {

// The tests drive their windows with this posted message: a box runs its action when the message
// is dispatched. An action posted before ShowModal therefore waits in the queue and runs inside
// the modal loop.
const UINT kRunAction = WM_APP + 1;

class BoxWnd : public WindowImplBase {
 public:
  std::function<void(BoxWnd&)> action;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"DuiModalTestBox"; }
  std::wstring GetSkinFile() override {
    return L"<Window size=\"200,100\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
           L"<Button name=\"closebtn\" height=\"20\"/></VerticalLayout></Window>";
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    if (uMsg == kRunAction && action) {
      bHandled = TRUE;
      action(*this);
    }
    return 0;
  }
};

// Runs on a second thread, where PostMessageW only queues: the actions themselves run on the
// thread that created the window, when its loop dispatches them.
DWORD WINAPI PostThreeActions(LPVOID p) {
  for (int i = 0; i < 3; ++i) ::PostMessageW(static_cast<HWND>(p), kRunAction, 0, 0);
  return 0;
}

}  // namespace

TEST(DuiModal, BoxInsideABoxDisablesEachOwnerAndReturnsEachResult) {
  BoxWnd main;
  ASSERT_NE(main.Create(nullptr, L"main", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  std::vector<std::string> trace;
  BoxWnd outer;
  BoxWnd inner;
  inner.action = [&](BoxWnd& self) {
    trace.push_back(::IsWindowEnabled(outer) ? "outer enabled" : "outer disabled");
    // IDRETRY is 4, which ShowModal hands back to the outer action and the trace records as "inner
    // returned 4".
    self.Close(IDRETRY);
  };
  outer.action = [&](BoxWnd& self) {
    trace.push_back(::IsWindowEnabled(main) ? "main enabled" : "main disabled");
    ASSERT_NE(inner.Create(self, L"inner", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
    inner.CenterWindow();
    ::PostMessageW(inner, kRunAction, 0, 0);
    // Blocks in a loop nested in the outer box's own, so the inner action adds "outer disabled" to
    // the trace before the next line adds its result.
    UINT r = inner.ShowModal();
    trace.push_back("inner returned " + std::to_string(r));
    trace.push_back(::IsWindowEnabled(self) ? "outer enabled" : "outer disabled");
    self.Close(IDCANCEL);
  };
  ASSERT_NE(outer.Create(main, L"outer", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  ::PostMessageW(outer, kRunAction, 0, 0);
  UINT r = outer.ShowModal();
  EXPECT_EQ(r, static_cast<UINT>(IDCANCEL));
  EXPECT_TRUE(::IsWindowEnabled(main));
  EXPECT_FALSE(::IsWindow(outer));
  EXPECT_FALSE(::IsWindow(inner));
  std::vector<std::string> expected = {"main disabled", "outer disabled", "inner returned 4", "outer enabled"};
  EXPECT_EQ(trace, expected);
  ::DestroyWindow(main);
}

TEST(DuiModal, QuitDuringModalEndsTheLoopAndReachesTheOuterLoop) {
  BoxWnd main;
  ASSERT_NE(main.Create(nullptr, L"main", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  BoxWnd box;
  // The action posts the quit without closing the box, so the quit alone has to end ShowModal; the
  // test destroys the box itself at the end.
  box.action = [](BoxWnd&) { ::PostQuitMessage(7); };
  ASSERT_NE(box.Create(main, L"box", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  ::PostMessageW(box, kRunAction, 0, 0);
  box.ShowModal();
  EXPECT_TRUE(::IsWindowEnabled(main));
  // The outer loop sees the quit with its code.
  MSG msg = {};
  bool sawQuit = false;
  // PeekMessageW does not wait: if the modal loop swallowed the quit, the queue runs empty and
  // sawQuit stays false instead of the test hanging.
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      sawQuit = true;
      EXPECT_EQ(msg.wParam, 7u);
      break;
    }
    ::DispatchMessageW(&msg);
  }
  EXPECT_TRUE(sawQuit);
  ::DestroyWindow(box);
  ::DestroyWindow(main);
}

TEST(DuiModal, MessageLoopEndsOnQuitAndPostedMessagesReachTheWindowFromOtherThreads) {
  BoxWnd main;
  int received = 0;
  main.action = [&](BoxWnd&) {
    // The count needs no lock, since each action runs on this thread; the third one ends
    // MessageLoop below.
    if (++received == 3) ::PostQuitMessage(0);
  };
  ASSERT_NE(main.Create(nullptr, L"main", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  HWND hwnd = main;
  HANDLE thread = ::CreateThread(nullptr, 0, &PostThreeActions, hwnd, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  CPaintManagerUI::MessageLoop();
  ::WaitForSingleObject(thread, 5000);
  ::CloseHandle(thread);
  EXPECT_EQ(received, 3);
  ::DestroyWindow(main);
}
