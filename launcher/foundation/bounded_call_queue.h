#pragma once
// Calls into code we do not own (a partner's library, the game core), made in order on a thread of
// the queue's own, each with a time limit, so that a library that never answers holds neither the
// window thread nor the end of the run. A call that outlives its limit marks the library hung for
// good: it may hold a lock its other calls need, so nothing queued behind it is called, and its
// thread is left to it (a thread ended inside a library leaves the library's locks held).
// The queue's thread serves its own messages while it waits for work: a library may make windows
// on the thread that calls it.
#include <windows.h>

#include <functional>
#include <memory>

class BoundedCallQueue {
  public:
    enum class Outcome {
        Returned,   // the call ran and returned within its limit
        Late,       // the call runs past its limit (the library is hung now)
        NotCalled,  // refused: the library was hung before the call's turn, or no thread could run it
    };

    BoundedCallQueue();
    // Calls still queued are not made; a running call is left to its thread, which holds nothing of
    // the queue's owner: what a call captures must outlive it on its own.
    ~BoundedCallQueue();
    BoundedCallQueue(const BoundedCallQueue&) = delete;
    BoundedCallQueue& operator=(const BoundedCallQueue&) = delete;

    // Queues the call and returns at once; its limit counts from the moment it begins. False when
    // it is refused (the library is hung, or no thread could be made).
    bool Post(std::function<void()> call, DWORD limitMs);
    // Queues the call and waits until it has returned, it has outlived its limit, or the library
    // was found hung before its turn. Messages sent to the calling thread's windows are served
    // meanwhile (a library may send to the windows of the thread that started it). waitMs bounds
    // the caller's wait from the moment it asks, also behind a call still running: a call that has
    // not begun by then is taken out of the queue and never made (NotCalled), one that runs is Late.
    Outcome Call(std::function<void()> call, DWORD limitMs, DWORD waitMs = INFINITE);
    // True once a call has outlived its limit, also while that call still runs.
    bool IsHung() const;

  private:
    struct State;
    struct Ticket;
    static void Serve(std::shared_ptr<State> state);
    std::shared_ptr<Ticket> Queue(std::function<void()> call, DWORD limitMs);

    std::shared_ptr<State> state_;
};
