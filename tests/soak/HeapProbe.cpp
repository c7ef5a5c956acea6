#include "HeapProbe.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace
{
thread_local bool counting = false;
thread_local long long allocations = 0;

#if VORREL_SOAK_COUNT_ALLOCATIONS
void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
#endif
} // namespace

#if VORREL_SOAK_COUNT_ALLOCATIONS
// Every heap allocation of the process goes through these replacements of the C allocator: the
// C++ allocator and JUCE's heap blocks both end up here. They count only on a thread that asked.
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);

    void* malloc(size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc(p, size);
    }

    void* memalign(size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign(alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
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
