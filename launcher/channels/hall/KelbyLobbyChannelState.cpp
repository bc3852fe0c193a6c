#include "KelbyLobbyChannelState.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

#include "ChannelArgs.h"
#include "ChannelContext.h"
#include "LauncherApp.h"
#include "MsgBoxParams.h"
#include "TextUtil.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kHallTag[] = L"[kelby hall]";
const wchar_t kLobbyTag[] = L"[kelby lobby channel]";
const wchar_t kViewerIdKey[] = L"/viewer_id";
const wchar_t kOneTimeTokenKey[] = L"/onetime_token";
// The program, the viewer id and the one-time token.
constexpr int kMinimumArgCount = 3;
const wchar_t kCancelled[] = L"cancle";

std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& by) {
    for (size_t pos = text.find(what); pos != std::wstring::npos; pos = text.find(what, pos + by.size()))
        text.replace(pos, what.size(), by);
    return text;
}

// Shows a two-button question over the launcher window (the desktop without one) and tells
// whether the player pressed "OK". A box that could not be shown answers nothing, which counts as
// cancelled: no purchase and no shop without the player's word.
bool AskModal(const std::wstring& content) {
    LauncherApp& app = LauncherApp::GetInstance();
    std::wstring answer = kCancelled;
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = content;
    box.applyText = UiText(L"OK");
    HWND launcher = app.GetLauncherHwnd();
    box.parent = launcher ? launcher : GetDesktopWindow();
    box.skin = L"XML_MSGBOX2";
    box.callback = [&answer](std::wstring result, std::wstring, std::wstring&, int) {
        answer = result;
        return 0;
    };
    app.ShowMessageBoxModal(box);
    return answer != kCancelled;
}
}  // namespace

const char* const KelbyLobbyChannelState::kPointShopUrl =
    "https://points.kelbygame.com/choice/pay?basket_service_type=my&ref=main_top";

KelbyLobbyChannelState::KelbyLobbyChannelState() : StandardChannelState(kHallTag) {
    // The identity is the command line: the game may start as soon as the window exists.
    m_ready = true;
}

KelbyLobbyChannelState::~KelbyLobbyChannelState() = default;

std::vector<std::wstring> KelbyLobbyChannelState::SecretKeys() const {
    return {std::wstring(kOneTimeTokenKey) + L"="};
}

bool KelbyLobbyChannelState::HandleArgs(int* err, ChannelContext*) {
    return ReadCommandLine(GetCommandLineW(), err);
}

bool KelbyLobbyChannelState::ReadCommandLine(const std::wstring& commandLine, int* err) {
    std::wstring shown = ChannelArgs::MaskSecrets(commandLine, SecretKeys());
    qvapp::WriteLog(L"%ls handle args:%ls ", kLobbyTag, shown.c_str());
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    if (!argv || argc < kMinimumArgCount) {
        if (argv) LocalFree(argv);
        qvapp::WriteLog(L"%ls args(%d) ", kLobbyTag, argv ? argc : 0);
        if (err) *err = kArgsCannotSplit;
        return false;
    }
    std::vector<std::wstring> args(argv, argv + argc);
    LocalFree(argv);
    std::map<std::wstring, std::wstring> options = ChannelArgs::ReadPairForm(args);
    if (!HasAllArgs(options)) {
        qvapp::WriteLog(L"%ls valid cmd args failed.", kLobbyTag);
        if (err) *err = kArgsLinkFailed;
        return false;
    }
    m_viewerId = options[kViewerIdKey];
    m_oneTimeToken = options[kOneTimeTokenKey];
    if (err) *err = kArgsOk;
    return true;
}

bool KelbyLobbyChannelState::HasAllArgs(const std::map<std::wstring, std::wstring>& options) {
    return options.count(kViewerIdKey) != 0 && options.count(kOneTimeTokenKey) != 0;
}

std::wstring KelbyLobbyChannelState::PurchaseQuestion(const std::string& params,
                                                      const std::function<std::wstring(const wchar_t*)>& lookUp) {
    std::wstring points;
    size_t bar = params.find('|');
    if (bar != std::string::npos && params.find('|', bar + 1) == std::string::npos)
        points = qvapp::AnsiToWide(params.substr(0, bar));
    return ReplaceAll(lookUp(L"Purchase with [XXX] Kelby points?"), L"[XXX]", L"[" + points + L"]");
}

std::string KelbyLobbyChannelState::PayOkReply() {
    Json::Value reply(Json::objectValue);
    reply["cmd"] = "payOk";
    reply["info"] = "";
    Json::StyledWriter writer;
    return writer.write(reply);
}

void KelbyLobbyChannelState::AskPointsPurchase(const std::string& params) {
    if (!AskModal(PurchaseQuestion(params, [](const wchar_t* key) { return UiText(key); }))) return;
    LauncherApp::GetInstance().Context().SendToGame(PayOkReply());
}

void KelbyLobbyChannelState::OnPayInsufficient() {
    if (!AskModal(UiText(L"") + UiText(L"cause:") + UiText(L"Insufficient Kelby points. Go to recharge?")))
        return;
    OpenDecodedUrl(kPointShopUrl);
}

void KelbyLobbyChannelState::OnPaySuccess() {
    LauncherApp& app = LauncherApp::GetInstance();
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"") + UiText(L"payment successful");
    box.applyText = UiText(L"OK");
    box.parent = app.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    app.ShowMessageBox(box);
}

void KelbyLobbyChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    if (action == "pay_ask") {
        AskPointsPurchase(params);
        return;
    }
    if (action == "openVip") return;  // the platform has no VIP page; dropped without a word
    StandardChannelState::HandleAcMsg(action, params);
}

void KelbyLobbyChannelState::OpenUrl(std::string params, int openMode) {
    if (openMode == 1) return;
    StandardChannelState::OpenUrl(params, openMode);
}

std::string KelbyLobbyChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        v.removeMember("op_game_name");
        v["pf"] = "kelbygame";
        v["viewer_id"] = qvapp::WideToUtf8(m_viewerId);
        v["onetime_token"] = qvapp::WideToUtf8(m_oneTimeToken);
    });
}

}  // namespace GAMELAUNCHER
