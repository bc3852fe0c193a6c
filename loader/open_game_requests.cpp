/*
 * A bounded first-in, first-out queue: Push adds at the back up to kLimit, Pop takes from the
 * front, DropNewest undoes a Push.
 */
#include "open_game_requests.h"

#include <utility>

bool OpenGameRequests::Push(std::string request) {
    if (m_requests.size() >= kLimit) return false;
    m_requests.push_back(std::move(request));
    return true;
}

bool OpenGameRequests::Pop(std::string& request) {
    if (m_requests.empty()) return false;
    request = std::move(m_requests.front());
    m_requests.pop_front();
    return true;
}

void OpenGameRequests::DropNewest() {
    if (!m_requests.empty()) m_requests.pop_back();
}
