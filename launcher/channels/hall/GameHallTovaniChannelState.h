#pragma once
// The Tovani hall channel (op_id 1), the maker's own game hall. The hall starts the launcher with a
// one-time login code ("/flag="); the login connector exchanges it for the player's web cookie and
// CPS attribution (kept in res\data\cpschanneldata for later starts), and the hall's login page in
// the web-view component confirms the player. The game gets the hall user block, the cookie and
// the CPS channel id.
#include <string>

#include "MakerHallChannelState.h"

namespace GAMELAUNCHER {

class GameHallTovaniChannelState : public MakerHallChannelState {
  public:
    using MakerHallChannelState::MakerHallChannelState;
    // The player's CPS attribution.
    struct CpsChannelData {
        std::string channel_id;
        std::string q;
        std::string origin_ad_ext;
    };

    std::string BuildGameParams() override;

    // Exchanges the login code at the connector: true with a non-empty account, the cookie then
    // replaced; cpsParam receives the answer's origin_ad_ext text when it has one.
    bool SembraConnect(const std::string& code, std::string& cpsParam);
    // Builds the login page address (attribution, game version) and opens the page.
    bool OpenWebLogin(const std::string& cpsParam);
    bool OnWebLoginResult(const int& code, const std::string& text,
                          const CORVEXDLL::tagPFUserInfo& info) override;
    bool OnWebLoginCookie(std::string text, std::string cookie) override;

    // The cookie text of a connector answer ("data" members as texts); false, cookie untouched,
    // without a non-empty account. cpsParam receives origin_ad_ext when it is a text.
    static bool CookieFromAnswer(const std::string& body, std::string& cookie, std::string& cpsParam);
    // The attribution of an origin_ad_ext text: the object's "q", and its "channel_id" with the
    // whole text as origin_ad_ext; false (nothing but q taken) when it is no object or has no
    // text channel_id.
    static bool ReadAttribution(const std::string& cpsParam, CpsChannelData& out);
    // The page address; every value form-encoded.
    static std::string LoginPageAddress(const std::string& page, const std::string& opId,
                                        const std::string& gameId, const CpsChannelData& cps,
                                        const std::string& serverId, const std::string& version);
    static CpsChannelData ReadCpsChannelData(const std::wstring& path);
    static bool WriteCpsChannelData(const std::wstring& path, const CpsChannelData& data);
    // gamecfg [General] ver, empty when missing.
    static std::string ReadGameVersion(const std::wstring& gamecfgPath);

  protected:
    std::optional<WebWndChannel> LoginPageRoute() const override { return WebWndChannel::kGameHallTovani; }
    ArgsRule ArgumentRule() const override;
    RestartNoticeRule RestartNotice() const override;
    std::vector<std::wstring> SecretKeys() const override;
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;
    int TooFewArguments(int count) override;
    // Where the files beside the launcher lie (tests put them elsewhere).
    virtual std::wstring CpsDataPath() const;
    virtual std::wstring GameCfgPath() const;
};

}  // namespace GAMELAUNCHER
