/*
 * Opens the hall's login page with the player's cookie and CPS attribution, and keeps that
 * attribution for later starts. CheckArgs passes the login code to SembraConnect, whose answer
 * fills m_cookie and a separate attribution text. OpenWebLogin then settles the attribution from
 * that text or from the saved file, builds the address and opens the page. The channel id it
 * stores in m_spParams is what BuildGameParams later gives the game, so the page has to be opened
 * before the launch text is built.
 */
#include "GameHallTovaniChannelState.h"

#include <windows.h>

#include <json/json.h>

#include <vector>

#include "ChannelContext.h"
#include "CustomConfig.h"
#include "SembraExchange.h"
#include "foundation/exe_location.h"
#include "foundation/file_system.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
// One value of a profile (ini) file, at most capacity characters; empty when it is missing.
std::wstring ReadProfileText(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                             DWORD capacity) {
    // The buffer has one element more than the API is told of, so its zero filling ends the text
    // even when the value is cut.
    std::vector<wchar_t> buf(capacity + 1, L'\0');
    GetPrivateProfileStringW(section, key, L"", buf.data(), capacity, file.c_str());
    return buf.data();
}

const wchar_t kHallTag[] = L"[Rizadezoza hall]";
const wchar_t kChannelTag[] = L"[Rizadezoza channel]";
const wchar_t kFlagKey[] = L"/flag";
const wchar_t kCpsSection[] = L"CPSData";
// The attribution text can be long: read it whole, not cut at a fixed size.
constexpr DWORD kCpsValueCapacity = 32 * 1024;
constexpr DWORD kVersionCapacity = 128;

// An INI value is one line: a text with line breaks (a pretty-printed JSON object) is kept in its
// compact form, which reads back as the same object.
std::string OneLine(const std::string& text) {
    // A text without line breaks is kept byte for byte; it is not parsed and written anew.
    if (text.find_first_of("\r\n") == std::string::npos) return text;
    Json::Value value;
    if (ParseJsonValue(text, &value)) {
        Json::FastWriter writer;
        std::string compact = writer.write(value);
        // FastWriter ends its output with a line break, which would bring back the very thing this
        // function removes.
        if (!compact.empty() && compact.back() == '\n') compact.pop_back();
        return compact;
    }
    // The text is no JSON, so each break becomes a space and the length stays the same: "a\r\nb"
    // turns into "a", two spaces and "b".
    std::string out = text;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}
}  // namespace

ArgsRule GameHallTovaniChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;
    rule.logOnlyWithArguments = true;
    return rule;
}

RestartNoticeRule GameHallTovaniChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.endGameFirst = true;
    return rule;
}

// The login code logs the player in once; it never reaches the log.
std::vector<std::wstring> GameHallTovaniChannelState::SecretKeys() const {
    // The "=" belongs to the marker, so what follows it is the part to hide.
    return {std::wstring(kFlagKey) + L"="};
}

// Built from the launcher's own folder, not the working directory, which depends on who started
// the program.
std::wstring GameHallTovaniChannelState::CpsDataPath() const {
    return GetExeDirectory() + L"res\\data\\cpschanneldata";
}

std::wstring GameHallTovaniChannelState::GameCfgPath() const { return GetExeDirectory() + L"gamecfg"; }

// Without arguments the page opens all the same.
int GameHallTovaniChannelState::TooFewArguments(int) { return CheckArgs({}); }

int GameHallTovaniChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& values) {
    std::string cpsParam;
    auto flag = values.find(kFlagKey);
    // A failed exchange does not end the start: the page still opens and the player can log in
    // there. cpsParam may be filled even then, because the attribution is read before the account
    // is judged. Without the option the connector is not asked at all.
    if (flag != values.end() && !SembraConnect(WideToAnsi(flag->second), cpsParam))
        WriteLog(L"%ls free login status may be Invalid!", kChannelTag);
    if (OpenWebLogin(cpsParam)) return kArgsOk;
    return FailLobbyConnect(kArgsMissingValue, kChannelTag);
}

bool GameHallTovaniChannelState::CookieFromAnswer(const std::string& body, std::string& cookie,
                                                  std::string& cpsParam) {
    Json::Value data;
    if (!SembraExchange::ReadData(body, data)) return false;
    // The cookie is collected in a local text, so an answer that is refused below leaves the
    // caller's cookie as it was.
    std::string fresh;
    SembraExchange::CookieFacts facts = SembraExchange::AppendCookie(data, "=", fresh);
    // The attribution is taken whether or not the login part succeeded.
    if (data["origin_ad_ext"].isString()) cpsParam = data["origin_ad_ext"].asString();
    // Both an answer without an account member and one with an empty account are refused; only
    // then does the new cookie replace the old one.
    if (!facts.account || facts.emptyAccount) return false;
    cookie = fresh;
    return true;
}

bool GameHallTovaniChannelState::SembraConnect(const std::string& code, std::string& cpsParam) {
    const std::string connector = m_spParams ? m_spParams->sembra_url : std::string();
    std::string body;
    if (FetchFromConnector(connector, code, body) &&
        CookieFromAnswer(body, m_cookie, cpsParam))
        return true;
    // Reached when the fetch failed as well as when the answer was refused, so body may be empty
    // here. The answer can hold login data, hence the masked form.
    WriteLog(L"%ls SembraConnect Error: %ls", kChannelTag,
             Utf8ToWide(SembraExchange::MaskedForLog(body)).c_str());
    return false;
}

bool GameHallTovaniChannelState::ReadAttribution(const std::string& cpsParam, CpsChannelData& out) {
    Json::Value root;
    if (!ParseJsonValue(cpsParam, &root) || !root.isObject()) return false;
    // Taken before channel_id is checked, so out.q can be set although the function returns false;
    // a caller must not use out after a failure without clearing it.
    if (root["q"].isString()) out.q = root["q"].asString();
    // The id has to be a JSON text: {"channel_id":"12","q":"a"} is accepted, while
    // {"channel_id":12,"q":"a"} is refused.
    if (!root["channel_id"].isString()) return false;
    out.channel_id = root["channel_id"].asString();
    out.origin_ad_ext = cpsParam;
    return true;
}

std::string GameHallTovaniChannelState::LoginPageAddress(const std::string& page, const std::string& opId,
                                                         const std::string& gameId, const CpsChannelData& cps,
                                                         const std::string& serverId,
                                                         const std::string& version) {
    // The attribution comes from the network and a file: an "&" or "#" in a value (origin_ad_ext
    // is a JSON text) must not add or cut query members, so every value is form-encoded.
    std::string url = page + "?opid=" + UrlEncodeForm(opId) + "&gameId=" + UrlEncodeForm(gameId);
    // The channel id decides for the whole group: without it server_id, q and origin_ad_ext are
    // left out too. With page P, opid 1, game 5, no channel and version 7 the address is
    // "P?opid=1&gameId=5&ver=7".
    if (!cps.channel_id.empty()) {
        url += "&channel_id=" + UrlEncodeForm(cps.channel_id) + "&server_id=" + UrlEncodeForm(serverId) +
               "&q=" + UrlEncodeForm(cps.q) + "&origin_ad_ext=" + UrlEncodeForm(cps.origin_ad_ext);
    }
    return url + "&ver=" + UrlEncodeForm(version);
}

GameHallTovaniChannelState::CpsChannelData GameHallTovaniChannelState::ReadCpsChannelData(
    const std::wstring& path) {
    // A missing file, section or key reads as an empty text, so a first start without saved data
    // yields an empty attribution and not an error.
    auto read = [&](const wchar_t* key) {
        return WideToUtf8(ReadProfileText(path, kCpsSection, key, kCpsValueCapacity));
    };
    CpsChannelData data;
    data.channel_id = read(L"channel_id");
    data.q = read(L"q");
    data.origin_ad_ext = read(L"origin_ad_ext");
    return data;
}

bool GameHallTovaniChannelState::WriteCpsChannelData(const std::wstring& path, const CpsChannelData& data) {
    // A new file starts with a UTF-16 byte-order mark, so the profile API keeps every character of
    // the values instead of writing them in the ANSI code page.
    if (!FileExists(path)) WriteTextFile("\xFF\xFE", path);
    auto write = [&](const wchar_t* key, const std::string& value) {
        return WritePrivateProfileStringW(kCpsSection, key, Utf8ToWide(OneLine(value)).c_str(), path.c_str()) != FALSE;
    };
    bool ok = write(L"channel_id", data.channel_id);
    // The write stands before "&& ok" so that it runs even after an earlier one failed. If only
    // channel_id fails, q and origin_ad_ext are still stored and the result is false.
    ok = write(L"q", data.q) && ok;
    ok = write(L"origin_ad_ext", data.origin_ad_ext) && ok;
    return ok;
}

std::string GameHallTovaniChannelState::ReadGameVersion(const std::wstring& gamecfgPath) {
    return WideToUtf8(ReadProfileText(gamecfgPath, L"General", L"ver", kVersionCapacity));
}

bool GameHallTovaniChannelState::OpenWebLogin(const std::string& cpsParam) {
    EndStalePageProcesses();
    // Handed over before the page opens, so that the page finds the player's login. Without a
    // cookie the page opens for a manual login.
    if (!m_cookie.empty()) HandCookieToWebView();
    CpsChannelData cps;
    if (!cpsParam.empty()) {
        WriteLog(L"%ls cps channel param: %ls ", kChannelTag, Utf8ToWide(cpsParam).c_str());
        if (ReadAttribution(cpsParam, cps)) {
            // Saved only once the text proved usable, so a bad answer never overwrites the
            // attribution of an earlier start. The result is not checked: this login uses cps from
            // memory.
            WriteCpsChannelData(CpsDataPath(), cps);
            WriteLog(L"%ls get network data of cps channel_id : %ls", kChannelTag,
                     Utf8ToWide(cps.channel_id).c_str());
        } else {
            // ReadAttribution may have taken q already; the empty id makes LoginPageAddress drop
            // the whole group. The saved file is not used as a substitute here, only when the
            // connector sent no attribution.
            cps.channel_id.clear();
        }
    } else {
        cps = ReadCpsChannelData(CpsDataPath());
    }
    // Assigned also when empty, so the game gets the same channel id as the page and no leftover
    // value.
    if (m_spParams) m_spParams->channel_id = cps.channel_id;
    const std::string page = m_spConfig ? m_spConfig->login_page_url : std::string();
    const std::string url = LoginPageAddress(page, m_spParams ? m_spParams->op_id : std::string(),
                                             m_spParams ? m_spParams->game_id : std::string(), cps,
                                             m_spParams ? m_spParams->kyr_server_id : std::string(),
                                             ReadGameVersion(GameCfgPath()));
    WriteLog(L"%ls login url: %ls", kChannelTag, Utf8ToWide(url).c_str());
    Shell().report("81003", "open login window", "open success");
    return OpenPreparedLoginPage(url, CookieCallback());
}

bool GameHallTovaniChannelState::OnWebLoginResult(const int& code, const std::string&,
                                                  const CORVEXDLL::tagPFUserInfo& info) {
    return TakeLoginResult(code, info);
}

bool GameHallTovaniChannelState::OnWebLoginCookie(std::string, std::string cookie) {
    // The page's cookie replaces the one from the code exchange, and the launch text is to carry
    // the newer one. Only its length is logged.
    m_cookie = std::move(cookie);
    WriteLog(L"%ls from web login cookie length: (%d) ", kHallTag, static_cast<int>(m_cookie.size()));
    return true;
}

std::string GameHallTovaniChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        AddHallKeys(v);
        // Without parameters the launch text keeps just the hall keys, and the three channel keys
        // are absent rather than empty.
        if (!m_spParams) return;
        const ChannelParams& p = *m_spParams;
        v["channel_id"] = p.channel_id;
        v["kyr_pay_url"] = p.kyr_pay_url;
        v["kyr_server_id"] = p.kyr_server_id;
    });
}

}  // namespace GAMELAUNCHER
