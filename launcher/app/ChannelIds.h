#pragma once
// The channel identifiers (op_id texts) that every unit of the launcher shares. An op_id is compared as text:
// "0566" or "566 " is no channel.
#include <windows.h>

#include <string>

namespace ChannelIds {
static const std::string PalvoLobby3127 = "3127";
static const std::string PalvoLobby3844 = "3844";
static const std::string KelbyLobby = "3166";
static const std::string GameHallNimbo = "3036";
static const std::string Marvane = "2728";
static const std::string Steam = "2942";
static const std::string GameHallOstra = "566";
static const std::string GameHallDunmore = "3202";
static const std::string GameHallTovani = "1";
static const std::string GameHallPellow = "90";
static const std::string GameHallQvT3 = "3235";
static const std::string MicrosoftStore = "2830";
static const std::string GameHallMobileGame = "3281";
static const std::string MicrosoftZT3282 = "3282";
static const std::string MicrosoftZT3283 = "3283";
static const std::string GameHallBrisco = "3361";
static const std::string Tamsin = "17";
static const std::string Dovel = "3389";
static const std::string Orvell = "3501";
static const std::string GameNimboVer2 = "3390";
static const std::string BRUMBY = "3503";
static const std::string TovaniPC = "3604";
static const std::string Epic = "3747";
static const std::string GameHallOstraGlimmora = "3833";
static const std::string Jovix = "3861";
}  // namespace ChannelIds

// The three system-wide window messages (LanguageChangedMsg, ShowHideAllMsg, HideWndMsg) are
// registered in the window bases (BaseWnd.h).

// wParam and lParam of a language-change broadcast.
constexpr WPARAM kLanguageChangedParam = 9528;
