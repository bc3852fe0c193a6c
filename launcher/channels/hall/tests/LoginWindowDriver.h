#pragma once
// Drives a login frame that a channel runs modally, over the UI kit's fake browser: once the
// browser has been asked for its page, it plays one step (completed pages, the close button, a
// close by the system menu). A watchdog closes the frame after a limit, so a login that never ends
// fails its test instead of hanging it. One driver at a time, on the test's thread.
#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "ChannelSeams.h"
#include "LogCapture.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"

namespace logintest {

// One case of a channel: the application, the shell and the log recorded.
struct RecordedCase {
    GAMELAUNCHER::RecordingChannelHost host;
    GAMELAUNCHER::RecordingChannelShell shell;
    GAMELAUNCHER::LogCapture log;
    // The shell's reports ("report <id>|<label>|<result>"), in order.
    std::vector<std::string> Reports() const;
    // What the case's channel is made with: the recorders and the real clock.
    GAMELAUNCHER::ChannelSeams Seams() {
        return GAMELAUNCHER::ChannelSeams().WithHost(host).WithShell(shell.Shell());
    }
};

// A JSON text read (null when it is none).
Json::Value ParseJson(const std::string& text);

enum class Step {
    Pages,           // DocumentComplete for each of the pages, in order ("frame:<address>": of a frame)
    PagesThenClose,  // the pages, then a close by the system menu (pages that carry no code)
    CloseButton,     // a click on the frame's "closeBtn"
    SystemClose,     // WM_SYSCOMMAND SC_CLOSE, as the system menu or Alt+F4
    // Another thread posts the frame's code message with values of its own (the address of a text
    // holding "AB12", and numbers), then the system menu closes the frame.
    ForeignCodeThenClose,
};

class LoginWindowDriver {
  public:
    LoginWindowDriver(const wchar_t* frameClass, Step step, std::vector<std::wstring> pages = {},
                      UINT watchdogMs = 15000);
    ~LoginWindowDriver();
    LoginWindowDriver(const LoginWindowDriver&) = delete;
    LoginWindowDriver& operator=(const LoginWindowDriver&) = delete;

    // The watchdog had to close the frame.
    bool TimedOut() const { return m_timedOut; }
    // The step was played (the browser was asked for a page).
    bool Played() const { return m_played; }
    // What the browser was asked to show.
    const std::vector<std::wstring>& Navigations() const { return m_navigations; }
    // The frame's and the browser window's rectangles when the step was played.
    RECT FrameRect() const { return m_frameRect; }
    RECT BrowserRect() const { return m_browserRect; }
    bool BrowserVisible() const { return m_browserVisible; }

  private:
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD);
    static void CALLBACK OnWatchdog(HWND, UINT, UINT_PTR, DWORD);
    void Play();

    std::unique_ptr<std::string> m_forgedCode = std::make_unique<std::string>("AB12");
    std::wstring m_frameClass;
    Step m_step;
    std::vector<std::wstring> m_pages;
    UINT_PTR m_tick = 0;
    UINT_PTR m_watchdog = 0;
    bool m_played = false;
    int m_ticksWithFrame = 0;
    bool m_timedOut = false;
    std::vector<std::wstring> m_navigations;
    RECT m_frameRect{0, 0, 0, 0};
    RECT m_browserRect{0, 0, 0, 0};
    bool m_browserVisible = false;
};

// The unowned window of the class on this thread (the frame), or null.
HWND FindFrame(const wchar_t* frameClass);
// The window of the class owned by the frame (the browser window), or null.
HWND FindOwned(HWND frame, const wchar_t* className);

}  // namespace logintest
