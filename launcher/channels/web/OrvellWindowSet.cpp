/*
 * Adds a language choice, localized folder-move messages and the channel's folder rules to the
 * common settings window. InitWindow fills the language list from the host; a selection updates
 * the apply button, and applying stores the language through the host and then reloads the login
 * page. The list entries carry the language keys, so the displayed names play no part in what is
 * stored.
 */
#include "OrvellWindowSet.h"

#include <map>
#include <vector>

#include "ChannelHost.h"
#include "LoginPageHelper.h"
#include "WebSettingsWindow.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {

DUI_BEGIN_MESSAGE_MAP(OrvellWindowSet, WindowSet)
DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, OnLanguageSelect)
DUI_ON_CLICK_CTRNAME(L"btn_langapply", OnLanguageApplyClick)
DUI_END_MESSAGE_MAP()

OrvellWindowSet::OrvellWindowSet(ChannelHost& host, std::shared_ptr<ChannelParams> params,
                                 const std::wstring& rootDirectory, LoginPageHelper pages)
    : WindowSet(WebSettingsParams(host, params, rootDirectory), params ? FolderNameOf(*params) : L"qvgame_"),
      m_host(host),
      m_spParams(std::move(params)),
      m_reloadPage([&host, pages]() mutable { pages.ReloadLoginPage(host); }) {
    SetFolderChooser(ShellFolderChooser(L"Select Game Path\uff1a", L""));
}

// A folder name from the parameters is taken as it is; without one, sguid ab12 gives qvgame_ab12.
// The constructor calls this while building its base, so it must not depend on members of the
// window.
std::wstring OrvellWindowSet::FolderNameOf(const ChannelParams& params) {
    if (!params.merro_sdk_flodername.empty()) return params.merro_sdk_flodername;
    return L"qvgame_" + Utf8ToWide(params.sguid);
}

bool OrvellWindowSet::IsEnglishPath(const std::wstring& path) {
    for (wchar_t c : path) {
        bool letterOrDigit = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        // Besides letters and digits only these six characters pass: D:\Games (x86) is accepted,
        // while D:\my-game fails on the hyphen and D:/games on the slash. An empty path passes, as
        // there is no character to refuse.
        if (!letterOrDigit && std::wstring(L":\\ ()_").find(c) == std::wstring::npos) return false;
    }
    return true;
}

// The keys are the English sentences themselves, so a changed wording in a caller also needs its
// entry in the language resources changed.
std::wstring OrvellWindowSet::GetLocalText(const wchar_t* key) {
    if (key == nullptr) return std::wstring();
    return DuiLib::CResourceManager::GetInstance().GetText(key);
}

std::wstring OrvellWindowSet::MoveText(FolderMoveText which) const {
    switch (which) {
        case FolderMoveText::Ok:
            return GetLocalText(L"OK");
        case FolderMoveText::BadPath:
            return GetLocalText(L"Please install in a path with only English letters.");
        case FolderMoveText::Overlap:
            return GetLocalText(L"Please choose a folder outside the current game folder.");
        case FolderMoveText::MissingSource:
            return GetLocalText(L"The current game folder was not found.");
        case FolderMoveText::TargetHoldsFiles:
            return GetLocalText(L"The chosen folder already holds game files. Please choose another folder.");
        case FolderMoveText::Question:
            return GetLocalText(L"Do you need to migrate the game directory?");
        case FolderMoveText::Moving:
            return GetLocalText(L"Migrating...");
        case FolderMoveText::HoldsLink:
            return GetLocalText(L"The game folder holds a link to another place and cannot be moved.");
        case FolderMoveText::UpdateRunning:
            return GetLocalText(L"The game is being updated. Please move it when the update has finished.");
        case FolderMoveText::MoveFailed:
            return GetLocalText(L"The game folder could not be moved. The game stays in its folder.");
        // The disk-space text also serves every value without a case of its own, so a new
        // FolderMoveText value shows this message until it gets one.
        default:
            return GetLocalText(
                L"Insufficient disk space. Please allocate disk space or change the install location and try again.");
    }
}

std::wstring OrvellWindowSet::InitialInstallFolder() {
    return m_spParams ? Utf8ToWide(m_spParams->game_root_path) : std::wstring();
}

void OrvellWindowSet::InitWindow() {
    WindowSet::InitWindow();
    // Every setting here takes effect at once.
    SetControlVisible(L"btn_apply", false);
    SetControlVisible(L"btn_cancle", false);
    SetControlVisible(L"lang_layout", true);
    // Looked up before the list is filled, because selecting an entry there can raise the
    // notification that OnLanguageSelect answers through this pointer.
    m_pLangApplyBtn = FindControl(L"btn_langapply");
    FillLanguageList();
}

DuiLib::CComboUI* OrvellWindowSet::LanguageList() {
    DuiLib::CControlUI* control = FindControl(L"lang_list");
    // GetInterface gives null for a control of another kind, so a skin without a fitting lang_list
    // yields null here and the callers do nothing.
    return control != nullptr ? static_cast<DuiLib::CComboUI*>(control->GetInterface(L"Combo")) : nullptr;
}

void OrvellWindowSet::FillLanguageList() {
    DuiLib::CComboUI* combo = LanguageList();
    if (combo == nullptr) return;
    // The names come from the host ready to show, so they must not be looked up as resource keys.
    combo->SetEnableResourceText(false);
    std::map<std::string, std::wstring> names;
    std::vector<std::string> keys;
    ChannelHost& host = m_host;
    host.GetLanguageList(names, keys);
    const std::string current = host.GetLanguage();
    int selection = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        auto name = names.find(keys[i]);
        if (name != names.end() && !name->second.empty()) {
            auto* item = new DuiLib::CListLabelElementUI();
            item->SetText(name->second.c_str());
            // OnLanguageApply reads this key back from the chosen entry and hands it to the host.
            item->SetUserData(Utf8ToWide(keys[i]).c_str());
            combo->Add(item);
        }
        // Counted over every key, also one that got no item.
        if (keys[i] == current) selection = static_cast<int>(i);
    }
    combo->SelectItem(selection, false);
    combo->SetFocus();
}

void OrvellWindowSet::OnLanguageSelect(DuiLib::TNotifyUI& msg) {
    // Selections from other lists of the window arrive here as well and are ignored.
    if (msg.pSender == nullptr || msg.pSender->GetName() != L"lang_list") return;
    std::string key = WideToUtf8(msg.pSender->GetUserData());
    if (m_pLangApplyBtn != nullptr) m_pLangApplyBtn->SetVisible(key != m_host.GetLanguage());
}

void OrvellWindowSet::OnLanguageApply() {
    DuiLib::CComboUI* combo = LanguageList();
    if (combo == nullptr) return;
    DuiLib::CControlUI* item = combo->GetItemAt(combo->GetCurSel());
    if (item == nullptr) return;
    // When the host refuses the language, the button stays visible for another try and the page is
    // not reloaded. The reload comes last so that the page loads after the new language is set.
    if (!m_host.SetLanguage(WideToUtf8(item->GetUserData()))) return;
    if (m_pLangApplyBtn != nullptr) m_pLangApplyBtn->SetVisible(false);
    if (m_reloadPage) m_reloadPage();
}

}  // namespace GAMELAUNCHER
