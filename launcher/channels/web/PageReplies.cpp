#include "PageReplies.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "foundation/file_logger.h"

namespace GAMELAUNCHER {

struct PageReplies::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<uint64_t, JsReply> kept;
    uint64_t next = 0;
    int calling = 0;
    bool dropped = false;
};

// One kept reply as its stand-ins share it: the last one to go takes the reply with it, under the
// lock, so that DropAll never races with it.
struct PageReplies::KeptReply {
    std::shared_ptr<State> state;
    uint64_t id = 0;
    ~KeptReply();
};

PageReplies::KeptReply::~KeptReply() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->kept.erase(id);
}

PageReplies::PageReplies() : m_state(std::make_shared<State>()) {}

JsReply PageReplies::Keep(JsReply reply) {
    if (!reply) return reply;
    auto kept = std::make_shared<KeptReply>();
    kept->state = m_state;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->dropped) return JsReply();
        kept->id = ++m_state->next;
        m_state->kept.emplace(kept->id, std::move(reply));
    }
    return [kept](const std::string& text) {
        State& s = *kept->state;
        JsReply* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            auto it = s.kept.find(kept->id);
            if (s.dropped || it == s.kept.end()) return false;
            // The entry stays while this stand-in lives, and DropAll waits for the call.
            target = &it->second;
            ++s.calling;
        }
        bool answered = false;
        // The library's code: nothing it throws goes on into the request.
        try {
            answered = (*target)(text);
        } catch (...) {
            WriteLog(L"[web account] the page's reply failed.");
        }
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            --s.calling;
        }
        s.idle.notify_all();
        return answered;
    };
}

bool PageReplies::DropAll(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->dropped = true;
    if (!m_state->idle.wait_until(lock, deadline, [this] { return m_state->calling == 0; })) {
        // A reply still inside the library: its entry must outlive the call, so none is destroyed.
        WriteLog(L"[web account] a page reply did not return in time; the replies are left.");
        new std::map<uint64_t, JsReply>(std::move(m_state->kept));
        m_state->kept.clear();
        return false;
    }
    m_state->kept.clear();
    return true;
}

size_t PageReplies::Kept() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->kept.size();
}

}  // namespace GAMELAUNCHER
