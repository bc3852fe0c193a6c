#pragma once
// The Nimbo hall channel (op_id 3036): the Nimbo platform's game hall starts the launcher with the
// player's identity as three key:value arguments. The hall's own library, NimboGameLauncher.dll
// beside the launcher, authenticates the started game's window (the game is closed unless the
// library keeps it), opens the pay pages and is told when the launcher ends. No game update runs.
// The library is called on a thread of its own, each call with a limit: a library that blocks
// holds neither the launcher's window nor the end of the game.
#include <windows.h>

#include <memory>
#include <string>

#include "PartnerLibrary.h"
#include "StandardChannelState.h"
#include "foundation/exe_location.h"

class BoundedCallQueue;
class ThreadDispatcher;

namespace GAMELAUNCHER {

class GameHallNimboChannelState : public StandardChannelState {
  public:
    explicit GameHallNimboChannelState(ChannelSeams seams = ChannelSeams());
    ~GameHallNimboChannelState() override;

    // How long the library may take to authenticate the game's window before its silence counts
    // as a refusal, and how long its call at the launcher's end may hold that end.
    static constexpr int kAuthAnswerMs = 20000;
    static constexpr DWORD kExitCallMs = 5000;
    static constexpr DWORD kPayCallMs = 10000;

    void Uninit() override {}
    bool NeedGameUpdate() override { return false; }
    void OnChannelNotify() override;
    void OnNotifyExit() override;
    void OpenPayPage(const std::string& params) override;
    std::string BuildGameParams() override;

    // The first visible ownerless top-level window of the process, in the system's order; null
    // when none.
    static HWND FindGameWindow(DWORD processId);

    const std::wstring& UserKey() const { return m_userKey; }
    const std::wstring& UserId() const { return m_userId; }
    const std::wstring& PfKey() const { return m_pfKey; }

  protected:
    ArgsRule ArgumentRule() const override;
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::Nothing; }
    CustomDatRow CustomRow() const override { return CustomDatRow{true, false, false}; }
    std::vector<std::wstring> SecretKeys() const override;
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;
    // The folder of the hall's library (the launcher's own unless a test says otherwise).
    virtual std::wstring LibraryFolder() const { return GetExeDirectory(); }
    virtual int AuthAnswerLimitMs() const { return kAuthAnswerMs; }

  private:
    // The hall's library, looked up again before each call: the copy the process holds already,
    // otherwise the file beside the launcher. Never freed.
    PartnerLibrary HallLibrary() const;
    // The library's answer for the game window of authentication round; on the window thread.
    void OnAuthAnswer(unsigned round, HWND game, int result);
    // No answer in time, or the library could not be asked: the game may not run.
    void OnAuthRefused(unsigned round, HWND game, const wchar_t* why);

    std::unique_ptr<BoundedCallQueue> m_hall;  // the calls into the hall's library
    std::shared_ptr<ThreadDispatcher> m_ui;   // the answers back to the window thread
    unsigned m_authRound = 0;
    bool m_authSettled = true;

    std::wstring m_userKey;
    std::wstring m_userId;
    std::wstring m_pfKey;
};

}  // namespace GAMELAUNCHER
