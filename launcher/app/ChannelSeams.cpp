/*
 * Lets a channel's four collaborators be replaced one by one. Each With method returns a changed
 * copy and leaves the original as it was, so calls can be chained. Only addresses are kept, so a
 * replacement must outlive every copy that names it.
 */
#include "ChannelSeams.h"

#include "BrowserDllHost.h"
#include "ChannelClock.h"
#include "ChannelHost.h"
#include "ChannelShell.h"

namespace GAMELAUNCHER {

ChannelSeams ChannelSeams::WithHost(ChannelHost& host) const {
    ChannelSeams seams = *this;
    seams.m_host = &host;
    return seams;
}

ChannelSeams ChannelSeams::WithClock(ChannelClock& clock) const {
    ChannelSeams seams = *this;
    seams.m_clock = &clock;
    return seams;
}

ChannelSeams ChannelSeams::WithShell(ChannelShell& shell) const {
    ChannelSeams seams = *this;
    seams.m_shell = &shell;
    return seams;
}

ChannelSeams ChannelSeams::WithBrowser(BrowserDllHost& browser) const {
    ChannelSeams seams = *this;
    seams.m_browser = &browser;
    return seams;
}

// An unset pointer is resolved at each call, so the real object is not touched before it is
// needed.
ChannelHost& ChannelSeams::Host() const { return m_host ? *m_host : ChannelHost::Application(); }
ChannelClock& ChannelSeams::Clock() const { return m_clock ? *m_clock : ChannelClock::Real(); }
ChannelShell& ChannelSeams::Shell() const { return m_shell ? *m_shell : ChannelShell::Real(); }
BrowserDllHost& ChannelSeams::Browser() const {
    return m_browser ? *m_browser : BrowserDllHost::GetInstance();
}

}  // namespace GAMELAUNCHER
