#pragma once
// What a channel state reaches outside itself through: the application (ChannelHost), time
// (ChannelClock) and the shell with the web-view component (ChannelShell). A channel state receives
// them when it is made and hands them on to the helpers it makes; by default they are the real
// ones. Tests hand in their recorders the same way:
//   RecordingChannelHost host;
//   RecordingChannelShell shell;
//   TamsinChannelState channel(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
// What is handed in must outlive the channel state and every helper it made.
namespace GAMELAUNCHER {

class ChannelHost;
struct ChannelClock;
struct ChannelShell;

class ChannelSeams {
  public:
    // The application's host, the real clock and the real shell.
    ChannelSeams() = default;
    ChannelSeams(ChannelHost& host, ChannelClock& clock, ChannelShell& shell)
        : m_host(&host), m_clock(&clock), m_shell(&shell) {}

    // The same seams with one replaced.
    ChannelSeams WithHost(ChannelHost& host) const;
    ChannelSeams WithClock(ChannelClock& clock) const;
    ChannelSeams WithShell(ChannelShell& shell) const;

    ChannelHost& Host() const;
    ChannelClock& Clock() const;
    ChannelShell& Shell() const;

  private:
    // Null: the real one.
    ChannelHost* m_host = nullptr;
    ChannelClock* m_clock = nullptr;
    ChannelShell* m_shell = nullptr;
};

}  // namespace GAMELAUNCHER
