#include "realtime/RealtimeCounting.h"
#include "support/CountingAllocator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <vector>

// Every heap allocation of this process goes through the replacements of the C allocator in
// CountingAllocator.h, and every mutex or read-write lock call through the wrappers below.
namespace
{
thread_local realtime::Tally* tally = nullptr;

void noteLock() noexcept
{
    if (tally != nullptr)
        ++tally->locks;
}

template <typename Function> Function realFunction(const char* name) noexcept
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

realtime::Counting::Counting(Tally& into) noexcept
    : previous(tally)
{
    tally = &into;
}

realtime::Counting::~Counting()
{
    tally = previous;
}

void testing_support::noteAllocation() noexcept
{
    if (tally != nullptr)
        ++tally->allocations;
}

extern "C"
{
    int pthread_mutex_lock(pthread_mutex_t* m)
    {
        static const auto real = realFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
        noteLock();
        return real(m);
    }

    int pthread_mutex_trylock(pthread_mutex_t* m)
    {
        static const auto real = realFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
        noteLock();
        return real(m);
    }

    int pthread_rwlock_rdlock(pthread_rwlock_t* l)
    {
        static const auto real = realFunction<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
        noteLock();
        return real(l);
    }

    int pthread_rwlock_wrlock(pthread_rwlock_t* l)
    {
        static const auto real = realFunction<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
        noteLock();
        return real(l);
    }
}

TEST(RealtimeCounters, CatchAllocationsAndLocks)
{
    // The counters must see what they are meant to catch, or a zero elsewhere would prove nothing.
    std::mutex mutex;
    realtime::Tally counted;
    {
        const realtime::Counting counting(counted);
        auto* block = static_cast<char*>(std::malloc(16));
        std::vector<int> numbers(100);
        juce::MidiBuffer sysexBuffer;
        sysexBuffer.addEvent(juce::MidiMessage::createSysExMessage("0123456789abcdef0123456789", 26), 0);
        {
            const std::lock_guard guard(mutex);
        }
        std::free(block);
    }
    EXPECT_GE(counted.allocations, 3);
    EXPECT_GE(counted.locks, 1);
}
