#pragma once
// The log lines of one partner's link (or of the game's messages) grow with time, not with what the
// other side sends (a peer that sent one bad message every 100 us wrote 9,000 lines a second). A fault that repeats (a malformed
// message, a bad frame header) is written the first time at once, then at most once a second with
// the number of them since its last line, and once more when the link closes (or the pace goes).
// The lines of well-formed messages are written while the link stays under kMessagesPerSecond
// messages a second; past that its messages are counted and summarised the same way. What a burst
// left counted is written a second after it (with flushAfterBurst), at the channel's Uninit
// (Flush), or when the link closes: the last second of a flood is never lost.
//
// On the UI thread only, like the link's callbacks.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class ThreadDispatcher;

namespace GAMELAUNCHER {

struct ChannelClock;

class LinkLogPace {
  public:
    static constexpr size_t kMessagesPerSecond = 50;
    static constexpr uint64_t kSummaryMs = 1000;

    // tag heads the summary of messages not logged ("[palvo hall]"). flushAfterBurst: what stays
    // counted is written kSummaryMs after it was counted, by a task on the thread that counted it
    // (which must run a message loop); without it, at the next line, Flush or the end.
    LinkLogPace(ChannelClock& clock, std::wstring tag, bool flushAfterBurst = false);
    ~LinkLogPace();  // writes what is still counted
    LinkLogPace(const LinkLogPace&) = delete;
    LinkLogPace& operator=(const LinkLogPace&) = delete;

    // count faults of one kind (kind names it, e.g. "malformed"); line is its log line, written as
    // it stands for one fault and with " (N messages)" after it for more.
    void Fault(const std::wstring& kind, const std::wstring& line, size_t count = 1);

    // While one lives, the lines of the message being read are written only when Loud(): the
    // message is counted against the second's budget when it begins.
    class Message {
      public:
        explicit Message(LinkLogPace& pace) : m_pace(pace) { m_pace.BeginMessage(); }
        ~Message() { m_pace.m_inMessage = false; }
        Message(const Message&) = delete;
        Message& operator=(const Message&) = delete;

      private:
        LinkLogPace& m_pace;
    };
    // Whether a line may be written now: always outside a message, within one while the budget
    // lasted when it began.
    bool Loud() const { return !m_inMessage || m_messageLoud; }

    // Writes every count not yet written: at the link's close.
    void Flush();

  private:
    struct Counted {
        std::wstring line;  // the latest line of the kind
        size_t count = 0;   // faults since its last line
        bool written = false;
        uint64_t writtenMs = 0;
    };
    void BeginMessage();
    // Writes the counts whose second has passed.
    void WriteDue(uint64_t now);
    void WriteFault(Counted& fault, uint64_t now);
    void WriteUnlogged();
    // Asks for a Flush kSummaryMs from now, unless one is asked for already.
    void FlushLater();

    ChannelClock& m_clock;
    const std::wstring m_tag;
    std::map<std::wstring, Counted> m_faults;
    uint64_t m_secondStartMs = 0;
    bool m_secondStarted = false;
    size_t m_messagesThisSecond = 0;
    size_t m_unloggedMessages = 0;
    bool m_inMessage = false;
    bool m_messageLoud = true;
    const bool m_flushAfterBurst;
    bool m_flushAsked = false;
    // Made at the first count held, on the thread that counts; its end cancels the flush asked.
    std::unique_ptr<ThreadDispatcher> m_later;
};

}  // namespace GAMELAUNCHER
