#pragma once
// The launcher windows of the channels whose launch hangs on a partner program or library (Epic,
// Jovix, Marvane, Dovel, Steam). Beside the wait timer they arm a connect timer; a lost or failed
// partner connection, or one that closes before the login, ends the launcher with its exit code
// (158 disconnected, 157 connect time-out, 154 token refused) after a notice, or silently for a
// window configured invisible.
#include "LauncherWndFamily.h"

struct PartnerLinkTraits {
    bool connectTimer;   // the connect timer runs beside the wait timer (always when unseen)
    bool needsToken;     // the launch also waits for TokenResult (Marvane)
    bool quietMessage;   // 0x511 is taken and ignored (Epic, Jovix)
    bool dovelNotice;    // Disconnected always shows the notice, owned by the game's window
    bool jovixArgs;      // a second instance's command line goes to the Jovix SDK helper
};

class PartnerLinkLauncherWnd : public ChannelLauncherWnd {
public:
    PartnerLinkLauncherWnd(const LauncherWndTraits& traits, const PartnerLinkTraits& partner,
                           const LauncherWndHost& host);
    ~PartnerLinkLauncherWnd() override;

    void OnBeforeClose() override;
    void OnConnectResult(const bool& connected) override;
    void OnDisconnected(const bool& wasConnected) override;
    void StartWaitTimers() override;
    void OnSecondInstanceArgs(const std::wstring& commandLine) override;

    bool IsPartnerReady() const { return m_bReady; }
    bool IsWaitTimerRunning() const { return m_nWaitTimer != 0; }
    bool IsConnectTimerRunning() const { return m_nConnectTimer != 0; }

protected:
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    void StopTimers();
    // why: the log line's reason.
    void Fail(int exitCode, const wchar_t* cause, bool alwaysNotice, HWND parent, const wchar_t* why);
    HWND NoticeParent() const;

    PartnerLinkTraits m_partner;
    UINT_PTR m_nWaitTimer = 0;
    UINT_PTR m_nConnectTimer = 0;
    bool m_bReady = false;
    bool m_bTokenReady = false;
    bool m_bLaunched = false;  // the wait timer started the launch
};

// A new partner-link window for op_id (not yet created) over host; null for other op_ids.
LauncherBaseWnd* CreatePartnerLinkLauncherWnd(int opId, const LauncherWndHost& host);

#define QV_PARTNER_MEMBER(Name) \
    class Name : public PartnerLinkLauncherWnd { public: explicit Name(const LauncherWndHost& host); };
QV_PARTNER_MEMBER(EpicLauncherWnd)
QV_PARTNER_MEMBER(JovixLauncherWnd)
QV_PARTNER_MEMBER(MarvaneLauncherWnd)
QV_PARTNER_MEMBER(DovelLauncherWnd)
QV_PARTNER_MEMBER(SteamLauncherWnd)
#undef QV_PARTNER_MEMBER
