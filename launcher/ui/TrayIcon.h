#pragma once
// A notification-area icon of a window: its icon from the executable's resources, the tip "merro"
// and a callback message to the window. Set prepares it, Add shows it, Remove (or the destructor)
// takes it away again.
#include <windows.h>
#include <shellapi.h>

class TrayIcon {
public:
    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void Set(HWND window, UINT iconResourceId, UINT callbackMessage);
    // False when the icon was never set or the shell refused it.
    bool Add();
    void Remove();

    const NOTIFYICONDATAW& Data() const { return m_data; }
    bool IsSet() const { return m_set; }

private:
    NOTIFYICONDATAW m_data;
    bool m_set = false;
};
