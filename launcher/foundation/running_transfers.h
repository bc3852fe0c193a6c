#pragma once
// The libcurl transfers of the process running now. libcurl's global clean-up must not run under a
// transfer: the exit waits for them (bounded) and leaves libcurl as it is when one still runs.
namespace RunningTransfers {

// Counts one transfer from its construction to its end, however it ends.
class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

int Count();
// True once none runs; false when one still runs after limitMs.
bool WaitEnded(unsigned limitMs);

}  // namespace RunningTransfers
