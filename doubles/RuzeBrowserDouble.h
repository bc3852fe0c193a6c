#pragma once
// Double of the web-view library ruzeBrowserDll.dll, shared by the library build (the exports in
// ruze_browser_double.cpp) and by in-process tests, which make a BrowserDllHost over it.
//
// It plays a login page: the steps of its scenario run in order inside RunMessageLoop, a real
// message loop that also runs the launcher's own windows and posted work:
//   js=<command>|<args>    the page calls the script bridge of the page opened by OpenPage
//   wait=<text>            the page waits (at most 30 s) for a reply, since its last command,
//                          that contains the text
//   quit                   the page closes the loop itself
//   result=<code>[|<user>] a result to the result callback of OpenPageWithCallbacks, whose record
//                          has the user id (default "user-from-page") as its third text
//   text=<value>           the value to the text callback of OpenPageWithCallbacks
//   init=<n>               the result of Initialize (default 0)
// Replies may come from any thread; they are recorded and posted to the loop's thread. The loop
// ends on WM_QUIT or after its time limit (90 s); with no page open it returns at once, as the
// library's sub-processes do. Every call, page command, reply and opened address is recorded.
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IBrowserDll.h"

namespace doubles {

class RuzeBrowserDouble final : public IBrowserDll {
  public:
    // recordFile: where each record line is appended as well (empty: kept in memory only).
    explicit RuzeBrowserDouble(std::wstring recordFile = std::wstring());

    // Adds the steps of a scenario text: entries separated by ";" or line feeds.
    void AddScenario(const std::string& text);
    void SetLoopLimitMs(unsigned ms) { m_loopLimitMs = ms; }
    // Whether OpenPage refuses a file page that does not exist (on by default).
    void SetCheckPageFiles(bool check) { m_checkPageFiles = check; }

    // Test side: calls the page's script callback now, on the calling thread, with a recording
    // reply; false when no page is open.
    bool Call(const std::string& command, const std::string& args);
    // Waits until some reply contains the text; true when one did within ms.
    bool WaitForReply(const std::string& text, unsigned ms);
    std::vector<std::string> Replies() const;
    std::vector<std::string> Records() const;
    bool HasPage() const { return static_cast<bool>(m_script); }
    // Drops the page's callbacks (what DestroyBrowserDll does).
    void Release();

    void Reserved() override;
    int Initialize(HINSTANCE instance, const std::wstring& cacheFolder, const std::wstring& language,
                   bool showWebMenu) override;
    void RunMessageLoop() override;
    void Shutdown() override;
    void OpenUrlWindow(const std::wstring& url, int width, int height) override;
    void OpenPayWindow(const std::wstring& url, int width, int height) override;
    void CloseAllWindows() override;
    void* OpenPageWithCallbacks(const std::wstring& url, BrowserResultCallback onResult,
                                BrowserTextCallback onText) override;
    void* OpenPage(const std::wstring& url, BrowserScriptCallback onScript) override;
    void LoadUrl(int window, const std::wstring& url) override;

  private:
    struct Step {
        std::string kind;  // "js", "wait", "quit", "result", "text"
        std::string a;
        std::string b;
    };
    // What replies reach, also after the page object is gone.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> replies;
        std::vector<std::string> records;
        std::wstring recordFile;
        DWORD loopThread = 0;
        void Record(const std::string& line);
    };

    JsReply MakeReply();
    // Runs steps until one must wait; false once the page asked to quit.
    bool Advance();

    std::shared_ptr<Shared> m_shared;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    size_t m_repliesAtLastCommand = 0;
    DWORD m_waitStarted = 0;
    int m_initResult = 0;
    unsigned m_loopLimitMs = 90000;
    bool m_checkPageFiles = true;
    BrowserScriptCallback m_script;
    BrowserResultCallback m_result;
    BrowserTextCallback m_text;
};

}  // namespace doubles
