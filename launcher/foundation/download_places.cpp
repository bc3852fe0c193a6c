/*
 * Counts places, threads and decodes under one mutex. Take raises the first two together, and a
 * Hold gives them back separately: the place when the download is dropped or done, the thread at
 * its end. BeginDecode sleeps on m_decodeLook, which FreePlace and EndDecode wake.
 */
#include "download_places.h"

#include <algorithm>
#include <chrono>
#include <thread>

void DownloadPlaces::Hold::FreePlace() {
    {
        // Under the lock also when freed already: a waiter for a decode turn then either looks at
        // its download after this or is waiting and hears the wake.
        std::lock_guard<std::mutex> hold(m_places.m_lock);
        // exchange returns the old value, so only the first call lowers the count.
        if (!m_placeFreed.exchange(true)) --m_places.m_places;
    }
    m_places.m_decodeLook.notify_all();
}

void DownloadPlaces::Hold::ThreadEnded() {
    FreePlace();
    std::lock_guard<std::mutex> hold(m_places.m_lock);
    --m_places.m_threads;
}

bool DownloadPlaces::Take() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Both limits are checked before either count grows, so a refusal leaves nothing to give back.
    if (m_places >= m_maxPlaces || m_threads >= m_maxThreads) return false;
    ++m_places;
    ++m_threads;
    return true;
}

bool DownloadPlaces::Full() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_places >= m_maxPlaces || m_threads >= m_maxThreads;
}

int DownloadPlaces::PlacesTaken() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_places;
}

int DownloadPlaces::Threads() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_threads;
}

bool DownloadPlaces::WaitThreadsEnded(unsigned limitMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Threads() drops the lock between looks, so ending threads can lower the count.
    while (Threads() > 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool DownloadPlaces::BeginDecode(const std::function<bool()>& wanted) {
    std::unique_lock<std::mutex> hold(m_lock);
    ++m_decodesWaiting;
    bool stillWanted = true;
    m_decodeLook.wait(hold, [&] {
        // Runs with m_lock held, so wanted must not call methods that lock this pool.
        stillWanted = wanted();
        return !stillWanted || m_decodes < m_maxDecodes;
    });
    --m_decodesWaiting;
    if (!stillWanted) return false;
    ++m_decodes;
    m_mostDecodes = std::max(m_mostDecodes, m_decodes);
    return true;
}

void DownloadPlaces::EndDecode() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        --m_decodes;
    }
    // Wakes every waiter: a single one might no longer be wanted and leave the turn unused.
    m_decodeLook.notify_all();
}

int DownloadPlaces::DecodesWaiting() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_decodesWaiting;
}

int DownloadPlaces::MostDecodesAtOnce() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_mostDecodes;
}
