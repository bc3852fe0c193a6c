/*
 * Runs one scripted session on the partner peer through its HTTP control port. The constructor
 * posts the script and takes the session's id and port from the answer; Wait and the destructor
 * then address the session by that id. An id of 0 means that no session was started, and both then
 * send nothing.
 */
#include "partner_peer_client.h"

#include "loopback_client.h"
#include "test_env.h"

namespace qvtest {

namespace {

std::string ControlUrl(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace

PartnerPeerSession::PartnerPeerSession(const nlohmann::json& script) : control_(PartnerPeerPort()) {
    if (control_ == 0) {
        error_ = "the partner peer fixture is not running";
        return;
    }
    HttpReply r = Loopback::Fetch("POST", ControlUrl(control_, "/sessions"), script.dump(),
                                  {"Content-Type: application/json"});
    nlohmann::json answer = nlohmann::json::parse(r.body, nullptr, false);
    if (r.status != 200 || !answer.is_object() || !answer.contains("port")) {
        // A status of 0 in this text means that the peer gave no answer at all.
        error_ = "the partner peer refused the script (" + std::to_string(r.status) + "): " + r.body;
        return;
    }
    id_ = answer["id"].get<int>();
    port_ = answer["port"].get<int>();
}

PartnerPeerSession::~PartnerPeerSession() {
    if (id_ != 0) Loopback::Fetch("DELETE", ControlUrl(control_, "/sessions/" + std::to_string(id_)));
}

// Fetch gives up after 60 s, so keep seconds below that; a longer wait can end in an empty object
// although the session still runs.
nlohmann::json PartnerPeerSession::Wait(int seconds) const {
    if (id_ == 0) return nlohmann::json::object();
    HttpReply r = Loopback::Fetch(
        "GET", ControlUrl(control_, "/sessions/" + std::to_string(id_) + "?wait=" + std::to_string(seconds)));
    nlohmann::json report = nlohmann::json::parse(r.body, nullptr, false);
    return report.is_object() ? report : nlohmann::json::object();
}

std::vector<std::string> PartnerPeerSession::ReceivedTexts(const nlohmann::json& report) {
    std::vector<std::string> texts;
    // The report is const, and operator[] on a const object needs the key to exist, so contains
    // comes first. A message without a text adds an empty string, keeping positions in line with
    // the received list.
    if (report.contains("received") && report["received"].is_array())
        for (const auto& m : report["received"]) texts.push_back(m.value("text", ""));
    return texts;
}

}  // namespace qvtest
