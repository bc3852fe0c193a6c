#pragma once
// The Jovix edition's SDK object. This build ships no Jovix SDK: the operations that would drive it
// do nothing, nobody is ever logged in, the user id and token stay empty and no result message
// reaches the login window. A build with the SDK puts it behind these operations; the SDK then
// reports to the login window with the messages below (wParam the kind, lParam a text handed out by
// HandOutResultText, or null; the window takes it back with TakeResultText).
#include <windows.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

class JovixSdkHelper {
  public:
    static constexpr UINT kInitResult = 0x5F5;
    static constexpr UINT kLoginResult = 0x5F6;
    static constexpr UINT kGameLoginResult = 0x5F7;

    static JovixSdkHelper& GetInstance();

    void SetAppKey(const std::string& appKey) { m_appKey = appKey; }
    void Init(HWND loginWindow, int flags);
    void Login(HWND loginWindow);
    void AfterLogin(HWND loginWindow);
    void Logout();
    void Pay(const std::string& serverId, const std::string& roleId);
    void NotifyExit();
    // The texts of the result messages. Any program of the session can post those messages with any
    // lParam, so the window reads and frees only a text handed out here: HandOutResultText keeps a
    // copy and gives its address; TakeResultText gives the text of such an address once and frees
    // it, and "" for null or any value not handed out (nothing read or freed). Any thread.
    LPARAM HandOutResultText(const std::string& text);
    std::string TakeResultText(LPARAM text);
    // A second instance's command line: split into its arguments, which are kept for the SDK (this
    // build's SDK takes nothing from them). An empty line keeps the arguments before it.
    void HandleCommandLine(const std::wstring& commandLine);
    // The arguments of the last command line handed over, in order.
    const std::vector<std::wstring>& CommandLineArgs() const { return m_commandLineArgs; }

    bool IsLoggedIn() const { return m_loggedIn; }
    const std::string& Account() const { return m_account; }
    const std::string& AppKey() const { return m_appKey; }
    const std::string& UserId() const { return m_userId; }
    const std::string& Token() const { return m_token; }

  private:
    JovixSdkHelper() = default;

    std::string m_account;
    std::string m_appKey;
    std::string m_userId;
    std::string m_token;
    std::vector<std::wstring> m_commandLineArgs;
    bool m_loggedIn = false;
    std::mutex m_textsLock;
    std::set<const std::string*> m_texts;
};
