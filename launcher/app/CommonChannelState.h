#pragma once
// The common implementation of the channel interface: the base of every channel state class.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ChannelSeams.h"
#include "ChannelState.h"

namespace Json {
class Value;
}
struct tagRECT;

namespace GAMELAUNCHER {

class CommonChannelState : public ChannelState {
  public:
    // The application, time and the shell as this channel state reaches them, and hands them on to
    // the helpers it makes; by default the real ones.
    explicit CommonChannelState(ChannelSeams seams = ChannelSeams());
    ~CommonChannelState() override;

    const ChannelSeams& Seams() const { return m_seams; }
    ChannelHost& Host() const { return m_seams.Host(); }
    ChannelClock& Clock() const { return m_seams.Clock(); }
    ChannelShell& Shell() const { return m_seams.Shell(); }

    bool Init(ChannelContext* ctx, std::shared_ptr<ChannelParams> params) override;
    void Uninit() override {}
    int IsWindowVisible() override;
    std::shared_ptr<CustomConfig> GetCustomConfig() override { return m_spConfig; }
    void SetLauncherWnd(LauncherBaseWnd* wnd) override { m_pWnd = wnd; }
    void OnAction() override {}
    void OnDownloadProgress(int percent, int64_t total, int64_t done) override;
    void SetStatus(uint16_t index) override;
    void OnDownloadSpeed(int64_t speed) override;
    void SetStatusText(const std::wstring& text) override;
    void SetFailedState(bool failed) override;
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnRevGameClosed() override {}
    void RestartLauncher() override;
    void OnRevKickedOut() override {}
    void OnGameVerified() override;
    void OnNotifyExit() override {}
    // The "url" of the params, with the shell (OpenDecodedUrl); the open mode is not looked at.
    void OpenUrl(std::string params, int openMode) override;
    void OpenPayPage(const std::string& params) override { (void)params; }
    void HandleAcMsg(const std::string& action, const std::string& params) override;
    std::string GetStatusText(uint16_t index) override;

    virtual bool HandleArgs(int* err, ChannelContext* ctx);              // 29
    virtual bool LoadResource();                                         // 30
    virtual std::string BuildGameParams();                               // 31
    virtual int GetGameProcessId(std::shared_ptr<VordicBridge> bridge);  // 32

    // The reading of LoadResource on the text of custom.dat: false when it is empty or no JSON
    // object (a text that does not parse is logged with the reason). A channel that reads further
    // keys adds them here.
    virtual bool LoadResourceFrom(const std::string& customDatText);

    // The launch-parameter members every channel writes (a JSON object, compact text, sorted keys,
    // final line feed). Channel classes add their own members through the callback.
    std::string BuildCommonGameParams(const std::function<void(void* jsonObject)>& addOwn = nullptr) const;

    // Reads the rectangle key of custom.dat's object into rect (the foundation's reading of
    // "(left,top,right,bottom)"). True only when the key is a text that gives all four numbers: a
    // control moves to a given rectangle only. A key that is present but cannot be read is logged.
    static bool ReadCustomRect(const Json::Value& root, const char* key, tagRECT& rect);

    // The address of a game's open-page request: the "url" text of the JSON params. Empty when the
    // params are no JSON object or hold no text "url".
    static std::string UrlFromParams(const std::string& params);

  protected:
    // Decodes the address and opens it with the shell when it is an absolute http:// or https://
    // address: it comes from the game or a page, and a file, share or program path is never
    // opened; anything else is logged under the tag and dropped. Blanks, quotation marks and
    // control characters of the decoded address go to the shell encoded (WebAddressForShell).
    void OpenDecodedUrl(const std::string& url, const std::wstring& tag);

    std::shared_ptr<ChannelParams> m_spParams;
    LauncherBaseWnd* m_pWnd = nullptr;
    std::shared_ptr<CustomConfig> m_spConfig;

  private:
    void RefreshDescLine();

    ChannelSeams m_seams;
    // The clock's tick (its low 32 bits) of the last status text let through.
    std::atomic<uint32_t> m_lastStatusTick{0};
};


// Ends running copies of the core updater that belong to this installation, then starts it with
// " /frupgrade=2 ". Runs on a detached thread after 2 s.
void StartUpdaterThread();

// Whether a running copy of the core updater belongs to the installation in the parent folder: its
// module path lies inside it (compared with the separator, case-sensitive). A copy whose path
// could not be read, or an installation without a parent folder, is never ours to end.
bool IsInstallationUpdater(bool pathRead, const std::wstring& modulePath, const std::wstring& parent);
// Ends every running process of that executable name (exact case) that IsInstallationUpdater
// takes for ours. Each is read and ended through one handle, so a process that ended in between
// and whose id went to another process is never hit.
void KillInstallationUpdaters(const std::wstring& parent, const wchar_t* exeName = L"yvDorma.exe");

}  // namespace GAMELAUNCHER
