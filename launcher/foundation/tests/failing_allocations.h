#pragma once
// Fault injection for the tests of one program: the process's operator new is replaced so that a
// test can make the next allocations of its own thread fail (memory running out at a chosen point).
namespace qvtest {

// The next count allocations of the calling thread throw std::bad_alloc; 0 ends it.
void FailNextAllocations(int count);

}  // namespace qvtest
