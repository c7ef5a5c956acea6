#pragma once

// Tests that count heap allocations replace the C allocator (and operator new) with counting
// wrappers. Under AddressSanitizer or ThreadSanitizer the sanitizer owns the heap: a replaced
// malloc would hand the sanitizer's free blocks it never made. There, the wrappers stay out and
// the sanitizer's allocator reports every allocation (operator new included) to a hook instead.

#include <cstddef>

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

#if VORREL_SANITIZER_OWNS_HEAP
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace testing_support
{
// Calls onAllocation for every allocation from the moment of installing; a static object's
// constructor installs it before main starts any thread.
template <void (*onAllocation)() noexcept> struct SanitizerAllocationHook
{
    SanitizerAllocationHook()
    {
        __sanitizer_install_malloc_and_free_hooks([](const volatile void*, std::size_t) { onAllocation(); },
                                                  [](const volatile void*) {});
    }
};
} // namespace testing_support
#endif
