#pragma once
// What a channel state reaches outside itself through: the application (ChannelHost), time
// (ChannelClock), the shell with the web-view component (ChannelShell) and the browser library
// of the channels that log in on the launcher's own page (BrowserDllHost). A channel state receives
// them when it is made and hands them on to the helpers it makes; by default they are the real
// ones. Tests hand in their recorders the same way:
//   RecordingChannelHost host;
//   RecordingChannelShell shell;
//   TamsinChannelState channel(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
// What is handed in must outlive the channel state and every helper it made.
class BrowserDllHost;

namespace GAMELAUNCHER {

class ChannelHost;
struct ChannelClock;
struct ChannelShell;

class ChannelSeams {
  public:
    // The application's host, the real clock, the real shell and the program's browser library.
    ChannelSeams() = default;
    ChannelSeams(ChannelHost& host, ChannelClock& clock, ChannelShell& shell)
        : m_host(&host), m_clock(&clock), m_shell(&shell) {}

    // The same seams with one replaced.
    ChannelSeams WithHost(ChannelHost& host) const;
    ChannelSeams WithClock(ChannelClock& clock) const;
    ChannelSeams WithShell(ChannelShell& shell) const;
    ChannelSeams WithBrowser(BrowserDllHost& browser) const;

    ChannelHost& Host() const;
    ChannelClock& Clock() const;
    ChannelShell& Shell() const;
    BrowserDllHost& Browser() const;

  private:
    // Null: the real one.
    ChannelHost* m_host = nullptr;
    ChannelClock* m_clock = nullptr;
    ChannelShell* m_shell = nullptr;
    BrowserDllHost* m_browser = nullptr;
};

}  // namespace GAMELAUNCHER
