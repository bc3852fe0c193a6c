/*
 * Gives the hall channels their common ground: splitting the command line, reading custom.dat,
 * opening web addresses and running the login page. System calls go through ChannelShell, a table
 * of functions that tests can replace as a whole. HandleArgsFrom splits and masks the command line
 * and leaves the decision to the channel's CheckArgs. OpenWebLoginPage blocks in a message loop
 * until the page answered; the answer reaches OnWebLoginResult, and m_failed tells the outcome.
 * OnAction later either reports the start or asks the window to try again, depending on m_ready.
 */
#include "HallChannelState.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

#include <memory>

#include "ChannelArgs.h"
#include "ChannelContext.h"
#include "ChannelIEBrowserWnd.h"
#include "LauncherApp.h"
#include "LauncherBaseWnd.h"
#include "LauncherWndMsg.h"
#include "MsgBoxWnd.h"
#include "RuzeWndHost.h"
#include "TextUtil.h"
#include "foundation/process_util.h"
#include "foundation/string_util.h"
#include "telemetry/report_mgr.h"

namespace GAMELAUNCHER {
namespace {

// How long the UI thread waits for the login page's answer. The page waits for the player, so the
// limit is generous; it only keeps a library that never answers from holding the start forever.
constexpr ULONGLONG kLoginPageAnswerLimitMs = 15 * 60 * 1000;

// The library answers on the UI thread, from that thread's messages (its window, its timers), and
// the login is judged as soon as the opening call returns. So the messages run here until the
// answer came, the time limit passed or the program was asked to quit (the quit goes back into
// the queue for the main loop).
void WaitForPageAnswer(const bool& answered) {
    // GetTickCount64 does not wrap in practice, so a plain comparison with the end time is enough.
    // The limit is 15 * 60 * 1000 = 900000 ms.
    const ULONGLONG end = GetTickCount64() + kLoginPageAnswerLimitMs;
    while (!answered) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            qvapp::WriteLog(L"[common channel] the login page gave no answer in time.");
            return;
        }
        const ULONGLONG left = end - now;
        // Sleeps at most one second at a time, or less near the end: with 300 ms left it waits
        // 300. MWMO_INPUTAVAILABLE makes it return for messages that were already seen but not
        // removed; without it the loop could sleep while they lie in the queue.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left < 1000 ? left : 1000), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg;
        // The flag is tested before each message, so nothing more is dispatched once the answer
        // came; the remaining messages stay for the main loop.
        while (!answered && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // PeekMessageW has removed the quit message, so it is posted again with the same
                // exit code; otherwise the main loop would never see it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

ChannelShell RealShell() {
    ChannelShell shell;
    shell.openUrl = [](const std::wstring& url) {
        ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
    shell.startProgram = [](const std::wstring& file, const std::wstring& params,
                            const std::wstring& folder) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;  // no error box while exiting
        info.lpFile = file.c_str();
        info.lpParameters = params.c_str();
        info.lpDirectory = folder.c_str();
        info.nShow = SW_SHOWNORMAL;
        // The call can succeed without a new process, for instance when a running program takes
        // over the request. Only a process handle counts as started.
        if (!ShellExecuteExW(&info) || !info.hProcess) return false;
        CloseHandle(info.hProcess);  // the launcher does not wait for it
        return true;
    };
    shell.endProcessByName = [](const std::wstring& exeName) { return KillProcessByName(exeName); };
    shell.openLoginPage = [](const std::string& url, const WebLoginResultFn& onResult,
                             const WebLoginCookieFn& onCookie) {
        RuzeWndHost& host = RuzeWndHost::GetInstance();
        if (!host.IsLoaded()) {
            // Without the web-view library no page opens and no result comes: the channel stays
            // not ready and its window waits.
            qvapp::WriteLog(L"[common channel] no web view for the login page (%d bytes).",
                            static_cast<int>(url.size()));
            return;
        }
        // Shared with the callback because the host keeps that after this function has returned,
        // for example after the time limit. A late answer then still writes to live memory, not to
        // a dead stack variable.
        auto answered = std::make_shared<bool>(false);
        // The flag is set before the handler runs, so the wait below ends even when the handler
        // throws.
        host.SetMessageCallback([onResult, answered](const int& code, const std::string& text,
                                                     const CORVEXDLL::tagPFUserInfo& info) {
            *answered = true;
            // Called by the library: nothing may be thrown back into it.
            try {
                return onResult ? onResult(code, text, info) : false;
            } catch (...) {
                qvapp::WriteLog(L"[common channel] login page result handling failed.");
                return false;
            }
        });
        if (onCookie) {
            host.SetCookieCallback([onCookie](std::string first, std::string cookie) {
                try {
                    return onCookie(std::move(first), std::move(cookie));
                } catch (...) {
                    qvapp::WriteLog(L"[common channel] login page cookie handling failed.");
                    return false;
                }
            });
        }
        // Both callbacks are registered before the window opens, since the library may answer
        // during the opening call. In that case the wait below returns at once.
        host.OpenLoginWindow(url.c_str(), "");
        WaitForPageAnswer(*answered);
    };
    shell.openPayWindow = [](HWND parent, const std::wstring& url) {
        // Nobody keeps the pop-up: it deletes itself once destroyed.
        auto* wnd = new ChannelIEBrowserWnd();
        wnd->Open(parent, url);
    };
    shell.sleep = [](unsigned ms) { Sleep(ms); };
    shell.report = [](const std::string& eventId, const std::string& label, const std::string& result) {
        ReportMgr::GetInstance().Report(eventId, label, 0, result, "pc_clientreport", "");
    };
    return shell;
}

ChannelShell& RealShellInstance() {
    // Built on the first use and kept for the whole run, so callers may hold the reference.
    static ChannelShell shell = RealShell();
    return shell;
}

// Not owned: the test keeps its shell alive as long as it is set here, and passing null to
// SetForTesting brings the real one back.
const ChannelShell* g_testShell = nullptr;

// "(%d,%d,%d,%d)"; zeros when the text does not match.
RECT ParseRectText(const std::string& text) {
    RECT rc{0, 0, 0, 0};
    int l = 0, t = 0, r = 0, b = 0;
    // All four numbers must be read: "(10,20,110,50)" gives left 10, top 20, right 110 and bottom
    // 50, while "(10,20,110)" leaves the zeros and not a half-filled rectangle.
    if (sscanf(text.c_str(), "(%d,%d,%d,%d)", &l, &t, &r, &b) == 4) rc = RECT{l, t, r, b};
    return rc;
}

}  // namespace

const wchar_t* const kWebPageProcess = L"corvexWebEngine.exe";

ChannelShell& ChannelShell::Current() {
    return g_testShell ? *const_cast<ChannelShell*>(g_testShell) : RealShellInstance();
}

void ChannelShell::SetForTesting(const ChannelShell* shell) { g_testShell = shell; }

bool HallChannelState::HandleArgs(int* err, ChannelContext*) {
    return HandleArgsFrom(GetCommandLineW(), err);
}

bool HallChannelState::HandleArgsFrom(const std::wstring& commandLine, int* err) {
    int code = kArgsOk;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    // Masked before anything is logged, because the raw command line can carry the player's login
    // code or token.
    std::wstring shown = ChannelArgs::MaskSecrets(commandLine, SecretKeys());
    qvapp::WriteLog(L"%ls handle args:%ls ", m_tag.c_str(), shown.c_str());
    std::vector<std::wstring> args;
    if (argv) {
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
        // The array belongs to the caller of CommandLineToArgvW and is one block; the texts were
        // copied into args, so it can go here.
        LocalFree(argv);
    }
    // The program's own name counts as the first argument, so MinimumArgCount has to include it.
    // The null test covers a command line that could not be split.
    if (!argv || argc <= 0 || args.size() < MinimumArgCount()) {
        qvapp::WriteLog(L"%ls args(%d) ", m_tag.c_str(), argv ? argc : 0);
        code = kArgsCannotSplit;
    } else {
        code = CheckArgs(ChannelArgs::ReadPrefixForm(args, PrefixKeys()));
    }
    // The caller may pass null when only success matters; the return value says the same as
    // kArgsOk.
    if (err) *err = code;
    return code == kArgsOk;
}

void HallChannelState::OnAction() {
    LauncherApp& app = LauncherApp::GetInstance();
    if (m_ready) {
        qvapp::WriteLog(L"%ls on action succ. ", m_tag.c_str());
        app.ReportHardwareInfo();
        app.ReportStartAndLaunch();
        return;
    }
    qvapp::WriteLog(L"%ls on action failed then try later. ", m_tag.c_str());
    // Posted, not sent: the call returns at once and the next attempt comes from the message loop
    // instead of nesting here. A broken link stops the retries, since waiting would not make the
    // channel ready.
    if (!m_linkBroken && m_pWnd && IsWindow(m_pWnd->GetHWND()))
        PostMessageW(m_pWnd->GetHWND(), LauncherWndMsg::ActionRetry, 0, 0);
}

void HallChannelState::OnRevGameClosed() { LauncherApp::GetInstance().ExitApp(true, true); }

void HallChannelState::OnRevKickedOut() {
    LauncherApp& app = LauncherApp::GetInstance();
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"Please restart the game.") + UiText(L"cause:") + UiText(L"invalid user token");
    box.applyText = UiText(L"OK");
    box.parent = app.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    // The launcher ends when the player answers the box, so the notice can be read first.
    box.callback = [](std::wstring, std::wstring, std::wstring&, int) {
        LauncherApp::GetInstance().ExitApp(true, true);
        return 0;
    };
    app.ShowMessageBox(box);
}

std::string HallChannelState::UrlFromParams(const std::string& params) {
    Json::Value root;
    Json::Reader reader;
    // isObject must come before the member access, because indexing a JSON value that is no object
    // is an error in the library. Bad JSON, another type or a missing url all give an empty text,
    // which OpenDecodedUrl ignores.
    if (!reader.parse(params, root, false) || !root.isObject() || !root["url"].isString())
        return std::string();
    return root["url"].asString();
}

bool HallChannelState::IsWebAddress(const std::string& url) {
    std::string head = url.substr(0, 8);
    for (auto& c : head) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return (head.compare(0, 7, "http://") == 0 && url.size() > 7) || (head == "https://" && url.size() > 8);
}

void HallChannelState::OpenDecodedUrl(const std::string& url) {
    if (url.empty()) return;
    std::string decoded = UrlDecode(url);
    // The address comes from the game or a page: a file, share or program path is never opened.
    if (!IsWebAddress(decoded)) {
        qvapp::WriteLog(L"%ls open url refused, not a web address (%d bytes).", m_tag.c_str(),
                        static_cast<int>(decoded.size()));
        return;
    }
    ChannelShell::Current().openUrl(qvapp::Utf8ToWide(decoded));
}

void HallChannelState::OpenUrl(std::string params, int openMode) {
    (void)openMode;
    OpenDecodedUrl(UrlFromParams(params));
}

bool HallChannelState::LoadResource() {
    if (!CommonChannelState::LoadResource()) return false;
    std::string text = qvapp::ReadFileHead(qvapp::ExeDirectory() + L"res\\data\\custom.dat", 4096);
    // The text ends at the first null character; without one, find gives npos and substr keeps
    // everything read, at most 4096 bytes. A missing or unreadable file does not fail the loading,
    // and the settings stay as they are.
    ApplyCustomRow(text.substr(0, text.find('\0')));
    return true;
}

void HallChannelState::ApplyCustomRow(const std::string& text) {
    // Created when missing, so the channel has a configuration even if the text below cannot be
    // parsed.
    if (!m_spConfig) m_spConfig = std::make_shared<CustomConfig>();
    CustomConfig& c = *m_spConfig;
    const CustomDatRow row = CustomRow();
    // A channel without the key keeps the window visible, whatever the file says.
    if (!row.wndVisible) c.wnd_visible = CustomConfig().wnd_visible;
    Json::Value root;
    Json::Reader reader;
    // The visibility above is settled before this exit, so it holds for an unreadable file too;
    // the other settings then keep their earlier values.
    if (!reader.parse(text, root, false) || !root.isObject()) return;
    auto readText = [&](const char* key, std::string& out) {
        if (root[key].isString()) out = root[key].asString();
    };
    auto readRect = [&](const char* key, RECT& out) {
        // A missing key keeps the old rectangle, but a text that does not match the form sets it
        // to zeros.
        if (root[key].isString()) out = ParseRectText(root[key].asString());
    };
    if (row.buttons) {
        readText("service_url", c.service_url);
        readText("join_url", c.join_url);
        readRect("wnd_btn_service_rc", c.wnd_btn_service_rc);
        readRect("wnd_btn_joinpalvo_rc", c.wnd_btn_joinpalvo_rc);
    }
    // Each group is read only if the channel's row asks for it, so keys in the file that the
    // channel does not use have no effect.
    if (row.loginPage) readText("login_page_url", c.login_page_url);
}

void HallChannelState::AddHallUserBlock(Json::Value& launch, const CORVEXDLL::tagPFUserInfo& user) {
    // These names are the keys the launch text carries; renaming one changes what the game
    // receives.
    launch["user_id"] = user.user_id;
    launch["user_key"] = user.user_key;
    launch["pf_key"] = user.pf_key;
    launch["pf"] = user.pf;
    launch["gkey"] = user.gkey;
    launch["is_adult"] = user.is_adult;
    launch["vip_level"] = user.vip_level;
    launch["login_server_id"] = user.login_server_id;
    launch["login_time"] = user.login_time;
}

void HallChannelState::EndStalePageProcesses() {
    ChannelShell& shell = ChannelShell::Current();
    // Ends the processes by name in three rounds, without looking at the outcome. It does not wait
    // afterwards, so a caller that needs a pause adds its own.
    for (int i = 0; i < 3; ++i) shell.endProcessByName(kWebPageProcess);
}

bool HallChannelState::OpenWebLoginPage(const std::string& url, bool waitAfterEnding, bool reportOpen,
                                        const WebLoginCookieFn& onCookie) {
    ChannelShell& shell = ChannelShell::Current();
    // The address is built from settings and the command line: a file, share or program path is
    // never handed to the web view.
    if (!IsWebAddress(url)) {
        qvapp::WriteLog(L"%ls login page refused, not a web address (%d bytes).", m_tag.c_str(),
                        static_cast<int>(url.size()));
        // The result means "not failed", not "logged in". Where no answer comes, m_failed stays as
        // the caller left it, so a caller that wants silence to count as failure sets it first.
        return !m_failed;
    }
    EndStalePageProcesses();
    if (waitAfterEnding) shell.sleep(500);
    if (reportOpen) shell.report("81003", "open login window", "open success");
    // The host keeps this callback, and it points back to the channel, so the channel has to live
    // as long as an answer can arrive.
    WebLoginResultFn onResult = [this](const int& code, const std::string& text,
                                       const CORVEXDLL::tagPFUserInfo& info) {
        return OnWebLoginResult(code, text, info);
    };
    shell.openLoginPage(url, onResult, onCookie);
    // The call above returns only after the answer or the end of the wait, so m_failed already
    // holds what OnWebLoginResult decided.
    return !m_failed;
}

void HallChannelState::ReportWebLoginResult() {
    ChannelShell::Current().report("80301", "from web login", "");
}

void HallChannelState::FailWebLogin(const std::string& label) {
    // Called while a result is handled, this flag makes the waiting OpenWebLoginPage return false;
    // the exit code tells the same to whoever started the launcher.
    m_failed = true;
    LauncherExitCode = kExitPartnerLoginFailed;
    ChannelShell::Current().report("80302", label, "");
}

std::string HallChannelState::BuildLaunchText(const std::function<void(Json::Value&)>& addOwn) const {
    return BuildCommonGameParams([&](void* object) {
        // The common builder passes its JSON object as a plain pointer, so the cast is right only
        // while that object is a Json::Value. An empty addOwn adds nothing.
        if (addOwn) addOwn(*static_cast<Json::Value*>(object));
    });
}

}  // namespace GAMELAUNCHER
