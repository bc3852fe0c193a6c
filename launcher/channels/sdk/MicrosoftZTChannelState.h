#pragma once
// The MicrosoftZT edition (op_ids 3282 and 3283): the Microsoft Store edition in which the ZT
// partner's SDK library does the login, the payment, the rating prompt, a notice bubble, the
// anti-addiction stop and an exit advert. The launcher logs nobody in: at start-up it only sets
// the SDK up (and does not start without it), puts a shortcut to the Store app on the desktop once
// and starts the game. While the game runs, the game asks for the SDK's windows; a 1 x 1 cover
// window sits on the game window meanwhile, and the SDK's answers go back to the game. At exit the
// SDK shows its advert and the library is let go.
//
// The SDK calls back on a thread of its own. Its init answer only sets a flag and an event; every
// other event is handed to the UI thread in the order it came, where windows and the game link are
// touched.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "MicrosoftEditionChannelState.h"
#include "foundation/exe_location.h"

class ThreadDispatcher;

namespace GAMELAUNCHER {

class ZTLoginTopWnd;

class MicrosoftZTChannelState : public MicrosoftEditionChannelState {
  public:
    explicit MicrosoftZTChannelState(ChannelSeams seams = ChannelSeams());
    ~MicrosoftZTChannelState() override;

    bool Init(ChannelContext* ctx, std::shared_ptr<ChannelParams> params) override;
    bool NeedGameUpdate() override;
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void HandleAcMsg(const std::string& action, const std::string& params) override;
    void OpenPayPage(const std::string& params) override;
    void OnRevGameClosed() override;
    void OnNotifyExit() override;
    std::string BuildGameParams() override;

    // One SDK event, on the UI thread (the init answer on any thread). Always true.
    bool OnZTAPICallback(const std::string& event, int code, const std::string& result);
    // Shows the cover window over the game window (and, with disableGame, disables the game
    // window), or hides it and gives the game window back its input.
    void SetCoverWindow(bool show, bool disableGame);
    // A shortcut name.lnk on the desktop to the Store app's alias, made once (hardConfig.ini
    // [ZTData] DesktopLink=1 in the data root).
    void CreateDesktopLink(const std::wstring& name);
    // The message of a login or rating result to the game: {"code","msg","zt_callback"} in the
    // styled form, on one line.
    static std::string BuildSdkResultJson(const std::string& event, int code, const std::string& result);

    bool IsInitOk() const { return m_initOk.load(); }
    // The cover window while it exists, else null.
    HWND CoverWindow() const;

    // How long the start-up waits for the SDK's init answer.
    static constexpr unsigned kInitLimitMs = 20000;
    // A store-only payment is refused above this many token privileges.
    static constexpr int kStoreOnlyPrivilegeLimit = 10;

  protected:
    CustomDatRow CustomRow() const override { return CustomDatRow{true, true, true}; }
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;

    // Seams: the SDK library's folder (the launcher's own), the limit of the init wait, the desktop
    // folder and the privilege notice.
    virtual std::wstring LibraryFolder() const { return GetExeDirectory(); }
    virtual unsigned InitLimitMs() const { return kInitLimitMs; }
    virtual std::wstring DesktopFolder() const;
    virtual void ShowPrivilegeNotice();

  private:
    // Where the SDK's events arrive (any thread).
    bool TakeSdkEvent(const std::string& event, int code, const std::string& result);
    void TakeInitAnswer(int code, const std::string& result);
    void SendResultToGame(const std::string& event, int code, const std::string& result);
    bool CoverExists() const;

    std::atomic<bool> m_initOk{false};
    // The init handshake: the event exists, and answers count, only while the start-up waits.
    std::mutex m_initLock;
    HANDLE m_initEvent = nullptr;
    bool m_initWaiting = false;

    ZTLoginTopWnd* m_cover = nullptr;  // valid only while m_coverWindow is a window
    HWND m_coverWindow = nullptr;
    std::unique_ptr<ThreadDispatcher> m_uiThread;
};

}  // namespace GAMELAUNCHER
