#include "download_places.h"

#include <chrono>
#include <thread>

void DownloadPlaces::Hold::FreePlace() {
    if (m_placeFreed.exchange(true)) return;
    std::lock_guard<std::mutex> hold(m_places.m_lock);
    --m_places.m_places;
}

void DownloadPlaces::Hold::ThreadEnded() {
    FreePlace();
    std::lock_guard<std::mutex> hold(m_places.m_lock);
    --m_places.m_threads;
}

bool DownloadPlaces::Take() {
    std::lock_guard<std::mutex> hold(m_lock);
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
    while (Threads() > 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
