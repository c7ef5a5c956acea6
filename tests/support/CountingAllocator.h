#pragma once

// Counts every heap allocation of a test program. Include this in exactly one source file of the
// program and define testing_support::noteAllocation there; it is called for each allocation on
// whichever thread makes it, operator new's included (the C++ allocator ends up in malloc).
// Normally the C allocator is replaced by wrappers around glibc's own. Under AddressSanitizer or
// ThreadSanitizer the sanitizer owns the heap (a replaced malloc would hand it blocks it never
// made), so the wrappers stay out and the sanitizer's allocator reports to a hook instead.

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h> // declares memalign before the replacement below defines it
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORREL_SANITIZER_OWNS_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORREL_SANITIZER_OWNS_HEAP 1
#endif
#endif
#ifndef VORREL_SANITIZER_OWNS_HEAP
#define VORREL_SANITIZER_OWNS_HEAP 0
#endif

namespace testing_support
{
void noteAllocation() noexcept;
} // namespace testing_support

#if VORREL_SANITIZER_OWNS_HEAP
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace
{
// A static object's constructor installs the hook before main starts any thread.
const struct SanitizerAllocationHook
{
    SanitizerAllocationHook()
    {
        __sanitizer_install_malloc_and_free_hooks([](const volatile void*, std::size_t)
                                                  { testing_support::noteAllocation(); },
                                                  [](const volatile void*) {});
    }
} sanitizerAllocationHook;
} // namespace
#elif defined(__GLIBC__)
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);

    void* malloc(std::size_t size)
    {
        testing_support::noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        testing_support::noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        testing_support::noteAllocation();
        return __libc_realloc(p, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        testing_support::noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        testing_support::noteAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        testing_support::noteAllocation();
        *result = __libc_memalign(alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
}
#endif
