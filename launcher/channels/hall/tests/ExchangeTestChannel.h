#pragma once
// A hall channel of the login tests whose code exchange, when given the loopback server, goes to
// it: the window settings and run parameters of a test install.
#include <memory>
#include <string>

#include "ChannelParams.h"
#include "ChannelSeams.h"
#include "CustomConfig.h"
#include "loopback_client.h"

namespace logintest {

template <class Channel>
class ExchangeTestChannel : public Channel {
  public:
    ExchangeTestChannel(GAMELAUNCHER::ChannelSeams seams, const char* opId, const qvtest::Loopback* lb,
                        const std::string& exchangePath)
        : Channel(seams) {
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

// Login codes as a partner's redirect carries them: percent-encoded, up to "&" or "#". What the
// partner issued, and what the exchange service must receive: the code encoded once.
struct RedirectCode {
    const char* redirect;  // the value in the redirect address, and what follows it
    const char* code;
    const char* sent;
};
inline const RedirectCode kRedirectCodes[] = {
    {"4%2F0AXc9&state=x", "4/0AXc9", "4%2F0AXc9"},
    {"a+b%2Bc", "a b+c", "a+b%2Bc"},
    {"AB12#frag", "AB12", "AB12"},
    {"%E4%B8%AD%26x#f&s=1", "\xE4\xB8\xAD&x", "%E4%B8%AD%26x"},
};

}  // namespace logintest
