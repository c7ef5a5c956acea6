#include "HeapProbe.h"

#if VORREL_SOAK_COUNT_ALLOCATIONS
#include "support/CountingAllocator.h"
#endif

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace
{
thread_local bool counting = false;
thread_local long long allocations = 0;
} // namespace

#if VORREL_SOAK_COUNT_ALLOCATIONS
// Counted only on a thread that asked.
void testing_support::noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
#endif

namespace soak
{
bool countsAllocations() noexcept
{
    return VORREL_SOAK_COUNT_ALLOCATIONS != 0;
}

ScopedAllocationCount::ScopedAllocationCount() noexcept
{
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting = false;
}

long long countedAllocations() noexcept
{
    return allocations;
}

std::size_t heapInUse() noexcept
{
#if VORREL_SOAK_COUNT_ALLOCATIONS
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

std::size_t residentBytes() noexcept
{
    std::size_t pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%zu %zu", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
} // namespace soak
