/*
 * Backs operator new and delete with malloc and free, and counts injected failures down per
 * thread, so that other threads keep allocating normally.
 */
#include "failing_allocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local int t_failing = 0;
}  // namespace

namespace qvtest {
void FailNextAllocations(int count) { t_failing = count; }
}  // namespace qvtest

void* operator new(std::size_t size) {
    if (t_failing > 0) {
        --t_failing;
        throw std::bad_alloc();
    }
    // A size of 0 asks for one byte, since malloc(0) may return null.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
