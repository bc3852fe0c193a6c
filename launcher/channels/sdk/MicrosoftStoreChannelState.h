#pragma once
// The Microsoft Store edition without a partner SDK (op_id 2830), a browser channel: when the
// maker's desktop client Marvane is installed, the start first offers it (the launcher then starts
// the client and ends without the game); otherwise the player logs in on the partner connector's
// page in the browser library, which reports the player's record, a cookie and, once the login is
// done, the request to create the launcher window. A payment error in the game offers the client
// again.
#include <string>

#include "MicrosoftStoreWebLogin.h"
#include "MicrosoftEditionChannelState.h"

namespace GAMELAUNCHER {

class MicrosoftStoreChannelState : public MicrosoftEditionChannelState {
  public:
    explicit MicrosoftStoreChannelState(ChannelSeams seams = ChannelSeams());

    bool NeedGameUpdate() override { return true; }
    void OpenUrl(std::string params, int openMode) override;
    void OpenPayPage(const std::string& params) override;
    void OnNotifyExit() override;
    std::string BuildGameParams() override;

    // The offer of the client, then the login page. False when the client was started instead.
    bool Login();
    // The page's result: kind 0 the player's record, 1 the page closed, 2 create the launcher
    // window. Always false.
    bool OnWebLoginResult(const int& kind, const std::string& text, const CORVEXDLL::tag_userMsg& record);
    // The page's cookie text. Always true.
    bool OnWebLoginText(const std::string& first, const std::string& value);
    // After a payment error: the client's offer, for code 2 only on a token of more than five
    // privileges.
    void ShowMarvaneForPay(bool code2);
    // The login page's address.
    std::string LoginPageAddress() const;

    const std::string& Cookie() const { return m_cookie; }
    const CORVEXDLL::tag_userMsg& LoginRecord() const { return m_record; }

    static constexpr int kPayOfferPrivilegeLimit = 5;

  protected:
    using StandardChannelState::OnWebLoginResult;
    CustomDatRow CustomRow() const override { return CustomDatRow{true, true, false}; }
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;

    // Seams: the modal offer at start-up (its answer, the client's path), starting the client and
    // the offer after a payment error.
    virtual int OfferClientForLogin(std::wstring& clientPath);
    virtual bool StartClient(const std::wstring& path, const std::wstring& arguments);
    virtual void OfferClientForPay(const std::wstring& arguments);

  private:
    std::wstring ClientArguments() const;

    // The login page, in the browser library of the channel's seams.
    MicrosoftStoreWebLogin m_loginPage;
    CORVEXDLL::tag_userMsg m_record;
    std::string m_cookie;
};

}  // namespace GAMELAUNCHER
