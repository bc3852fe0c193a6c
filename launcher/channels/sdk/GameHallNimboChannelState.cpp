#include "GameHallNimboChannelState.h"

#include <json/json.h>

#include "ChannelHost.h"
#include "foundation/bounded_call_queue.h"
#include "foundation/file_logger.h"
#include "foundation/thread_dispatcher.h"
#include "foundation/string_util.h"
#include "foundation/window_helpers.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kHallTag[] = L"[Nimbogame hall]";
const wchar_t kLobbyTag[] = L"[Nimbogame lobby channel]";
const wchar_t kAuthTag[] = L"[Nimbo gamehall]";
const wchar_t kAuthKey[] = L"auth_key";
const wchar_t kUidKey[] = L"uid";
const wchar_t kExtraInfoKey[] = L"extraInfo";
const wchar_t kLibraryName[] = L"NimboGameLauncher.dll";

// The library's exports.
using UserAuthenticFn = int(__cdecl*)(HWND gameWindow);
using OpenNimboGameFn = void(__cdecl*)();
using OpenPayUrlFn = void(__cdecl*)(const char* utf8Url);

// ZK_UserAuthentic: 2 keeps the game, 1 lets it have the focus and is then closed, anything else
// closes it.
constexpr int kAuthKeepGame = 2;
constexpr int kAuthFocusThenClose = 1;

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK TakeFirstGameWindow(HWND window, LPARAM param) {
    WindowSearch& search = *reinterpret_cast<WindowSearch*>(param);
    if (GetParent(window) != nullptr || !IsWindowVisible(window)) return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId) return TRUE;
    search.found = window;
    return FALSE;
}

void CloseGameWindow(HWND window) {
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
}

std::wstring Masked(const std::wstring& secret) { return L"***(" + std::to_wstring(secret.size()) + L")"; }
}  // namespace

GameHallNimboChannelState::GameHallNimboChannelState(ChannelSeams seams)
    : StandardChannelState(kLobbyTag, kHallTag, seams), m_hall(std::make_unique<BoundedCallQueue>()) {}

GameHallNimboChannelState::~GameHallNimboChannelState() = default;

ArgsRule GameHallNimboChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Colon;
    rule.minimumCount = 4;  // the program and the three values
    return rule;
}

// The hall's key is the player's login; it never reaches the log.
std::vector<std::wstring> GameHallNimboChannelState::SecretKeys() const {
    return {std::wstring(kAuthKey) + L":"};
}

int GameHallNimboChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& values) {
    auto key = values.find(kAuthKey), uid = values.find(kUidKey), extra = values.find(kExtraInfoKey);
    if (key == values.end() || uid == values.end() || extra == values.end()) return FailMissingOption();
    m_userKey = key->second;
    m_userId = uid->second;
    m_pfKey = extra->second;
    if (!m_userKey.empty() && !m_userId.empty() && !m_pfKey.empty()) {
        m_ready = true;
        return kArgsOk;
    }
    WriteLog(L"%ls params (%ls,%ls,%ls) is null. ", kHallTag, Masked(m_userKey).c_str(), m_userId.c_str(),
             m_pfKey.c_str());
    return FailLobbyConnect();
}

PartnerLibrary GameHallNimboChannelState::HallLibrary() const {
    PartnerLibrary library(kLibraryName, LibraryFolder());
    library.Load(true);
    return library;
}

HWND GameHallNimboChannelState::FindGameWindow(DWORD processId) {
    WindowSearch search{processId, nullptr};
    EnumWindows(TakeFirstGameWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void GameHallNimboChannelState::OnChannelNotify() {
    ChannelHost& host = Host();
    HWND game = host.GetGameMainWindow();
    const DWORD processId = host.GetGameProcessId();
    const PartnerLibrary library = HallLibrary();
    const auto authenticate = library.Find<UserAuthenticFn>("ZK_UserAuthentic");
    if (!authenticate) {
        // Without the hall's word the game may not run.
        WriteLog(L"%ls user auth res(%d)", kAuthTag, 0);
        CloseGameWindow(game);
        return;
    }
    if (!game) game = FindGameWindow(processId);
    const unsigned round = ++m_authRound;
    m_authSettled = false;
    try {
        if (!m_ui) m_ui = std::make_shared<ThreadDispatcher>();
    } catch (...) {
        OnAuthRefused(round, game, L"its answer has no way back to the launcher");
        return;
    }
    // The library answers on its own thread; the answer comes back to this one. A library that
    // blocks must not freeze the launcher's window, nor keep the end of the game from running.
    std::weak_ptr<ThreadDispatcher> ui = m_ui;
    const bool asked = m_hall->Post(
        [this, ui, authenticate, game, round] {
            const int result = authenticate(game);
            if (auto back = ui.lock()) back->Post(0, [this, round, game, result] { OnAuthAnswer(round, game, result); });
        },
        static_cast<DWORD>(AuthAnswerLimitMs()));
    if (!asked) {
        OnAuthRefused(round, game, L"it did not return from an earlier call");
        return;
    }
    m_ui->Post(AuthAnswerLimitMs(), [this, round, game] {
        OnAuthRefused(round, game, L"it did not answer in time");
    });
}

void GameHallNimboChannelState::OnAuthAnswer(unsigned round, HWND game, int result) {
    if (round != m_authRound || m_authSettled) {
        WriteLog(L"%ls user auth res(%d) came too late: not used.", kAuthTag, result);
        return;
    }
    m_authSettled = true;
    if (result == kAuthKeepGame || result == kAuthFocusThenClose) {
        EnableWindow(game, TRUE);
        SetFocus(game);
    }
    WriteLog(L"%ls user auth res(%d)", kAuthTag, result);
    if (result == kAuthKeepGame) {
        BringWindowToFront(game, false);
        return;
    }
    CloseGameWindow(game);
}

void GameHallNimboChannelState::OnAuthRefused(unsigned round, HWND game, const wchar_t* why) {
    if (round != m_authRound || m_authSettled) return;
    m_authSettled = true;
    WriteLog(L"%ls the hall's library gave no answer to the game's authentication within %d ms (%ls): counted as a "
             L"refusal.",
             kAuthTag, AuthAnswerLimitMs(), why);
    CloseGameWindow(game);
}

void GameHallNimboChannelState::OnNotifyExit() {
    if (!m_ready) return;
    const auto openHall = HallLibrary().Find<OpenNimboGameFn>("ZK_OpenNimboGame");
    // The launcher is ending: the hall's word gets a few seconds from now, not the end itself, also
    // when an earlier call (the game's authentication) still runs.
    if (openHall &&
        m_hall->Call([openHall] { openHall(); }, kExitCallMs, kExitCallMs) != BoundedCallQueue::Outcome::Returned)
        WriteLog(L"%ls the hall's library did not take the launcher's end within %lu ms.", kHallTag, kExitCallMs);
}

void GameHallNimboChannelState::OpenPayPage(const std::string& params) {
    if (!m_ready) return;
    // The address goes to the hall's library as the game gave it, undecoded.
    const std::string url = UrlFromParams(params);
    if (url.empty()) return;
    // The hall's library opens whatever it is given: only a web address goes to it.
    if (!IsWebAddress(url)) {
        WriteLog(L"%ls pay page refused, not a web address (%d bytes).", kHallTag, static_cast<int>(url.size()));
        return;
    }
    const auto openPay = HallLibrary().Find<OpenPayUrlFn>("ZK_OpenPayUrl");
    if (openPay && !m_hall->Post([openPay, url] { openPay(url.c_str()); }, kPayCallMs))
        WriteLog(L"%ls pay page not opened: the hall's library did not return from an earlier call.", kHallTag);
}

std::string GameHallNimboChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        v["user_id"] = WideToUtf8(m_userId);
        v["user_key"] = WideToUtf8(m_userKey);
        v["pf_key"] = WideToUtf8(m_pfKey);
        v["pf"] = "Nimbogame";
    });
}

}  // namespace GAMELAUNCHER
