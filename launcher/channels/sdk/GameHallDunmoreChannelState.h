#pragma once
// The Dunmore hall channel (op_id 3202): the Dunmore game hall starts the launcher with its window
// handle, a token, a source and a server id. Before the launcher window exists, the player logs in
// through the partner's SDK library, DunmoreGameSDK.dll beside the launcher, whose result comes
// through a callback on any thread; the UI thread waits for it with its messages running and a
// time limit. The hall window hears by WM_COPYDATA when the game was verified and when the
// launcher ends; the game's pages open in the web view; an anti-addiction exit is announced.
#include <windows.h>

#include <atomic>
#include <string>

#include "StandardChannelState.h"
#include "foundation/exe_location.h"

namespace GAMELAUNCHER {

class GameHallDunmoreChannelState : public StandardChannelState {
  public:
    explicit GameHallDunmoreChannelState(ChannelSeams seams = ChannelSeams());
    ~GameHallDunmoreChannelState() override;

    void Uninit() override;
    bool NeedGameUpdate() override { return true; }
    void OnGameVerified() override;
    void OnNotifyExit() override;
    void OnChannelNotify() override {}
    void OnAntiAddictionExit() override;
    void OpenPayPage(const std::string& params) override;
    std::string BuildGameParams() override;

    // The SDK login: the hall window to the messenger, stale page processes ended, the login JSON
    // to the SDK, then the wait for its result. True when the login succeeded.
    bool SdkLogin();
    // The SDK's result (any thread). False when the login failed or the text was null.
    bool OnSdkResult(const wchar_t* json);

    // The login JSON: appid, cpid, bizid and key, in this order, each value escaped.
    static std::string LoginJson(const std::string& appId, const std::string& cpId, const std::string& bizId,
                                 const std::string& key);

    const std::wstring& Token() const { return m_token; }
    const std::wstring& Source() const { return m_source; }
    const std::wstring& ServerId() const { return m_serverId; }
    const std::wstring& HallWindowText() const { return m_hallWindow; }
    const std::string& Age() const { return m_user.age; }
    const std::string& Tgt() const { return m_user.tgt; }
    const std::string& SdkToken() const { return m_user.token; }

    // How long the login waits for the SDK's result.
    static constexpr unsigned kSdkResultLimitMs = 120 * 1000;

  protected:
    ArgsRule ArgumentRule() const override;
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::Channel; }
    CustomDatRow CustomRow() const override { return CustomDatRow{true, true, false}; }
    std::vector<std::wstring> SecretKeys() const override;
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;
    void OpenUrlInChannel(const std::string& url) override;
    // The folder of the SDK library (the launcher's own, empty when it cannot be found, unless a
    // test says otherwise) and the limit of the wait for its result.
    virtual std::wstring LibraryFolder() const { return GetExeDirectory(); }
    virtual unsigned SdkResultLimitMs() const { return kSdkResultLimitMs; }

  private:
    // No later callback reaches this object.
    void StopTakingResults();

    std::wstring m_token;
    std::wstring m_source;
    std::wstring m_serverId;
    std::wstring m_hallWindow;
    CORVEXDLL::tagPFUserInfo m_user;
    // Set by the SDK's thread before done; read by the UI thread once done is seen.
    bool m_refused = false;  // the SDK said the login failed (exit code 159)
    std::atomic<bool> m_done{false};
    HANDLE m_resultEvent = nullptr;
};

}  // namespace GAMELAUNCHER
