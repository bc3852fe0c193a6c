#pragma once
// The channel of the mobile game hall (op_id 3281): the player logs in on the launcher's own page
// in the browser library; the page's commands reach the channel through the web-account bridge,
// the account requests go through MobileAccountService, and once the page asks for the game the
// launcher window appears and the update-or-start sequence runs.
#include <atomic>
#include <memory>
#include <string>

#include "AccountRequestQueue.h"
#include "MobileAccountService.h"
#include "MobileWebHelper.h"
#include "QrCheckPoll.h"
#include "WebAccountChannelState.h"

class QRPayInfoWnd;
class WindowSet;

namespace GAMELAUNCHER {

class GameHallMobileGameChannelState : public WebAccountChannelState {
  public:
    explicit GameHallMobileGameChannelState(ChannelSeams seams = ChannelSeams(),
                                            WebChannelProcessState& process = WebChannelProcessState::Program());
    ~GameHallMobileGameChannelState() override;

    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnNotifyExit() override;
    bool HandleArgs(int* err, ChannelContext* ctx) override;
    std::string BuildGameParams() override;
    // The game's pay command: "pay" opens the signed web pay page, "payqr" the QR payment window.
    void OpenPayPage(const std::string& params) override;
    // "payorder_qrstatus": the game's word on the QR payment's order; the rest as the base does.
    void HandleAcMsg(const std::string& action, const std::string& params) override;

    // The stop flag of the QR-code polls (the QR payment window sets it when it closes); returns
    // the value it had.
    bool SetStopQrCheck(bool stop);
    // One QR-code check poll of merro_sdk_url + path (see QrCheckPolls).
    void StartQrCheckPoll(const std::string& path, const std::string& scanType, const std::string& qrcodeId,
                          int limitSeconds, QrCheckPolls::Callback callback);
    // The QR payment window of the last "payqr" (null before the first), and the polls (tests).
    QRPayInfoWnd* PayWindow() const { return m_pQRPayWnd; }
    QrCheckPolls& QrPolls() { return *m_qrPolls; }

    // The launcher's package folder name (qvgame_<sguid>...), settling the default game folder
    // in hardConfig.ini the first time; empty when the launcher is not in such a folder.
    std::wstring InitGameInstallPath();

    // Tests: the run parameters without Init, and the session.
    void AttachParams(std::shared_ptr<ChannelParams> params, std::wstring cacheFolder = std::wstring());
    std::shared_ptr<MobileAccountService> Service() const { return m_service; }
    // The package folder name of a launcher path (X:\A\B\launcher.exe gives A), empty with fewer
    // than three backslashes.
    static std::wstring PackageFolderOf(const std::wstring& modulePath);

  protected:
    bool StopRequests(std::chrono::steady_clock::time_point deadline) override;
    void OpenWebWindow(const std::wstring& url, int width, int height) override;
    void SubmitUpdateStatus(std::function<void()> request) override;
    // The client configuration (the pay page's base) is asked before the launcher window appears.
    void BeforeLauncherWindow() override;

  private:
    void OnSet();
    void OnQRCodeRequest(JsReply reply);
    void OpenWebPayPage(const std::string& param);
    void OpenQrPayment(const Json::Value& command, const std::string& order);
    void StartPayQrCheck(const std::string& order, QRPayInfoWnd* window);

    // The login page and the web windows, in the browser library of the channel's seams.
    MobileWebHelper m_pages;
    WindowSet* m_pWindowSet = nullptr;
    std::shared_ptr<MobileAccountService> m_service;
    // Runs the update-status requests of the page, one at a time.
    std::unique_ptr<AccountRequestQueue> m_updateQueue;
    // The QR-code polls; their owner ends and joins them with the channel.
    std::shared_ptr<QrCheckPolls> m_qrPolls;
    QRPayInfoWnd* m_pQRPayWnd = nullptr;
    bool m_qrLeftoversSwept = false;
    // The running payment poll's own end, set when a later payment replaces its window.
    std::shared_ptr<std::atomic<bool>> m_payPollEnded;
};

}  // namespace GAMELAUNCHER
