#pragma once
// The login windows of the halls whose partner logs the player in on its own web page, shown in
// the embedded Internet Explorer control: a skinned frame with a minimise and a close button, and
// an owned browser window held in place over the frame. The browser's event handler watches every
// completed page for the partner's redirect that carries the login code and posts it to the frame,
// which hands it to the channel's result callback and closes.
//
// The Brisco and Pellow halls use the same frame and browser window; they differ in the policy
// below (how the code is found in an address, and a few details of the frame).
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "ChannelShell.h"
#include "WebPageEvents.h"
#include "duilib/UIlib.h"
#include "foundation/window_task_queue.h"

namespace GAMELAUNCHER {

struct IELoginPolicy {
    const wchar_t* className;  // the window class of the frame and of the browser window
    // Finds the login code in the address of a completed page (ANSI); logs what it looked at.
    // False when the page carries no code.
    std::function<bool(const std::string& address, std::string& code)> findCode;
    bool closeBrowserOnClose;      // WM_CLOSE of the frame asks the browser window to close
    bool swallowTitleDoubleClick;  // a double click on the title bar neither maximises nor restores
    bool deleteOnFinalMessage;     // frame and browser window delete their objects once destroyed
};

// The address of a page for the log: the value of every "code=" replaced by "***(N)".
std::string MaskLoginCode(const std::string& address);

class IELoginBrowserWnd;

// The login frame.
class IELoginWnd : public DuiLib::WindowImplBase {
  public:
    explicit IELoginWnd(IELoginPolicy policy);
    ~IELoginWnd() override;

    // Keeps the callback (replacing an earlier one), creates the browser window when there is
    // none (owned by the frame, loading the address) and places it hidden until the first page
    // has loaded.
    void Open(const std::wstring& address, const WebLoginResultFn& onResult);
    // Makes the frame with the game's title at its size; false when the window could not be made.
    bool CreateFrame();
    // Brings the frame to the front, centred, and runs it modally until it closes.
    void RunModal();
    // Places the browser window over the frame (651, 210 from its top-left corner, 761 x 444) and
    // shows or hides it.
    void LayoutBrowser(bool show);
    IELoginBrowserWnd* BrowserWindow() const { return m_browser; }

    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 700;
    static constexpr int kBrowserLeft = 651;
    static constexpr int kBrowserTop = 210;
    static constexpr int kBrowserWidth = 761;
    static constexpr int kBrowserHeight = 444;

  protected:
    LPCTSTR GetWindowClassName() const override { return m_policy.className; }
    std::wstring GetSkinFile() override { return L"XML_MAIN_WINDOW"; }
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;

  private:
    friend class IELoginEventHandler;
    void OnCode(const std::string& code);
    void OnCloseButton();

    IELoginPolicy m_policy;
    // What the page watch hands the frame (the code), run at LoginWndMsg::CodeReceived. Shared with
    // the watch, which the browser control keeps beyond the frame.
    std::shared_ptr<WindowTaskQueue> m_tasks = std::make_shared<WindowTaskQueue>();
    IELoginBrowserWnd* m_browser = nullptr;
    DuiLib::CControlUI* m_minBtn = nullptr;
    DuiLib::CControlUI* m_closeBtn = nullptr;
    WebLoginResultFn m_onResult;
    HICON m_icon = nullptr;  // the launcher's own shell icon, freed with the frame
};

// The browser window of the login frame.
class IELoginBrowserWnd : public DuiLib::WindowImplBase {
  public:
    IELoginBrowserWnd(IELoginPolicy policy, std::wstring address, IELoginWnd& frame,
                      std::shared_ptr<WindowTaskQueue> frameTasks);
    ~IELoginBrowserWnd() override;

  protected:
    LPCTSTR GetWindowClassName() const override { return m_policy.className; }
    std::wstring GetSkinFile() override { return L"XML_MAIN_WINDOW_IE"; }
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;

  private:
    IELoginPolicy m_policy;
    std::wstring m_address;
    IELoginWnd& m_frame;
    std::shared_ptr<WindowTaskQueue> m_frameTasks;
};

// The page watch: posts LoginWndMsg::PageLoaded for every completed document and hands the frame
// the code, through its task queue and LoginWndMsg::CodeReceived, when the address of the top-level
// document carries one. A frame of the page (an advertisement, another site) never hands a code over.
// New windows of the page go as WebPageEvents says.
class IELoginEventHandler : public WebPageEvents {
  public:
    IELoginEventHandler(IELoginWnd& frame, std::shared_ptr<WindowTaskQueue> frameTasks,
                        DuiLib::CWebBrowserUI* browser,
                        std::function<bool(const std::string&, std::string&)> findCode)
        : m_frame(&frame),
          m_frameWindow(frame.GetHWND()),
          m_frameTasks(std::move(frameTasks)),
          m_browser(browser),
          m_findCode(std::move(findCode)) {}
    void DocumentComplete(IDispatch* pDisp, VARIANT* url) override;

  private:
    IELoginWnd* m_frame;  // reached only through the frame's own tasks, which end with it
    HWND m_frameWindow;
    std::shared_ptr<WindowTaskQueue> m_frameTasks;
    DuiLib::CWebBrowserUI* m_browser;  // the control that calls this handler
    std::function<bool(const std::string&, std::string&)> m_findCode;
};

// --- Brisco hall ---

// The login prefix: "https://" + the partner's login host + "/client/game/app/" + the game's app
// id + "/chan/210" (settings of the build).
std::string BriscoLoginPrefix();

class XKLoginEventHandler {
  public:
    // Only a page of the login prefix is looked at; its code is the value of the query parameter
    // named exactly "code" (up to the next "&" or "#"), percent-decoded.
    static bool FindCode(const std::string& address, const std::string& prefix, std::string& code);
};

class XKLoginWnd : public IELoginWnd {
  public:
    XKLoginWnd();
    // The address as UTF-8.
    void Open(const std::string& address, const WebLoginResultFn& onResult);
};

// --- Pellow hall ---

// The redirect key: "https://" + the partner's game-site host + "/oauth2/5686/?code=".
std::string PellowRedirectKey();

class YLLoginEventHandler {
  public:
    // The code follows the redirect key up to the next "&" or "#", percent-decoded. The key counts
    // only at the start of the address: any other page that merely mentions it (the browser's own
    // error page that quotes a failed address included) is ignored.
    static bool FindCode(const std::string& address, const std::string& key, std::string& code);
};

class YLLoginWnd : public IELoginWnd {
  public:
    YLLoginWnd();
};

}  // namespace GAMELAUNCHER
