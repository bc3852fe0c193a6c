#include "curl_memory.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tranche {

namespace {

struct Pool {
    std::mutex lock;
    std::unordered_map<void*, size_t> live;       // large blocks handed out, and their sizes
    std::deque<std::pair<void*, size_t>> blocks;  // large blocks kept, oldest first
    size_t bytes = 0;
};

// Never destroyed: curl may free a block while the process ends.
Pool& ThePool() {
    static Pool* pool = new Pool();
    return *pool;
}

void* TakeLarge(size_t size) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    void* block = nullptr;
    for (auto it = pool.blocks.rbegin(); it != pool.blocks.rend(); ++it) {
        if (it->second != size) continue;
        block = it->first;
        pool.bytes -= size;
        pool.blocks.erase(std::next(it).base());
        break;
    }
    if (!block) block = std::malloc(size);
    if (block) pool.live[block] = size;
    return block;
}

// False when block is not a large one of ours (the C runtime frees it).
bool ReturnLarge(void* block) {
    Pool& pool = ThePool();
    std::deque<std::pair<void*, size_t>> evicted;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        auto it = pool.live.find(block);
        if (it == pool.live.end()) return false;
        const size_t size = it->second;
        pool.live.erase(it);
        if (size > kPoolLimit) {
            evicted.emplace_back(block, size);
        } else {
            pool.blocks.emplace_back(block, size);
            pool.bytes += size;
            // The oldest go first: their size is the least likely to be asked for again.
            while (pool.bytes > kPoolLimit) {
                evicted.push_back(pool.blocks.front());
                pool.bytes -= pool.blocks.front().second;
                pool.blocks.pop_front();
            }
        }
    }
    for (auto& b : evicted) std::free(b.first);
    return true;
}

size_t LargeSize(void* block) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    auto it = pool.live.find(block);
    return it == pool.live.end() ? 0 : it->second;
}

}  // namespace

void* CurlMalloc(size_t size) { return size >= kPooledBlock ? TakeLarge(size) : std::malloc(size); }

void CurlFree(void* block) {
    if (block && !ReturnLarge(block)) std::free(block);
}

void* CurlRealloc(void* block, size_t size) {
    if (!block) return CurlMalloc(size);
    const size_t large = LargeSize(block);
    if (large == 0 && size < kPooledBlock) return std::realloc(block, size);
    if (large == 0) {
        // A small block grows past the line: the C runtime moves it, and it is large from now on.
        void* moved = std::realloc(block, size);
        if (moved) {
            Pool& pool = ThePool();
            std::lock_guard<std::mutex> hold(pool.lock);
            pool.live[moved] = size;
        }
        return moved;
    }
    void* moved = CurlMalloc(size);
    if (!moved) return nullptr;  // the old block stays valid, as with realloc
    std::memcpy(moved, block, large < size ? large : size);
    CurlFree(block);
    return moved;
}

char* CurlStrdup(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(CurlMalloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void* CurlCalloc(size_t count, size_t size) {
    if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
    const size_t n = count * size;
    if (n < kPooledBlock) return std::calloc(count, size);
    void* block = CurlMalloc(n);
    if (block) std::memset(block, 0, n);  // a kept block holds its last transfer's bytes
    return block;
}

size_t CurlPooledBytes() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    return pool.bytes;
}

void CurlDrainPool() {
    Pool& pool = ThePool();
    std::deque<std::pair<void*, size_t>> kept;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        kept.swap(pool.blocks);
        pool.bytes = 0;
    }
    for (auto& b : kept) std::free(b.first);
}

}  // namespace tranche
