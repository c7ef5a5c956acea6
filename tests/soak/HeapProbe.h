#pragma once

#include <cstddef>

// What the soak knows about the process's memory: heap allocations made on a thread while it asks
// for them to be counted, the heap in use and the resident set.
namespace soak
{
// False in instrumented builds, whose sanitizers own the allocator: nothing is counted there.
bool countsAllocations() noexcept;

// Counts every heap allocation of the calling thread while alive.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;
};

// Allocations counted on the calling thread so far.
long long countedAllocations() noexcept;

// Bytes of heap handed out and not yet freed (0 when the allocator does not say).
std::size_t heapInUse() noexcept;

// The process's resident set in bytes.
std::size_t residentBytes() noexcept;
} // namespace soak
