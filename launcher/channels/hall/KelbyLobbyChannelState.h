#pragma once
// The Kelby lobby channel (op_id 3166): the Kelby platform's client starts the launcher with the
// player's viewer id and a one-time token, which go to the game as they are; the channel is ready
// at once. While the game runs it answers the game's payment dialogue in Kelby points with notice
// boxes: the purchase question, the recharge offer (the platform's point shop) and the payment notice.
#include <functional>
#include <map>
#include <string>

#include "StandardChannelState.h"

namespace GAMELAUNCHER {

class KelbyLobbyChannelState : public StandardChannelState {
  public:
    explicit KelbyLobbyChannelState(ChannelSeams seams = ChannelSeams());
    ~KelbyLobbyChannelState() override;

    void Uninit() override {}
    bool NeedGameUpdate() override { return true; }
    void OnPaySuccess() override;
    void OnPayInsufficient() override;
    void HandleAcMsg(const std::string& action, const std::string& params) override;
    void OnNotifyExit() override {}
    void OpenPayPage(const std::string& params) override { (void)params; }
    std::string BuildGameParams() override;

    // True when the options hold both "/viewer_id" and "/onetime_token".
    static bool HasAllArgs(const std::map<std::wstring, std::wstring>& options);
    // The purchase question for the game's "pay_ask" text ("<points>|<anything>").
    void AskPointsPurchase(const std::string& params);

    // The question's text: the looked-up sentence with every "[XXX]" replaced by the points in
    // brackets; the points are the first of exactly two "|" fields, empty otherwise.
    static std::wstring PurchaseQuestion(const std::string& params,
                                         const std::function<std::wstring(const wchar_t*)>& lookUp);
    // The reply to the game after a confirmed purchase, in the indented JSON form.
    static std::string PayOkReply();
    // The point shop of the Kelby platform, opened when the player accepts the recharge offer.
    static const char* const kPointShopUrl;

    const std::wstring& ViewerId() const { return m_viewerId; }
    const std::wstring& OneTimeToken() const { return m_oneTimeToken; }

  protected:
    ArgsRule ArgumentRule() const override;
    UrlModeOneRoute ModeOneRoute() const override { return UrlModeOneRoute::Nothing; }
    LaunchKeyRule LaunchKeys() const override;
    CustomDatRow CustomRow() const override { return CustomDatRow{true, false, false}; }
    std::vector<std::wstring> SecretKeys() const override;
    int CheckArgs(const std::map<std::wstring, std::wstring>& values) override;

  private:
    std::wstring m_viewerId;
    std::wstring m_oneTimeToken;
};

}  // namespace GAMELAUNCHER
