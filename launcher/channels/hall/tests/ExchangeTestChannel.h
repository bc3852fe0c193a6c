#pragma once
// A hall channel of the login tests whose code exchange, when given the loopback server, goes to
// it: the window settings and run parameters of a test install.
#include <memory>
#include <string>

#include "ChannelParams.h"
#include "CustomConfig.h"
#include "loopback_client.h"

namespace logintest {

template <class Channel>
class ExchangeTestChannel : public Channel {
  public:
    ExchangeTestChannel(const char* opId, const qvtest::Loopback* lb, const std::string& exchangePath) {
        this->m_spConfig = std::make_shared<CustomConfig>();
        this->m_spParams = std::make_shared<GAMELAUNCHER::ChannelParams>();
        GAMELAUNCHER::ChannelParams& p = *this->m_spParams;
        p.op_id = opId;
        p.game_id = "9001";
        p.exe_extra_parame = "-x";
        if (lb) p.main_domain = lb->Url(exchangePath);
    }
    GAMELAUNCHER::ChannelParams& Params() { return *this->m_spParams; }
};

}  // namespace logintest
