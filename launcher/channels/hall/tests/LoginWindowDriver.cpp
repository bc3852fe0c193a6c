/*
 * Acts as the user of a login frame while the test's thread is held in the frame's modal loop. The
 * constructor starts two thread timers, whose callbacks are dispatched by that loop and reach the
 * driver through g_driver, so the driver must exist on that thread before the login starts. Ticks
 * call Play until the step has been played; the watchdog destroys a frame still open at its limit.
 * What was seen stays in the members for the test to read afterwards.
 */
#include "LoginWindowDriver.h"

#include <thread>

#include "FakeBrowserBackend.h"
#include "launcher_windows_fixture.h"
#include "foundation/json_parse.h"

namespace logintest {
namespace {

// A timer callback receives no pointer of the caller's, so the live driver is found here; a second
// driver would replace the first.
LoginWindowDriver* g_driver = nullptr;

}  // namespace

std::vector<std::string> RecordedCase::Reports() const {
    std::vector<std::string> reports;
    for (const std::string& call : shell.Calls())
        if (call.compare(0, 7, "report ") == 0) reports.push_back(call);
    return reports;
}

Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    ParseJsonValue(text, &v);
    return v;
}

HWND FindFrame(const wchar_t* frameClass) { return uitest::ThreadWindowOwnedBy(frameClass, nullptr); }

HWND FindOwned(HWND frame, const wchar_t* className) { return uitest::ThreadWindowOwnedBy(className, frame); }

LoginWindowDriver::LoginWindowDriver(const wchar_t* frameClass, Step step, std::vector<std::wstring> pages,
                                     UINT watchdogMs)
    : m_frameClass(frameClass), m_step(step), m_pages(std::move(pages)) {
    g_driver = this;
    // Without a window, SetTimer ignores the id passed in and returns a new one, which KillTimer
    // needs later.
    m_tick = ::SetTimer(nullptr, 0, 30, OnTick);
    m_watchdog = ::SetTimer(nullptr, 0, watchdogMs, OnWatchdog);
}

LoginWindowDriver::~LoginWindowDriver() {
    ::KillTimer(nullptr, m_tick);
    ::KillTimer(nullptr, m_watchdog);
    g_driver = nullptr;
}

void CALLBACK LoginWindowDriver::OnTick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_driver != nullptr && !g_driver->m_played) g_driver->Play();
}

void CALLBACK LoginWindowDriver::OnWatchdog(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (g_driver == nullptr) return;
    // If no frame is left by now, nothing is closed and TimedOut stays false.
    HWND frame = FindFrame(g_driver->m_frameClass.c_str());
    if (frame == nullptr) return;
    g_driver->m_timedOut = true;
    ::DestroyWindow(frame);
}

void LoginWindowDriver::Play() {
    DuiLib::CFakeBrowserBackend* browser = DuiLib::CFakeBrowserBackend::Last();
    HWND frame = FindFrame(m_frameClass.c_str());
    // Ticks count only while browser, navigation and frame are all there. The step runs on the
    // fifth such tick, about 150 ms at 30 ms each.
    if (browser == nullptr || browser->Navigations().empty() || frame == nullptr) return;
    // As a player would: once the frame has been shown and laid out for a moment.
    if (++m_ticksWithFrame < 5) return;
    // Set before the step, because the step dispatches messages, and a tick arriving meanwhile
    // must not play it again.
    m_played = true;
    m_navigations = browser->Navigations();
    switch (m_step) {
        case Step::Pages:
        case Step::PagesThenClose:
            for (const std::wstring& page : m_pages) {
                if (page.compare(0, 6, L"frame:") == 0) {
                    browser->FireFrameDocumentComplete(page.substr(6));
                } else {
                    browser->FireDocumentComplete(page);
                }
            }
            // Posted, not sent: the close is handled after Play has returned, so the rectangles
            // below are still read from a live frame.
            if (m_step == Step::PagesThenClose) ::PostMessageW(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        // The point is the button's centre: (1562 + 1590) / 2 = 1576 and (10 + 38) / 2 = 24.
        case Step::CloseButton: {
            // The frame's "closeBtn" lies at 1562,10 to 1590,38 of its client area.
            const LPARAM at = MAKELPARAM(1576, 24);
            ::SendMessageW(frame, WM_MOUSEMOVE, 0, at);
            ::SendMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON, at);
            ::SendMessageW(frame, WM_LBUTTONUP, 0, at);
            break;
        }
        case Step::SystemClose:
            ::PostMessageW(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case Step::ForeignCodeThenClose: {
            // The text belongs to the driver, so its address stays valid until the frame gets to
            // the posted message.
            const WPARAM forged = reinterpret_cast<WPARAM>(m_forgedCode.get());
            std::thread other([frame, forged] {
                ::PostMessageW(frame, WM_USER + 6, forged, 0);
                ::PostMessageW(frame, WM_USER + 6, 0x10, 0x10);
            });
            // Joining first puts both foreign messages in the queue ahead of the close.
            other.join();
            ::PostMessageW(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
    }
    // The first page shows the browser window over the frame; read both once that has happened.
    MSG msg;
    while (::PeekMessageW(&msg, frame, WM_USER + 5, WM_USER + 5, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::GetWindowRect(frame, &m_frameRect);
    // The browser window has the same class as the frame; only its owner tells the two apart.
    HWND owned = FindOwned(frame, m_frameClass.c_str());
    if (owned != nullptr) {
        ::GetWindowRect(owned, &m_browserRect);
        m_browserVisible = ::IsWindowVisible(owned) != FALSE;
    }
}

}  // namespace logintest
