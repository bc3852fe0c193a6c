#pragma once
// The binding of a Steam account to a union account of the maker's platform: asks the
// union-account service what kind of user the Steam ticket belongs to, reports a bound user at
// once, and otherwise opens the binding window (BindMrvWnd) over the game's window, whose login or
// sign-up goes to the service too. Results go to the channel's callback as (code, data).
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "AccountBindRequest.h"
#include "ChannelShell.h"

class ThreadDispatcher;
namespace Json {
class Value;
}

namespace GAMELAUNCHER {

using BindResultFn = std::function<void(const int& code, const std::string& data)>;

// Result codes handed to the result callback.
constexpr int kBindOk = 0;
constexpr int kBindRequestFailed = -1;  // "Request failed!"
constexpr int kBindDataError = -2;      // "data error!"
constexpr int kBindCloseGame = -100;    // "close game."

class MrvAccountBinder {
  public:
    // Opens the binding window for the upgrade-only flag and returns when it has ended.
    using WindowOpener = std::function<void(bool upgradeOnly)>;

    // The program's binder: the build's service, and the binding window (BindMrvWnd).
    static MrvAccountBinder& GetInstance();
    // A binder that asks the service at that origin (https://...) and whose window is the opener's
    // (null: the binding window).
    explicit MrvAccountBinder(std::string serviceAddress = DefaultServiceAddress(),
                              WindowOpener openWindow = nullptr);
    ~MrvAccountBinder();

    // Stores the values of one binding (no request), with the shell of the channel that asked for
    // it, through which the binding window opens pages. Runs on the UI thread, which is also where
    // the binding window will run.
    void Start(ChannelShell& shell, HWND owner, BindResultFn callback, const std::string& opId,
               const std::string& gameId, const std::string& ticket, const std::string& officialWeb);
    // The usertypes call; its answer goes to OnUserTypesAnswer on the request's thread.
    void QueryUserTypes();
    void OnUserTypesAnswer(const int& result, const std::string& text);
    // The bind and upgrade calls of the window; their answers are read by ParseBindAnswer and
    // ParseUpgradeAnswer and handed to the handler, on the request's thread.
    void Bind(AccountAnswerFn handler, int isLogin, const std::string& user, const std::string& password,
              const std::string& passwordAgain);
    void Upgrade(AccountAnswerFn handler, const std::string& user, const std::string& password);
    // Opens the window modally over the owner and returns when it has ended.
    void OpenBindWindow(bool upgradeOnly);
    // Runs one request on a new detached thread.
    void PostAsync(const std::string& url, const std::string& body, AccountAnswerFn handler);

    // The stored callback, called with (code, data); nothing without one.
    void ReportResult(int code, const std::string& data);
    std::string OfficialWeb() const;
    // The shell of the binding's channel (the real shell before any binding).
    ChannelShell& Shell() const;

    // The form bodies, every value form-encoded.
    std::string UserTypesBody() const;
    std::string BindBody(int isLogin, const std::string& user, const std::string& password,
                         const std::string& passwordAgain) const;
    std::string UpgradeBody(const std::string& user, const std::string& password) const;

    // The service's origin this binder asks.
    const std::string& ServiceAddress() const { return m_serviceAddress; }
    // The build's service origin (https://... from the build's settings).
    static std::string DefaultServiceAddress();
    // The maker's web address, opened from the window when the official address is empty.
    static std::string DefaultWebAddress();

  private:
    struct Values {
        HWND owner = nullptr;
        BindResultFn callback;
        std::string opId, gameId, ticket, officialWeb;
        ChannelShell* shell = &ChannelShell::Real();
    };
    Values Snapshot() const;
    // The binding window over the stored owner, modal.
    void RunBindWindow(bool upgradeOnly);

    const std::string m_serviceAddress;
    const WindowOpener m_openWindow;
    mutable std::mutex m_lock;
    Values m_values;
    // Hands the opening of the window from a request's thread to the UI thread.
    std::unique_ptr<ThreadDispatcher> m_uiThread;
};

// The bind answer: (result, "request error!") for a failed request; (code, msg) for a code other
// than 0; (0, osdk_user_id) from the base64 JSON of "osdk_ticket"; (-1, "data error!") otherwise.
void ParseBindAnswer(const int& result, const std::string& text, const AccountAnswerFn& handler);
// The upgrade answer: as ParseBindAnswer, with "data"."mrv_account" for code 0.
void ParseUpgradeAnswer(const int& result, const std::string& text, const AccountAnswerFn& handler);
// "code" of an answer object: an int as it is, a text as a decimal number; a missing member, another
// type or a text that is no decimal number gives the fallback.
int AnswerCode(const Json::Value& answer, int fallback);

}  // namespace GAMELAUNCHER
