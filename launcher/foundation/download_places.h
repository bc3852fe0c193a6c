#pragma once
// The places of the downloads that windows wait for (a push notice's icon, a payment's QR image),
// and the threads that carry them. A download holds its place while its window wants it; a drop
// (a newer notice or payment, a closed window) frees the place at once, while the thread may
// still be ending work that cannot stop midway (a decode): a newer download never waits for an
// older one's work. The threads are bounded apart, above the places, so that a flood of drops
// cannot pile them up.
#include <atomic>
#include <mutex>

class DownloadPlaces {
public:
    DownloadPlaces(int places, int threads) : m_maxPlaces(places), m_maxThreads(threads) {}
    DownloadPlaces(const DownloadPlaces&) = delete;
    DownloadPlaces& operator=(const DownloadPlaces&) = delete;

    // One download's place and thread, taken together and given back once each.
    class Hold {
    public:
        explicit Hold(DownloadPlaces& places) : m_places(places) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // The window no longer waits for the download (dropped, or its work done); any thread, any
        // number of times.
        void FreePlace();
        // The thread's last step.
        void ThreadEnded();

    private:
        DownloadPlaces& m_places;
        std::atomic<bool> m_placeFreed{false};
    };

    // A place and a thread for a new download; false when all places or all threads are taken.
    bool Take();
    // Whether a new download would be refused for want of a place or a thread.
    bool Full() const;
    int PlacesTaken() const;
    int Threads() const;
    // Waits at most limitMs for every thread to end.
    bool WaitThreadsEnded(unsigned limitMs) const;

private:
    const int m_maxPlaces;
    const int m_maxThreads;
    mutable std::mutex m_lock;
    int m_places = 0;
    int m_threads = 0;
};
