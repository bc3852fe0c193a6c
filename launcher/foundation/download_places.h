#pragma once
// The places of the downloads that windows wait for (a push notice's icon, a payment's QR image),
// and the threads that carry them. A download holds its place while its window wants it; a drop
// (a newer notice or payment, a closed window) frees the place at once, while the thread may
// still be ending work that cannot stop midway (a decode): a newer download never waits for an
// older one's work. The threads are bounded apart, above the places, so that a flood of drops
// cannot pile them up.
//
// The decodes of a pool take turns: a decoder holds tens of MiB for a large image, and a burst of
// payments whose transfers had ended decoded every image at once (16 payments of 2048 x 2048 PNGs
// took the launcher 580-680 MiB up). A download waits for its turn while its window still wants
// it; one dropped meanwhile decodes nothing.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class DownloadPlaces {
public:
    DownloadPlaces(int places, int threads, int decodes = 1)
        : m_maxPlaces(places), m_maxThreads(threads), m_maxDecodes(decodes) {}
    DownloadPlaces(const DownloadPlaces&) = delete;
    DownloadPlaces& operator=(const DownloadPlaces&) = delete;

    // One download's place and thread, taken together and given back once each.
    class Hold {
    public:
        explicit Hold(DownloadPlaces& places) : m_places(places) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // The window no longer waits for the download (dropped, or its work done); any thread, any
        // number of times. A download that waits for its decode turn looks again at whether it is
        // still wanted.
        void FreePlace();
        // The thread's last step.
        void ThreadEnded();
        DownloadPlaces& places() { return m_places; }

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

    // Waits for one of the pool's decode turns while wanted() holds (it is asked under the pool's
    // lock, at the start and at every wake: a turn given back, a place freed). True with the turn
    // taken, to be given back with EndDecode; false, nothing taken, once wanted() no longer holds.
    bool BeginDecode(const std::function<bool()>& wanted);
    void EndDecode();
    // Downloads waiting for a turn now, and the most decodes that ever ran at once.
    int DecodesWaiting() const;
    int MostDecodesAtOnce() const;

private:
    const int m_maxPlaces;
    const int m_maxThreads;
    const int m_maxDecodes;
    mutable std::mutex m_lock;
    std::condition_variable m_decodeLook;
    int m_places = 0;
    int m_threads = 0;
    int m_decodes = 0;
    int m_decodesWaiting = 0;
    int m_mostDecodes = 0;
};
