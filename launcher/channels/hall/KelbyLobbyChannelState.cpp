#include "KelbyLobbyChannelState.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

#include "ChannelContext.h"
#include "ChannelHost.h"
#include "KelbyPointShop.h"
#include "MsgBoxParams.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kHallTag[] = L"[kelby hall]";
const wchar_t kLobbyTag[] = L"[kelby lobby channel]";
const wchar_t kViewerIdKey[] = L"/viewer_id";
const wchar_t kOneTimeTokenKey[] = L"/onetime_token";
// The program, the viewer id and the one-time token.
constexpr int kMinimumArgCount = 3;
const wchar_t kCancelled[] = L"cancle";

// Shows a two-button question over the launcher window (the desktop without one) and tells
// whether the player pressed "OK". A box that could not be shown answers nothing, which counts as
// cancelled: no purchase and no shop without the player's word.
bool AskModal(ChannelHost& host, const std::wstring& content) {
    std::wstring answer = kCancelled;
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = content;
    box.applyText = UiText(L"OK");
    HWND launcher = host.GetLauncherHwnd();
    box.parent = launcher ? launcher : GetDesktopWindow();
    box.skin = L"XML_MSGBOX2";
    box.callback = [&answer](std::wstring result, std::wstring, std::wstring&, int) {
        answer = result;
        return 0;
    };
    host.ShowMessageBoxModal(box);
    return answer != kCancelled;
}
}  // namespace

// The partner's host is the build's; the path and query are the shop's own.
const char* const KelbyLobbyChannelState::kPointShopUrl =
    QV_KELBY_POINT_SHOP_URL "/choice/pay?basket_service_type=my&ref=main_top";

KelbyLobbyChannelState::KelbyLobbyChannelState(ChannelSeams seams)
    : StandardChannelState(kLobbyTag, kHallTag, seams) {
    // The identity is the command line: the game may start as soon as the window exists.
    m_ready = true;
}

KelbyLobbyChannelState::~KelbyLobbyChannelState() = default;

std::vector<std::wstring> KelbyLobbyChannelState::SecretKeys() const {
    return {std::wstring(kOneTimeTokenKey) + L"="};
}

ArgsRule KelbyLobbyChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;
    rule.minimumCount = kMinimumArgCount;
    return rule;
}

LaunchKeyRule KelbyLobbyChannelState::LaunchKeys() const {
    LaunchKeyRule rule;
    rule.opGameName = false;
    return rule;
}

int KelbyLobbyChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& options) {
    if (!HasAllArgs(options)) return FailMissingOption(kArgsLinkFailed);
    m_viewerId = options.at(kViewerIdKey);
    m_oneTimeToken = options.at(kOneTimeTokenKey);
    return kArgsOk;
}

bool KelbyLobbyChannelState::HasAllArgs(const std::map<std::wstring, std::wstring>& options) {
    return options.count(kViewerIdKey) != 0 && options.count(kOneTimeTokenKey) != 0;
}

std::wstring KelbyLobbyChannelState::PurchaseQuestion(const std::string& params,
                                                      const std::function<std::wstring(const wchar_t*)>& lookUp) {
    std::wstring points;
    size_t bar = params.find('|');
    if (bar != std::string::npos && params.find('|', bar + 1) == std::string::npos)
        points = AnsiToWide(params.substr(0, bar));
    std::wstring question = lookUp(L"Purchase with [XXX] Kelby points?");
    WStringReplaceAll(question, L"[XXX]", L"[" + points + L"]");
    return question;
}

std::string KelbyLobbyChannelState::PayOkReply() {
    Json::Value reply(Json::objectValue);
    reply["cmd"] = "payOk";
    reply["info"] = "";
    Json::StyledWriter writer;
    return writer.write(reply);
}

void KelbyLobbyChannelState::AskPointsPurchase(const std::string& params) {
    if (!AskModal(Host(), PurchaseQuestion(params, [](const wchar_t* key) { return UiText(key); }))) return;
    Host().SendToGame(PayOkReply());
}

void KelbyLobbyChannelState::OnPayInsufficient() {
    if (!AskModal(Host(), UiText(L"") + UiText(L"cause:") + UiText(L"Insufficient Kelby points. Go to recharge?")))
        return;
    OpenDecodedUrl(kPointShopUrl);
}

void KelbyLobbyChannelState::OnPaySuccess() {
    ChannelHost& host = Host();
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"") + UiText(L"payment successful");
    box.applyText = UiText(L"OK");
    box.parent = host.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    host.ShowMessageBox(box);
}

void KelbyLobbyChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    if (action == "pay_ask") {
        AskPointsPurchase(params);
        return;
    }
    if (action == "openVip") return;  // the platform has no VIP page; dropped without a word
    StandardChannelState::HandleAcMsg(action, params);
}

std::string KelbyLobbyChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        v["pf"] = "kelbygame";
        v["viewer_id"] = WideToUtf8(m_viewerId);
        v["onetime_token"] = WideToUtf8(m_oneTimeToken);
    });
}

}  // namespace GAMELAUNCHER
