#pragma once
// The settings window of the channels that log in on the launcher's own page with an account of
// the game's maker (Orvell, Brumby): the launcher's settings window with the game's own folder
// name (Run value and the folder a move creates), the game folder of the run parameters, paths of
// English letters only, texts from the text table, no Apply or Cancel, and the language list.
#include <functional>
#include <memory>
#include <string>

#include "ChannelParams.h"
#include "LoginPageHelper.h"
#include "WindowSet.h"

namespace GAMELAUNCHER {

class ChannelHost;

class OrvellWindowSet : public WindowSet {
  public:
    // The language list and its switch are the host's (that of the channel that made the set); a
    // language change loads the login page again through the channel's pages.
    OrvellWindowSet(ChannelHost& host, std::shared_ptr<ChannelParams> params,
                    const std::wstring& rootDirectory, LoginPageHelper pages);

    // merro_sdk_flodername, else "qvgame_" followed by the sguid.
    static std::wstring FolderNameOf(const ChannelParams& params);
    // Only ASCII letters, digits, and the characters of ":\ ()_".
    static bool IsEnglishPath(const std::wstring& path);
    // The text table's entry for the key, else the key itself; empty for no key.
    static std::wstring GetLocalText(const wchar_t* key);

    void OnLanguageApply();
    // Seam: what loads the login page again after a language change (the login page by default).
    void SetPageReload(std::function<void()> reload) { m_reloadPage = std::move(reload); }

  protected:
    LPCTSTR GetWindowClassName() const override { return L"OrvellWindowSet"; }
    void InitWindow() override;
    std::wstring RunValueName() const override { return FolderName(); }
    std::wstring InitialInstallFolder() override;
    std::wstring MoveText(FolderMoveText which) const override;
    bool AcceptsFolderPath(const std::wstring& path) const override { return IsEnglishPath(path); }
    bool NeedsExistingSource() const override { return true; }

    void OnLanguageSelect(DuiLib::TNotifyUI& msg);
    void OnLanguageApplyClick(DuiLib::TNotifyUI&) { OnLanguageApply(); }
    DUI_DECLARE_MESSAGE_MAP()

  private:
    void FillLanguageList();
    DuiLib::CComboUI* LanguageList();

    ChannelHost& m_host;
    std::shared_ptr<ChannelParams> m_spParams;
    DuiLib::CControlUI* m_pLangApplyBtn = nullptr;
    std::function<void()> m_reloadPage;
};

}  // namespace GAMELAUNCHER
