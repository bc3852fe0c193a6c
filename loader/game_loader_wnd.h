#pragma once
// The loader's only window: it shows the partner platform's page and, when the page asks (or at
// once for a token login), starts the launcher with the player's tokens and closes.
#include <windows.h>

#include <functional>
#include <string>

#include <duilib/UILayouts.h>
#include <duilib/WindowImplBase.h>

#include "cmd_param.h"
#include "open_game_requests.h"

class CIeBrowserUI;
class CWebBrowserEvent;

class GameLoaderWnd : public DuiLib::WindowImplBase {
  public:
    // A notice box owned by the window (text, caption); tests replace it (an empty function
    // restores MessageBoxW).
    using NoticeBox = std::function<void(HWND owner, const std::wstring& text, const std::wstring& caption)>;
    static void SetNoticeBox(NoticeBox box);

    // The longest time the platform's page may take to show the window (or, for a token of "1",
    // which keeps it hidden, to ask for the game) before the loader gives up as on a page not found.
    static constexpr DWORD kPageShowWaitMs = 60000;

    // |loaderDir| is the loader's own folder, without a trailing backslash (the running program's
    // folder unless a test names another).
    GameLoaderWnd(const CommandText& commandText, const std::wstring& loaderDir,
                  DWORD pageShowWaitMs = kPageShowWaitMs);

    LPCTSTR GetWindowClassName() const override { return L"GameLoaderResClass"; }

    // What the window read from its command text (for tests and logs).
    const std::wstring& Token() const { return m_strToken; }
    const std::wstring& Source() const { return m_strSource; }
    const std::wstring& LauncherPath() const { return m_strLauncherPath; }
    const std::wstring& PageHost() const { return m_strPageHost; }
    int GameInstalled() const { return m_nGameInstalled; }
    CIeBrowserUI* Browser() const { return m_pIe; }

  protected:
    ~GameLoaderWnd() override;

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    std::wstring GetSkinFolder() override { return std::wstring(); }
    std::wstring GetSkinFile() override { return L"GameLoader.xml"; }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
    std::wstring GetZIPFileName() const override { return std::wstring(); }
    LPCTSTR GetResourceID() const override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

  private:
    bool ParseCmdJson();
    void SavePlatformWindow();
    void LoadWeb();
    void LoadGame();
    void OnOpenGame();
    void TopMainWnd();
    void OnBtnCloseClick();
    void OnShowPage();
    void OnNetworkError();
    // The page's time limit has passed: a window still hidden ends as on a page not found.
    void OnPageWaitOver();
    std::wstring GetLauncherPath() const;
    void PostToPlatform(UINT message) const;
    void PostCloseToSelf();

    CWebBrowserEvent* m_pEvent = nullptr;
    CIeBrowserUI* m_pIe = nullptr;
    DuiLib::CTabLayoutUI* m_pWizardTab = nullptr;
    std::wstring m_strLauncherPath;
    CommandText m_strCmdJson;
    std::wstring m_strWinId;
    std::wstring m_strSource;
    std::wstring m_strTokenLogin;
    std::wstring m_strToken;
    std::wstring m_strPzext;
    std::wstring m_strGameCode;
    std::wstring m_strFileParam;
    std::wstring m_strGameMgrId;
    std::wstring m_strTypeMode;
    std::wstring m_strInstGamePath;
    std::wstring m_strCacheGamePath;
    int m_nGameInstalled = 0;
    std::wstring m_strPageHost;
    std::wstring m_strLoaderDir;
    OpenGameRequests m_openGameRequests;
    // Set once the window has begun to close (close notice sent, WM_CLOSE posted) or has shown the
    // network-error box: each happens once.
    bool m_bClosing = false;
    bool m_bNetworkErrorShown = false;
    // A hidden window that waits for its page waits at most this long (see kPageShowWaitMs).
    DWORD m_pageShowWaitMs;
};
