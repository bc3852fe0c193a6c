#pragma once
// The base of every channel's launcher window: the progress area (percent text and bar, step and
// description texts, retry / direct-play / close buttons), the window configuration and the
// private LauncherWndMsg messages through which other threads drive the window.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "BaseWnd.h"
#include "CustomConfig.h"
#include "LauncherWndHost.h"
#include "LauncherWndMsg.h"

class LauncherBaseWnd : public BaseWnd {
public:
    // host: what the window asks of the application (it must outlive the window).
    explicit LauncherBaseWnd(const LauncherWndHost& host = LauncherWndHost::None());
    ~LauncherBaseWnd() override;

    virtual LRESULT HandleLauncherMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual void OnBeforeClose();
    virtual void OnWindowDestroyed() {}
    virtual void RefreshProgressUi(const uint8_t flags);
    // Copies the window settings; concrete windows then create their Win32 window.
    virtual bool CreateWithConfig(std::shared_ptr<CustomConfig> config);
    virtual void OnConnectResult(const bool&) {}
    virtual void OnDisconnected(const bool&) {}
    virtual void StartWaitTimers() {}
    virtual void LayoutButtons();
    virtual void OnSecondInstanceArgs(const std::wstring&) {}
    virtual void ShowLauncher(const bool& show);

    // Callable from any thread: store the value and post a refresh when the window exists.
    void SetProgress(const int& percent);
    void SetStepText(const std::wstring& text);
    void SetDescText(const std::wstring& text);
    void SetFailed(bool failed);
    void PostRefresh(const int& flags);

    // What the window holds now (any thread).
    int Progress();
    std::wstring ProgressText();
    std::wstring StepText();
    std::wstring DescText();
    bool KeepCloseButton() const { return m_bKeepCloseBtn; }

protected:
    void InitWindow() override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void PostToWindow(WPARAM flags);
    const LauncherWndHost& Host() const { return m_host; }

    int m_nWndVisible = 1;
    std::wstring m_strTitle;
    RECT m_rcMini{0, 0, 0, 0};
    RECT m_rcClose{0, 0, 0, 0};
    RECT m_rcWnd{0, 0, 0, 0};
    // Whether custom.dat gave the two rectangles; without them the buttons stay where the skin has them.
    bool m_bMiniGiven = false;
    bool m_bCloseGiven = false;
    bool m_bKeepCloseBtn = false;

private:
    const LauncherWndHost& m_host;
    // Worker threads write these and the UI thread reads them on Refresh.
    std::mutex m_textLock;
    int m_nPercent = 0;
    std::wstring m_strStep;
    std::wstring m_strProgress;
    std::wstring m_strDesc;
};
