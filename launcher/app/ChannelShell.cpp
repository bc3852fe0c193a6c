#include "ChannelShell.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>

#include "ChannelClock.h"
#include "ChannelIEBrowserWnd.h"
#include "RuzeWndHost.h"
#include "WebWndHelper.h"
#include "foundation/file_logger.h"
#include "foundation/process_util.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"
#include "telemetry/report_mgr.h"

namespace GAMELAUNCHER {
namespace {

// The library answers before its call returns; one that answers from the UI thread's messages
// (its window, its timers) gets a few seconds, while the login is judged as soon as the opening
// returns. So the messages run here until the answer came, the time limit passed or the program
// was asked to quit (the quit goes back into the queue for the main loop). A page that never
// answers leaves the channel not ready and the start goes on: it must not hold the start.
void WaitForPageAnswer(const bool& answered) {
    const ULONGLONG end = GetTickCount64() + kLoginPageAnswerLimitMs;
    while (!answered) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            WriteLog(L"[common channel] the login page gave no answer in time.");
            return;
        }
        const ULONGLONG left = end - now;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left < 1000 ? left : 1000), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg;
        while (!answered && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Opens the login page in the web-view library, through the channel's web-window helper or in the
// library's login window without a title, and waits for its answer.
void OpenLoginAndWait(RuzeWndHost& host, const WebWndChannel* helper, const std::string& url,
                      const std::string& title, const WebLoginResultFn& onResult,
                      const WebLoginCookieFn& onCookie) {
    if (!host.IsLoaded()) {
        // Without the web-view library no page opens and no result comes: the channel stays
        // not ready and its window waits.
        WriteLog(L"[common channel] no web view for the login page (%d bytes).", static_cast<int>(url.size()));
        return;
    }
    auto answered = std::make_shared<bool>(false);
    RuzeMessageCallback message = [onResult, answered](const int& code, const std::string& text,
                                                       const CORVEXDLL::tagPFUserInfo& info) {
        *answered = true;
        // Called by the library: nothing may be thrown back into it.
        try {
            return onResult ? onResult(code, text, info) : false;
        } catch (...) {
            WriteLog(L"[common channel] login page result handling failed.");
            return false;
        }
    };
    RuzeCookieCallback cookie;
    if (onCookie) {
        cookie = [onCookie](std::string first, std::string value) {
            try {
                return onCookie(std::move(first), std::move(value));
            } catch (...) {
                WriteLog(L"[common channel] login page cookie handling failed.");
                return false;
            }
        };
    }
    if (helper) {
        WebWndHelper pages(*helper, host);
        pages.SetLoginTitle(title);
        pages.OpenLoginPage(url, message, cookie);
    } else {
        host.SetMessageCallback(message);
        if (cookie) host.SetCookieCallback(cookie);
        host.OpenLoginWindow(url.c_str(), "");
    }
    WaitForPageAnswer(*answered);
}

// webView: the web-view component's host, asked for when a page opens (the process's is loaded on
// first use).
ChannelShell RealShell(const std::function<RuzeWndHost&()>& webView) {
    ChannelShell shell;
    shell.openUrl = [](const std::wstring& url) { OpenWebAddressWithShell(url); };
    shell.startProgram = [](const std::wstring& file, const std::wstring& params, const std::wstring& folder) {
        // No error box: the program starts while the launcher exits.
        return StartProgramWithoutErrorBox(file, params, folder);
    };
    shell.endProcessByName = [](const std::wstring& exeName) { return KillProcessByName(exeName); };
    shell.openLoginPage = [webView](const std::string& url, const WebLoginResultFn& onResult,
                                    const WebLoginCookieFn& onCookie) {
        OpenLoginAndWait(webView(), nullptr, url, "", onResult, onCookie);
    };
    shell.openHelperLoginPage = [webView](WebWndChannel channel, const std::string& url,
                                          const std::string& title, const WebLoginResultFn& onResult,
                                          const WebLoginCookieFn& onCookie) {
        OpenLoginAndWait(webView(), &channel, url, title, onResult, onCookie);
    };
    shell.sendText = [webView](const std::string& text) { webView().SendText(text.c_str()); };
    shell.openPayWindow = [](HWND parent, const std::wstring& url) {
        // Nobody keeps the pop-up: it deletes itself once destroyed.
        ChannelIEBrowserWnd::Open(std::make_unique<ChannelIEBrowserWnd>(), parent, url);
    };
    shell.openUrlWindow = [webView](const std::string& url, int width, int height, int flag) {
        webView().OpenUrlWindow(url.c_str(), width, height, flag);
    };
    shell.openWebViewPage = [webView](const std::string& url) { webView().OpenUrl(url.c_str()); };
    shell.openKeyedWindow = [webView](const std::string& key, const std::string& url, bool useKey) {
        RuzeWndHost& host = webView();
        if (useKey)
            host.OpenUrlInKeyedWindow(key.c_str(), url.c_str());
        else
            host.OpenUrlWindow(url.c_str(), 1200, 850, 0);
    };
    shell.sleep = [](unsigned ms) { ChannelClock::Real().sleep(ms); };
    shell.messageBox = [](HWND owner, const std::wstring& text, const std::wstring& caption, unsigned type) {
        return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
    };
    shell.report = [](const std::string& eventId, const std::string& label, const std::string& result) {
        ReportMgr::GetInstance().Report(eventId, label, 0, result, "pc_clientreport", "");
    };
    return shell;
}

}  // namespace

ChannelShell& ChannelShell::Real() {
    static ChannelShell shell = RealShell(&RuzeWndHost::GetInstance);
    return shell;
}

ChannelShell ChannelShell::OverWebView(RuzeWndHost& webView) {
    return RealShell([&webView]() -> RuzeWndHost& { return webView; });
}

namespace {
// Judged on what the address means once decoded (the web view decodes it as well), though it is
// handed on as it came.
bool AcceptWebAddress(const std::wstring& tag, const std::string& url) {
    if (IsWebAddress(Utf8ToWide(UrlDecode(url)))) return true;
    WriteLog(L"%ls page refused, not a web address (%d bytes).", tag.c_str(), static_cast<int>(url.size()));
    return false;
}
}  // namespace

bool OpenWebAddressInUrlWindow(ChannelShell& shell, const std::wstring& tag, const std::string& url, int width,
                               int height, int flag) {
    if (url.empty() || !AcceptWebAddress(tag, url)) return false;
    shell.openUrlWindow(url, width, height, flag);
    return true;
}

bool OpenWebAddressInWebView(ChannelShell& shell, const std::wstring& tag, const std::string& url) {
    if (url.empty() || !AcceptWebAddress(tag, url)) return false;
    shell.openWebViewPage(url);
    return true;
}

bool OpenWebAddressInKeyedWindow(ChannelShell& shell, const std::wstring& tag, const std::string& key,
                                 const std::string& url, bool useKey) {
    if (url.empty() || !AcceptWebAddress(tag, url)) return false;
    shell.openKeyedWindow(key, url, useKey);
    return true;
}

}  // namespace GAMELAUNCHER
