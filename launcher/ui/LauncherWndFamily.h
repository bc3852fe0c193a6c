#pragma once
// The launcher window of every channel. All are one template (the default member): a 50 ms wait
// timer that starts the launch once the channel is ready (with a connect time-out in a window the
// player never sees), the link notice that ends the launcher when the partner link fails or closes
// before the launch, the service and join buttons, and the window's own end (quit
// message and self-deletion). The members differ only in the traits below.
#include <memory>
#include <string>

#include "LauncherBaseWnd.h"

enum class LauncherCloseAction { kReportAndExit, kExit, kKillReportAndExit };
enum class LauncherSideButtons { kPlacedWithImages, kPlacedOnly, kUntouched };

struct LauncherWndTraits {
    const wchar_t* className;
    const wchar_t* skin;
    LauncherCloseAction close;
    bool keepClose;
    LauncherSideButtons sideButtons;
    bool hideOnly = false;          // ShowLauncher only ever hides
    bool readyAtStart = false;      // m_bReady starts true
    bool copyButtonConfig = true;   // CreateWithConfig copies the button rectangles and URLs
    bool reportHardware = false;    // the wait timer reports the hardware before the launch
    bool urlButtons = false;        // "servicebtn" and "joinbtn" open their URLs
    bool isCommon = false;          // the minimal member: no timer, base close and layout
};

class ChannelLauncherWnd : public LauncherBaseWnd {
public:
    ChannelLauncherWnd(const LauncherWndTraits& traits, const LauncherWndHost& host);
    ~ChannelLauncherWnd() override;

    bool CreateWithConfig(std::shared_ptr<CustomConfig> config) override;
    void OnBeforeClose() override;
    void OnWindowDestroyed() override;
    void OnConnectResult(const bool& connected) override;
    void OnDisconnected(const bool& wasConnected) override;
    void StartWaitTimers() override;
    void LayoutButtons() override;
    void ShowLauncher(const bool& show) override;

    const LauncherWndTraits& Traits() const { return m_traits; }
    bool IsReady() const { return m_bReady; }
    bool IsWaitTimerArmed() const { return m_nWaitTimer != 0; }
    bool IsConnectTimerArmed() const { return m_nConnectTimer != 0; }

    static constexpr UINT_PTR kWaitTimerId = 3;
    static constexpr UINT kWaitTimerMs = 50;
    // The exit code of a start whose partner link failed or closed before the launch.
    static constexpr int kLinkRefusedExitCode = 158;
    // The connect timer of a window the player never sees (configured invisible or hide-only),
    // and the exit code when it fires before the channel was ready.
    static constexpr UINT_PTR kConnectTimerId = 4;
    static constexpr int kNotReadyExitCode = 157;

protected:
    LPCTSTR GetWindowClassName() const override { return m_traits.className; }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    std::wstring GetSkinFile() override { return m_traits.skin; }
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    void StopTimers();
    // why: the log line's reason.
    void ShowLinkNotice(const wchar_t* why);
    // The notice "Please restart the game." with its cause; any answer ends the launcher.
    void ShowNotice(const wchar_t* cause);
    void OnCloseButton();

    LauncherWndTraits m_traits;
    UINT_PTR m_nWaitTimer = 0;
    UINT_PTR m_nConnectTimer = 0;
    bool m_bReady = false;
    RECT m_rcServiceBtn{0, 0, 0, 0};
    RECT m_rcJoinBtn{0, 0, 0, 0};
    bool m_bServiceBtnGiven = false;
    bool m_bJoinBtnGiven = false;
    std::string m_strServiceUrl;
    std::string m_strJoinUrl;
};

// The traits of the member registered for an op_id; null for an op_id without a launcher window.
const LauncherWndTraits* FindLauncherWndTraits(int opId);
// A new window object of the member for op_id (not yet created) over host; null when none is
// registered.
LauncherBaseWnd* CreateLauncherWnd(int opId, const LauncherWndHost& host);

// The named members.
#define QV_LAUNCHER_MEMBER(Name) \
    class Name : public ChannelLauncherWnd { public: explicit Name(const LauncherWndHost& host); };
QV_LAUNCHER_MEMBER(GameHallOstraGlimmoraLauncherWnd)
QV_LAUNCHER_MEMBER(GameHallOstraLauncherWnd)
QV_LAUNCHER_MEMBER(GameHallPellowLauncherWnd)
QV_LAUNCHER_MEMBER(GameHallBriscoLauncherWnd)
QV_LAUNCHER_MEMBER(GameHallQvT3LauncherWnd)
QV_LAUNCHER_MEMBER(GameHallTovaniLauncherWnd)
QV_LAUNCHER_MEMBER(TamsinLauncherWnd)
QV_LAUNCHER_MEMBER(GameHallMobileGameLauncherWnd)
QV_LAUNCHER_MEMBER(GameHallNimboLauncherWnd)
QV_LAUNCHER_MEMBER(GameNimboVer2LauncherWnd)
QV_LAUNCHER_MEMBER(GameHallDunmoreLauncherWnd)
QV_LAUNCHER_MEMBER(BRUMBYLauncherWnd)
QV_LAUNCHER_MEMBER(OrvellLauncherWnd)
QV_LAUNCHER_MEMBER(TovaniPCLauncherWnd)
QV_LAUNCHER_MEMBER(KelbyLobbyLauncherWnd)
QV_LAUNCHER_MEMBER(PalvoLobbyLauncherWnd)
QV_LAUNCHER_MEMBER(MicrosoftZTLancherWnd)
QV_LAUNCHER_MEMBER(MicrosoftStoreLancherWnd)
QV_LAUNCHER_MEMBER(CommonLauncherWnd)
#undef QV_LAUNCHER_MEMBER
