#pragma once
// Test-side client of the partner peer (tests/server/partner_peer.py): starts a scripted session
// that plays a partner program on a port of its own, and reads back what the session received
// and sent. The session is closed when the object goes.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qvtest {

class PartnerPeerSession {
public:
    // Starts a session with the script (see partner_peer.py). Ready() tells whether it runs.
    explicit PartnerPeerSession(const nlohmann::json& script);
    ~PartnerPeerSession();
    PartnerPeerSession(const PartnerPeerSession&) = delete;
    PartnerPeerSession& operator=(const PartnerPeerSession&) = delete;

    bool Ready() const { return port_ != 0; }
    // Why the session did not start (the fixture is not running, the script was refused).
    const std::string& StartError() const { return error_; }
    // The port the session listens on, for the client under test.
    int Port() const { return port_; }
    std::wstring PortText() const { return std::to_wstring(port_); }

    // The session's report once its script has ended (passed or failed), or after at most
    // seconds: {"state", "errors", "received", "sent", "events"}. An empty object when the peer
    // could not be asked.
    nlohmann::json Wait(int seconds) const;
    // The texts of the received messages, in order.
    static std::vector<std::string> ReceivedTexts(const nlohmann::json& report);

private:
    int control_ = 0;
    int id_ = 0;
    int port_ = 0;
    std::string error_;
};

}  // namespace qvtest
