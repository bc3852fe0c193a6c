/*
 * Holds the start until the login window has returned, then copies the SDK's user id and token
 * into the shared start parameters, from which BuildGameParams fills the launch text. Pay requests
 * and the launcher's end are passed on to the one JovixSdkHelper object.
 */
#include "JovixChannelState.h"

#include <json/json.h>

#include "ChannelHost.h"
#include "JovixSdkHelper.h"
#include "JovixStartLoginClass.h"
#include "foundation/json_parse.h"

namespace GAMELAUNCHER {

// The lambda keeps its own copy of the seams, because it runs only later, from HandleArgs.
JovixChannelState::JovixChannelState(ChannelSeams seams)
    : JovixChannelState(seams, [seams] { return JovixStartLoginClass::RunModal(seams); }) {}
JovixChannelState::JovixChannelState(ChannelSeams seams, std::function<int()> runLoginWindow)
    : StoreEditionChannelState(seams), m_runLoginWindow(std::move(runLoginWindow)) {}
JovixChannelState::~JovixChannelState() = default;

bool JovixChannelState::HandleArgs(int* err, ChannelContext*) {
    JovixSdkHelper& sdk = JovixSdkHelper::GetInstance();
    // Set before the login window runs, since that window starts the SDK while it is being
    // created.
    sdk.SetAppKey(m_spParams ? m_spParams->op_app_key : std::string());
    const int result = m_runLoginWindow();
    if (result != 0) {
        // The player left without a login: the start ends quietly.
        Host().SetExitCode(kExitPartnerLoginFailed);
        if (err) *err = kArgsMissingValue;
        return false;
    }
    if (m_spParams) {
        m_spParams->user_id = sdk.UserId();
        m_spParams->user_key = sdk.Token();
    }
    m_ready = true;
    if (err) *err = kArgsOk;
    return true;
}

std::pair<std::string, std::string> JovixChannelState::PayArguments(const std::string& params) {
    Json::Value root;
    // Anything but a JSON object gives two empty texts, and OpenPayPage still hands these to the
    // SDK.
    if (!ParseJsonValue(params, &root) || !root.isObject()) return {};
    return {JsonString(root, "server_id"), JsonString(root, "role_id")};
}

void JovixChannelState::OpenPayPage(const std::string& params) {
    const auto args = PayArguments(params);
    JovixSdkHelper::GetInstance().Pay(args.first, args.second);
}

void JovixChannelState::OnNotifyExit() { JovixSdkHelper::GetInstance().NotifyExit(); }

std::string JovixChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        v["user_id"] = m_spParams ? m_spParams->user_id : std::string();
        v["user_key"] = m_spParams ? m_spParams->user_key : std::string();
        AddBindKeys(v);
    });
}

}  // namespace GAMELAUNCHER
