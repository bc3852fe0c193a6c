#include "window_utils.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// A top-level window on a thread of its own, which takes its messages or, like a hung launcher,
// stops taking them until it is released.
class WindowOnThread {
  public:
    explicit WindowOnThread(bool answers) : m_answers(answers) {
        m_ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = ::CreateThread(nullptr, 0, Run, this, 0, nullptr);
        ::WaitForSingleObject(m_ready, 10000);
    }
    ~WindowOnThread() {
        Release();
        ::WaitForSingleObject(m_thread, 30000);
        ::CloseHandle(m_thread);
        ::CloseHandle(m_ready);
        ::CloseHandle(m_release);
    }
    HWND Window() const { return m_window; }
    // Lets the thread go on: it destroys its window and ends.
    void Release() { ::SetEvent(m_release); }

  private:
    static DWORD WINAPI Run(LPVOID self) {
        auto* me = static_cast<WindowOnThread*>(self);
        me->m_window = ::CreateWindowExW(0, L"STATIC", L"launcher", WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                                         nullptr, nullptr, nullptr);
        ::SetEvent(me->m_ready);
        if (!me->m_answers) {
            ::WaitForSingleObject(me->m_release, 60000);
        } else {
            while (::MsgWaitForMultipleObjects(1, &me->m_release, FALSE, 60000, QS_ALLINPUT) ==
                   WAIT_OBJECT_0 + 1) {
                MSG msg;
                while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
            }
        }
        ::DestroyWindow(me->m_window);
        return 0;
    }

    bool m_answers;
    HWND m_window = nullptr;
    HANDLE m_ready = nullptr;
    HANDLE m_release = nullptr;
    HANDLE m_thread = nullptr;
};

struct RaiseCall {
    HWND window;
    bool raised = false;
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

DWORD WINAPI CallRaise(LPVOID param) {
    auto* call = static_cast<RaiseCall*>(param);
    call->raised = RaiseWindow(call->window);
    ::SetEvent(call->done);
    return 0;
}

}  // namespace

TEST(RaiseWindow, HungLauncherWindowDoesNotHoldTheLoader) {
    WindowOnThread launcher(false);
    ASSERT_NE(launcher.Window(), nullptr);
    RaiseCall call;
    call.window = launcher.Window();
    HANDLE thread = ::CreateThread(nullptr, 0, CallRaise, &call, 0, nullptr);
    // The probe gives up after a short time; showing the window would wait for the hung thread.
    EXPECT_EQ(::WaitForSingleObject(call.done, 8000), WAIT_OBJECT_0);
    EXPECT_FALSE(call.raised);
    // A call still stuck ends once the window's thread goes on.
    launcher.Release();
    ::WaitForSingleObject(thread, 30000);
    ::CloseHandle(thread);
    ::CloseHandle(call.done);
}

TEST(RaiseWindow, AnsweringWindowIsShown) {
    WindowOnThread launcher(true);
    ASSERT_NE(launcher.Window(), nullptr);
    EXPECT_FALSE(::IsWindowVisible(launcher.Window()));
    EXPECT_TRUE(RaiseWindow(launcher.Window()));
    EXPECT_TRUE(::IsWindowVisible(launcher.Window()));
    EXPECT_FALSE(RaiseWindow(nullptr));
}
