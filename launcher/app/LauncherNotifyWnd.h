#pragma once
// The run controller's hidden message-only window: worker threads post it what must happen on the
// UI thread. The window is created with the object and never destroyed by it.
#include <windows.h>

class LauncherNotifyWnd {
  public:
    LauncherNotifyWnd();
    virtual ~LauncherNotifyWnd();
    virtual bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    HWND NotifyHwnd() const { return m_hNotifyWnd; }

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  protected:
    HWND m_hNotifyWnd = nullptr;
};

HWND CreateNotifyWindow(HINSTANCE instance);

// Messages of the notify window. Any program can post it any message, so only two are taken:
// GameMessage drains the game's own queue, and RunOnUi runs the next task the launcher queued. The
// start of the game, an update's error, the channel notice, the reload and the timers' ticks that
// once came as StartGame, UpdateError, ChannelNotify, Reload and WM_TIMER are such tasks now; their
// numbers stay reserved.
namespace NotifyWndMsg {
constexpr UINT StartGame = 0xFB9;
constexpr UINT GameMessage = 0xFBA;
constexpr UINT UpdateError = 0xFBB;
constexpr UINT ChannelNotify = 0xFBC;
constexpr UINT Reload = 0xFBD;
// Work that a worker thread hands to the UI thread: the task waits in the run controller's queue
// (PostToUi); the message carries nothing.
constexpr UINT RunOnUi = 0xFC0;
}  // namespace NotifyWndMsg
