/*
 * Runs the channel on the identity that the Steam client gives. Init connects to the client and
 * demands a logged-on player, HandleArgs then fetches ticket, user id and language, and
 * BuildGameParams puts them into the launch text, so the three have to run in that order. A bind
 * message from the game starts the account binder, whose result returns through OnBindResult to
 * the game or closes it. The ways out handled here shut the Steam connection down before the
 * application exits.
 */
#include "SteamChannelState.h"

#include <json/json.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "ChannelHost.h"
#include "MrvAccountBinder.h"
#include "SteamClientWrapper.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kTag[] = L"[steam]";

// "op_app_id" as a decimal int; anything else is no app id (0, which no client accepts).
int AppIdOf(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // The empty test is needed because strtol reads "" as 0 without an error and stops at its end.
    // "480" gives 480, while "480x" stops at the x and gives 0.
    if (text.empty() || errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<int>(value);
}
}  // namespace

SteamChannelState::SteamChannelState(ChannelSeams seams)
    : SteamChannelState(seams, MrvAccountBinder::GetInstance()) {}
SteamChannelState::SteamChannelState(ChannelSeams seams, MrvAccountBinder& binder)
    : StandardChannelState(kTag, std::wstring(), seams), m_binder(binder) {}
SteamChannelState::~SteamChannelState() = default;

bool SteamChannelState::Init(ChannelContext* ctx, std::shared_ptr<ChannelParams> params) {
    SteamClientWrapper& steam = SteamClientWrapper::GetInstance();
    // The client has to be initialised before it can be asked for the login, and both come before
    // the common set-up, so a failure here leaves that set-up undone.
    if (!steam.Init(AppIdOf(params ? params->op_app_id : std::string()))) return false;
    if (!steam.IsLoggedOn()) {
        WriteLog(L"%ls", L"check Steam login false!");
        return false;
    }
    return CommonChannelState::Init(ctx, params);
}

bool SteamChannelState::HandleArgs(int* err, ChannelContext*) {
    SteamClientWrapper& steam = SteamClientWrapper::GetInstance();
    // For a missing ticket or user id: the connection is closed first, because ExitApp starts the
    // end of the program. The wrapper's own clean-up then finds nothing left to do.
    auto giveUp = [&](const wchar_t* line) {
        WriteLog(L"%ls", line);
        steam.Shutdown(Clock());
        Host().ExitApp(true, true);
        if (err) *err = kArgsMissingValue;
        return false;
    };
    m_ticket = steam.GetAuthTicket();
    if (m_ticket.empty()) return giveUp(L"get steam ticket is empty!");
    m_userId = steam.GetUserId();
    if (m_userId.empty()) return giveUp(L"get steam user id is empty!");
    m_locale = SteamClientWrapper::MapSteamLanguage(steam.GetGameLanguage());
    // A language that MapSteamLanguage does not list gives an empty locale too, so this also
    // catches a client that did name a language.
    if (m_locale.empty()) {
        WriteLog(L"%ls", L"get steam language is empty!");
        if (err) *err = kArgsMissingValue;
        return false;
    }
    // Set only once all three values are there.
    m_ready = true;
    if (err) *err = kArgsOk;
    return true;
}

LaunchKeyRule SteamChannelState::LaunchKeys() const {
    LaunchKeyRule rule;
    rule.opGameName = false;
    rule.collectUrl = false;
    return rule;
}

std::string SteamChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        v["user_key"] = m_ticket;
        v["user_id"] = m_userId;
        v["steam_lang"] = m_locale;
        // Sent as text, not as a number; without parameters it is "0" and the domain is empty.
        v["bind_flag"] = std::to_string(m_spParams ? m_spParams->bind_flag : 0);
        v["bind_domain"] = m_spParams ? m_spParams->bind_domain : std::string();
    });
}

void SteamChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    if (action == "Steam_LoginBind") {
        ChannelHost& host = Host();
        // The binder may answer from its request thread: the callback touches no window and no
        // member of this object.
        BindResultFn onResult = [this](const int& code, const std::string& data) { OnBindResult(code, data); };
        // Stands in when no parameters are set, so the binder gets empty ids instead of a null
        // access.
        const ChannelParams empty;
        const ChannelParams& p = m_spParams ? *m_spParams : empty;
        // Start stores the values from which QueryUserTypes builds its request, so the two calls
        // cannot change places.
        m_binder.Start(Shell(), host.GetGameMainWindow(), onResult, p.op_id, p.game_id, m_ticket,
                       p.game_officialweb);
        m_binder.QueryUserTypes();
    }
    StandardChannelState::HandleAcMsg(action, params);
}

std::string SteamChannelState::BindResultMessage(int code, const std::string& data) {
    Json::Value message(Json::objectValue);
    message["steam_callback"] = "Steam_LoginBind";
    message["code"] = code;
    message["data"] = data;
    Json::StyledStreamWriter writer("\t");
    std::ostringstream out;
    writer.write(out, message);
    std::string text = out.str();
    std::string oneLine;
    for (char c : text)
        if (c != '\n') oneLine += c;
    return oneLine;
}

void SteamChannelState::OnBindResult(const int& code, const std::string& data) {
    ChannelHost& host = Host();
    // May run on the request's thread, so the window is closed by a posted message, which does not
    // wait for it. Failures such as -1 and -2 are no reason to close; they go to the game like a
    // success.
    if (code == kBindCloseGame) {
        WriteLog(L"%ls", L"[steam] steamBindMrvCallback close game.");
        if (host.GetGameProcessId() != 0)
            host.CloseGame(true);
        else
            host.PostToWindow(host.GetGameMainWindow(), WM_CLOSE, 0, 0);
        return;
    }
    host.SendToGame(BindResultMessage(code, data));
}

void SteamChannelState::OpenUrlInChannel(const std::string& url) {
    const std::string decoded = UrlDecode(url);
    // The test is made on the decoded text because that is what gets opened. A refused address is
    // logged by its length only.
    if (!IsWebAddress(decoded)) {
        WriteLog(L"%ls open url refused, not a web address (%d bytes).", m_hallTag.c_str(),
                 static_cast<int>(decoded.size()));
        return;
    }
    SteamClientWrapper::GetInstance().OpenWebPage(decoded);
}

RestartNoticeRule SteamChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.exitAtOnceWhenHidden = true;
    return rule;
}

void SteamChannelState::BeforeRestartExit() { SteamClientWrapper::GetInstance().Shutdown(Clock()); }

void SteamChannelState::OnRevKickedOut() {
    WriteLog(L"%ls", L"[steam] OnRevKickedOut. ");
    StandardChannelState::OnRevKickedOut();
}

void SteamChannelState::OnRevGameClosed() {
    WriteLog(L"%ls", L"[steam] OnRevGameClosed. ");
    // Comes before ExitApp so that the client's pause for letting the connection go is over when
    // the exit begins.
    SteamClientWrapper::GetInstance().Shutdown(Clock());
    Host().ExitApp(true, true);
}

}  // namespace GAMELAUNCHER
