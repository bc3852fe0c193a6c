/*
 * Layers the store editions' behaviour over StandardChannelState: a started game sends the
 * launcher window away, and a closed game takes the launcher down through Host().ExitApp. The
 * restart and launch-key rules begin as default values, and just the fields set here differ from
 * the standard channel's defaults.
 */
#include "StoreEditionChannelState.h"

#include <json/json.h>

#include "ChannelHost.h"
#include "foundation/file_logger.h"

namespace GAMELAUNCHER {

// Both editions log their common lines under the same tag.
StoreEditionChannelState::StoreEditionChannelState(ChannelSeams seams)
    : StandardChannelState(L"[Rizadezoza hall]", std::wstring(), seams) {}
StoreEditionChannelState::~StoreEditionChannelState() = default;

bool StoreEditionChannelState::StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                                         IGameEventSink* sink) {
    // The base call comes first, so a failed start leaves the window on screen. Both pointers are
    // handed over here and must not be used afterwards.
    const bool started = StandardChannelState::StartGame(std::move(bridge), std::move(params), sink);
    if (started) Host().ExitApp(false, false);  // hides the launcher window
    return started;
}

void StoreEditionChannelState::OnRevGameClosed() {
    WriteLog(L"%ls", L"[Epic] OnRevGameClosed. ");
    Host().ExitApp(true, true);
}

void StoreEditionChannelState::OnRevKickedOut() {
    WriteLog(L"%ls", L"[steam] OnRevKickedOut. ");
    StandardChannelState::OnRevKickedOut();
}

RestartNoticeRule StoreEditionChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.exitAtOnceWhenHidden = true;
    return rule;
}

LaunchKeyRule StoreEditionChannelState::LaunchKeys() const {
    LaunchKeyRule rule;
    rule.opGameName = false;
    rule.collectUrl = false;
    return rule;
}

void StoreEditionChannelState::AddBindKeys(Json::Value& launch) const {
    // When no parameters are held yet, the keys are still written, from a default-constructed
    // ChannelParams, and the null pointer is never dereferenced.
    const ChannelParams empty;
    const ChannelParams& p = m_spParams ? *m_spParams : empty;
    launch["bind_flag"] = std::to_string(p.bind_flag);
    launch["bind_domain"] = p.bind_domain;
    launch["exe_extra_parame"] = p.exe_extra_parame;
}

}  // namespace GAMELAUNCHER
