#pragma once
// The Ostra hall channel (op_id 566): the hall program of a partner game portal starts the launcher
// with its window handle and the player's token. The player is confirmed through the portal's
// login page in the web-view component; the hall user record the page returns goes to the game,
// and the hall window hears by WM_COPYDATA when the game was verified and when the launcher ends.
#include <string>

#include "HallMessenger.h"
#include "StandardChannelState.h"

namespace GAMELAUNCHER {

class GameHallOstraChannelState : public StandardChannelState {
  public:
    explicit GameHallOstraChannelState(ChannelSeams seams = ChannelSeams());
    ~GameHallOstraChannelState() override;

    void Uninit() override {}
    bool NeedGameUpdate() override { return true; }
    void OnGameVerified() override;
    void OnNotifyExit() override;
    void OnChannelNotify() override {}
    void OpenPayPage(const std::string& params) override;
    std::string BuildGameParams() override;

    // The login: the hall window from --winid, the page address, the page.
    virtual bool Login();
    bool OnWebLoginResult(const int& code, const std::string& text,
                          const CORVEXDLL::tagPFUserInfo& info) override;

    // The page address: the login page with the full query when winid, token and source are all
    // given, otherwise with the file parameter alone. Every value is form-encoded.
    static std::string LoginPageAddress(const std::string& page, const std::wstring& winid,
                                        const std::wstring& token, const std::wstring& source,
                                        const std::wstring& serverid, const std::wstring& pzext,
                                        const std::wstring& fileParam);
    // The file parameter of an EFName value: the text after the first "_" of its file name
    // without folder and extension; empty without a "_".
    static std::wstring FileParamFromName(const std::wstring& exeFileName);
    // The same from VozUvevAda.ini ([ExeFileName] EFName); empty when the file or key is missing.
    static std::wstring FileParamFromIni(const std::wstring& iniPath);

    const std::wstring& WinId() const { return m_winid; }
    const std::wstring& Token() const { return m_token; }
    const std::wstring& ServerId() const { return m_serverid; }
    const CORVEXDLL::tagPFUserInfo& User() const { return m_user; }

  protected:
    // For a hall that shares this one's options, login result and hall notices.
    GameHallOstraChannelState(bool endPageProcessesAtEnd, ChannelSeams seams);
    // The hall's messenger and its pay page route.
    virtual HallMessenger& Messenger() const;
    virtual void OpenHallPayPage(const std::string& url);

    ArgsRule ArgumentRule() const override;
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::UrlWindow; }
    CustomDatRow CustomRow() const override { return CustomDatRow{true, true, false}; }
    std::vector<std::wstring> SecretKeys() const override;
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;
    // The file parameter of this install (VozUvevAda.ini beside the launcher).
    virtual std::wstring ReadFileParam() const;

  private:
    bool m_endPageProcessesAtEnd = true;
    std::wstring m_token;
    std::wstring m_source;
    std::wstring m_serverid;
    std::wstring m_winid;
    std::wstring m_pzext;
    std::wstring m_fileparam;
    CORVEXDLL::tagPFUserInfo m_user;
};

}  // namespace GAMELAUNCHER
