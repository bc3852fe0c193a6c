#pragma once
// The QvT3 hall channel (op_id 3235), the second edition of the maker's own hall. The desktop
// client starts it through its URL protocol ("TovaniDesktop:..." carrying "/flag=" and a one-time
// login code), which the channel turns into the "/flag" option. With a code, the login connector
// exchanges it for the player's web cookie and the login page opens with that cookie handed over;
// without one, or when the exchange fails, the login page opens with the install's file parameter
// (VozUvevAda.ini). The game gets the hall user block and the cookie.
#include <string>

#include "MakerHallChannelState.h"

namespace GAMELAUNCHER {

class GameHallQvT3ChannelState : public MakerHallChannelState {
  public:
    using MakerHallChannelState::MakerHallChannelState;
    std::string BuildGameParams() override;

    // The URL protocol's argument as an option: an argument that begins with one of the protocol's
    // two spellings becomes "/flag=" followed by what follows its first "/flag=" (nothing when it
    // has none); any other argument stays as it is.
    static std::wstring ProtocolArgumentAsOption(const std::wstring& arg);

    // Exchanges the login code; true when the answer carried auth and no empty account. The parts
    // of the answer are appended to the cookie, also when the exchange fails.
    bool SembraConnect(const std::string& code);
    // The login page with the cookie handed over.
    bool OpenCookieLogin();
    // The login page with the file parameter.
    bool OpenWebLogin();
    bool OnWebLoginResult(const int& code, const std::string& text,
                          const CORVEXDLL::tagPFUserInfo& info) override;

    const std::wstring& LoginCode() const { return m_loginCode; }

  protected:
    std::optional<WebWndChannel> LoginPageRoute() const override { return WebWndChannel::kGameHallQvT3; }
    ArgsRule ArgumentRule() const override;
    std::vector<std::wstring> SecretKeys() const override;
    std::wstring MaskedCommandLine(const std::wstring& commandLine) const override;
    std::wstring RewriteArgument(const std::wstring& arg) const override { return ProtocolArgumentAsOption(arg); }
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;
    // The file parameter of this install (VozUvevAda.ini beside the launcher).
    virtual std::wstring ReadFileParam() const;
    // The login window's title: the game's name in the GBK code page.
    std::string LoginTitle() const;

  private:
    std::wstring m_fileParam;
    std::wstring m_loginCode;
};

}  // namespace GAMELAUNCHER
