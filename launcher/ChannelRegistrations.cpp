/*
 * Passes creators for channel states and launcher windows to two factories, keyed by op_id, and
 * returns the channels' service callback. An op_id has a row in both tables: a state is created
 * without arguments, a window over the host given at creation. The rows pass functions rather than
 * objects, so the code here builds no state or window until a creator is called. RegisterChannels
 * runs both tables and then fills in the services, so a caller that wants everything needs only
 * that call. The twenty-five ids map to twenty-three classes on each side, because two pairs of
 * ids share a class.
 */
#include "ChannelRegistrations.h"

#include "BrumbyChannelState.h"
#include "ChannelFactory.h"
#include "ChannelIds.h"
#include "DovelChannelState.h"
#include "EpicChannelState.h"
#include "GameHallBriscoChannelState.h"
#include "GameHallDunmoreChannelState.h"
#include "GameHallMobileGameChannelState.h"
#include "GameHallNimboChannelState.h"
#include "GameHallOstraChannelState.h"
#include "GameHallOstraGlimmoraChannelState.h"
#include "GameHallQvT3ChannelState.h"
#include "GameHallTovaniChannelState.h"
#include "GameHallPellowChannelState.h"
#include "GameNimboVer2ChannelState.h"
#include "JovixChannelState.h"
#include "JovixSdkHelper.h"
#include "KelbyLobbyChannelState.h"
#include "LauncherWndFamily.h"
#include "MarvaneChannelState.h"
#include "OrvellChannelState.h"
#include "PalvoLobbyChannelState.h"
#include "MicrosoftStoreChannelState.h"
#include "MicrosoftZTChannelState.h"
#include "PartnerLinkLauncherWnd.h"
#include "SteamChannelState.h"
#include "TamsinChannelState.h"
#include "TovaniPCChannelState.h"

namespace {
// A new launcher window of class W over the application's host.
template <class W>
LauncherBaseWnd* NewWnd(const LauncherWndHost& host) {
    // W must derive from LauncherBaseWnd and be constructible from the host, or the row naming it
    // does not compile. Each W yields its own function, yet all have one signature, so the rows
    // can pass &NewWnd<W> as a plain function pointer. The object comes from a bare new and goes
    // to whoever called the creator; nothing here deletes it.
    return new W(host);
}
}  // namespace

// The channel states and launcher windows of the twenty-five op_ids belong to the channel
// subsystems; each pair is registered here with its op_id, in the order of ChannelIds.h.
void RegisterChannelStates() {
    // A row holds the qualified class name as text, the op_id and a lambda that builds the state.
    // The lambda captures nothing and returns a new object per call, so two creations do not share
    // a state and no local here has to outlive this function. Text, id and class are written
    // separately and not compared, so a row copied for a new channel needs all three changed.
    ChannelStateFactory::Register("GAMELAUNCHER::PalvoLobbyChannelState", ChannelIds::PalvoLobby3127,
                                  [] { return new GAMELAUNCHER::PalvoLobbyChannelState(); });
    // The same text and class under a second id: PalvoLobby3127 and PalvoLobby3844 differ only in
    // their op_id here, so a change to the class reaches both channels.
    ChannelStateFactory::Register("GAMELAUNCHER::PalvoLobbyChannelState", ChannelIds::PalvoLobby3844,
                                  [] { return new GAMELAUNCHER::PalvoLobbyChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::KelbyLobbyChannelState", ChannelIds::KelbyLobby,
                                  [] { return new GAMELAUNCHER::KelbyLobbyChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallNimboChannelState", ChannelIds::GameHallNimbo,
                                  [] { return new GAMELAUNCHER::GameHallNimboChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::MarvaneChannelState", ChannelIds::Marvane,
                                  [] { return new GAMELAUNCHER::MarvaneChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::SteamChannelState", ChannelIds::Steam,
                                  [] { return new GAMELAUNCHER::SteamChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallOstraChannelState", ChannelIds::GameHallOstra,
                                  [] { return new GAMELAUNCHER::GameHallOstraChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallDunmoreChannelState", ChannelIds::GameHallDunmore,
                                  [] { return new GAMELAUNCHER::GameHallDunmoreChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallPellowChannelState", ChannelIds::GameHallPellow,
                                  [] { return new GAMELAUNCHER::GameHallPellowChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallMobileGameChannelState",
                                  ChannelIds::GameHallMobileGame,
                                  [] { return new GAMELAUNCHER::GameHallMobileGameChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallTovaniChannelState", ChannelIds::GameHallTovani,
                                  [] { return new GAMELAUNCHER::GameHallTovaniChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallQvT3ChannelState", ChannelIds::GameHallQvT3,
                                  [] { return new GAMELAUNCHER::GameHallQvT3ChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallBriscoChannelState", ChannelIds::GameHallBrisco,
                                  [] { return new GAMELAUNCHER::GameHallBriscoChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::MicrosoftStoreChannelState", ChannelIds::MicrosoftStore,
                                  [] { return new GAMELAUNCHER::MicrosoftStoreChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::MicrosoftZTChannelState", ChannelIds::MicrosoftZT3282,
                                  [] { return new GAMELAUNCHER::MicrosoftZTChannelState(); });
    // The other shared class: both MicrosoftZT ids create a MicrosoftZTChannelState. The
    // constructor gets no op_id, so this row does not tell the object which of the two it was made
    // for.
    ChannelStateFactory::Register("GAMELAUNCHER::MicrosoftZTChannelState", ChannelIds::MicrosoftZT3283,
                                  [] { return new GAMELAUNCHER::MicrosoftZTChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::TamsinChannelState", ChannelIds::Tamsin,
                                  [] { return new GAMELAUNCHER::TamsinChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::DovelChannelState", ChannelIds::Dovel,
                                  [] { return new GAMELAUNCHER::DovelChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::OrvellChannelState", ChannelIds::Orvell,
                                  [] { return new GAMELAUNCHER::OrvellChannelState(); });
    // Separate from GameHallNimbo above, with its own id and class; the same holds for TovaniPC
    // and GameHallTovani, and for GameHallOstraGlimmora and GameHallOstra. Take care to edit the
    // intended row of such a pair.
    ChannelStateFactory::Register("GAMELAUNCHER::GameNimboVer2ChannelState", ChannelIds::GameNimboVer2,
                                  [] { return new GAMELAUNCHER::GameNimboVer2ChannelState(); });
    // Class, id and text are in capitals here, unlike the included header's name; C++ names are
    // case-sensitive, so keep the spelling.
    ChannelStateFactory::Register("GAMELAUNCHER::BRUMBYChannelState", ChannelIds::BRUMBY,
                                  [] { return new GAMELAUNCHER::BRUMBYChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::TovaniPCChannelState", ChannelIds::TovaniPC,
                                  [] { return new GAMELAUNCHER::TovaniPCChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::EpicChannelState", ChannelIds::Epic,
                                  [] { return new GAMELAUNCHER::EpicChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallOstraGlimmoraChannelState",
                                  ChannelIds::GameHallOstraGlimmora,
                                  [] { return new GAMELAUNCHER::GameHallOstraGlimmoraChannelState(); });
    ChannelStateFactory::Register("GAMELAUNCHER::JovixChannelState", ChannelIds::Jovix,
                                  [] { return new GAMELAUNCHER::JovixChannelState(); });
}
void RegisterLauncherWindows() {
    // The window rows mirror the state rows, with the same ids in the same order, so the two lists
    // can be compared line by line. A channel added to one needs its partner in the other under
    // the same id; nothing here checks that they match. These classes are named without the
    // GAMELAUNCHER namespace, so their texts have no prefix either.
    LauncherWndFactory::Register("PalvoLobbyLauncherWnd", ChannelIds::PalvoLobby3127,
                                 &NewWnd<PalvoLobbyLauncherWnd>);
    // As with the states, both PalvoLobby ids lead to one class, but each creation still gives a
    // separate window.
    LauncherWndFactory::Register("PalvoLobbyLauncherWnd", ChannelIds::PalvoLobby3844,
                                 &NewWnd<PalvoLobbyLauncherWnd>);
    LauncherWndFactory::Register("KelbyLobbyLauncherWnd", ChannelIds::KelbyLobby,
                                 &NewWnd<KelbyLobbyLauncherWnd>);
    LauncherWndFactory::Register("GameHallNimboLauncherWnd", ChannelIds::GameHallNimbo,
                                 &NewWnd<GameHallNimboLauncherWnd>);
    LauncherWndFactory::Register("MarvaneLauncherWnd", ChannelIds::Marvane, &NewWnd<MarvaneLauncherWnd>);
    LauncherWndFactory::Register("SteamLauncherWnd", ChannelIds::Steam, &NewWnd<SteamLauncherWnd>);
    LauncherWndFactory::Register("GameHallOstraLauncherWnd", ChannelIds::GameHallOstra,
                                 &NewWnd<GameHallOstraLauncherWnd>);
    LauncherWndFactory::Register("GameHallDunmoreLauncherWnd", ChannelIds::GameHallDunmore,
                                 &NewWnd<GameHallDunmoreLauncherWnd>);
    LauncherWndFactory::Register("GameHallPellowLauncherWnd", ChannelIds::GameHallPellow,
                                 &NewWnd<GameHallPellowLauncherWnd>);
    LauncherWndFactory::Register("GameHallMobileGameLauncherWnd", ChannelIds::GameHallMobileGame,
                                 &NewWnd<GameHallMobileGameLauncherWnd>);
    LauncherWndFactory::Register("GameHallTovaniLauncherWnd", ChannelIds::GameHallTovani,
                                 &NewWnd<GameHallTovaniLauncherWnd>);
    LauncherWndFactory::Register("GameHallQvT3LauncherWnd", ChannelIds::GameHallQvT3,
                                 &NewWnd<GameHallQvT3LauncherWnd>);
    LauncherWndFactory::Register("GameHallBriscoLauncherWnd", ChannelIds::GameHallBrisco,
                                 &NewWnd<GameHallBriscoLauncherWnd>);
    // The class is spelled Lancher, as is the MicrosoftZT one below, and the text repeats it. The
    // text is not derived from the class, so renaming one leaves the other unchanged.
    LauncherWndFactory::Register("MicrosoftStoreLancherWnd", ChannelIds::MicrosoftStore,
                                 &NewWnd<MicrosoftStoreLancherWnd>);
    LauncherWndFactory::Register("MicrosoftZTLancherWnd", ChannelIds::MicrosoftZT3282,
                                 &NewWnd<MicrosoftZTLancherWnd>);
    LauncherWndFactory::Register("MicrosoftZTLancherWnd", ChannelIds::MicrosoftZT3283,
                                 &NewWnd<MicrosoftZTLancherWnd>);
    LauncherWndFactory::Register("TamsinLauncherWnd", ChannelIds::Tamsin, &NewWnd<TamsinLauncherWnd>);
    LauncherWndFactory::Register("DovelLauncherWnd", ChannelIds::Dovel, &NewWnd<DovelLauncherWnd>);
    LauncherWndFactory::Register("OrvellLauncherWnd", ChannelIds::Orvell, &NewWnd<OrvellLauncherWnd>);
    LauncherWndFactory::Register("GameNimboVer2LauncherWnd", ChannelIds::GameNimboVer2,
                                 &NewWnd<GameNimboVer2LauncherWnd>);
    LauncherWndFactory::Register("BRUMBYLauncherWnd", ChannelIds::BRUMBY, &NewWnd<BRUMBYLauncherWnd>);
    LauncherWndFactory::Register("TovaniPCLauncherWnd", ChannelIds::TovaniPC, &NewWnd<TovaniPCLauncherWnd>);
    LauncherWndFactory::Register("EpicLauncherWnd", ChannelIds::Epic, &NewWnd<EpicLauncherWnd>);
    LauncherWndFactory::Register("GameHallOstraGlimmoraLauncherWnd", ChannelIds::GameHallOstraGlimmora,
                                 &NewWnd<GameHallOstraGlimmoraLauncherWnd>);
    LauncherWndFactory::Register("JovixLauncherWnd", ChannelIds::Jovix, &NewWnd<JovixLauncherWnd>);
}

// Nothing here guards against a second run, so a caller uses either this function or the two
// register functions directly; doing both would register the rows twice.
ChannelServices RegisterChannels() {
    RegisterChannelStates();
    RegisterLauncherWindows();
    ChannelServices services;
    // The helper is looked up when the service is called, not now, so registering does not touch
    // it. The lambda captures nothing, so the returned services may outlive this function. It
    // passes the line on unchanged and returns nothing to its caller.
    services.jovixCommandLine = [](const std::wstring& line) {
        JovixSdkHelper::GetInstance().HandleCommandLine(line);
    };
    return services;
}
