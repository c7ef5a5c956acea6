#include "plugin/PluginProcessor.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

// Every heap allocation of this process goes through these replacements of the C allocator (the
// C++ allocator and JUCE's heap blocks both end up here), and every mutex or read-write lock call
// through the lock wrappers. They count only on a thread that asked for it, so the JUCE timer
// thread and the test framework stay out of the figures.
namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;
thread_local int lockCalls = 0;

void noteLock() noexcept
{
    if (counting)
        ++lockCalls;
}

template <typename Function> Function realFunction(const char* name) noexcept
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

struct Counted
{
    Counted()
    {
        allocations = 0;
        lockCalls = 0;
        counting = true;
    }
    ~Counted() { counting = false; }
};
} // namespace

void testing_support::noteAllocation() noexcept
{
    if (counting)
        ++allocations;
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

namespace
{
struct RealtimeMidi : testing::Test
{
    PMVorrelAudioProcessor processor;
    MidiLearnManager& manager = processor.midiLearnManager;

    void learn(int controller, int channel, const char* parameterID)
    {
        juce::MidiBuffer capture;
        capture.addEvent(juce::MidiMessage::controllerEvent(channel, controller, 0), 0);
        manager.startLearning();
        manager.processMidi(capture);
        manager.timerCallback();
        manager.assignLearnedController(parameterID);
        manager.stopLearning();
    }

    // Far more events than the queue holds: mapped and unmapped controllers, notes, pitch bend
    // and a system-exclusive message, which would allocate if the scan built MIDI messages.
    static juce::MidiBuffer busyBlock()
    {
        juce::MidiBuffer block;
        const juce::uint8 sysex[] = {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0xf7};
        block.ensureSize(64 * 1024);
        for (int i = 0; i < 2000; ++i)
        {
            block.addEvent(juce::MidiMessage::controllerEvent(1, 74, i % 128), i);
            block.addEvent(juce::MidiMessage::controllerEvent(2 + i % 15, i % 128, 64), i);
            if (i % 50 == 0)
            {
                block.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), i);
                block.addEvent(juce::MidiMessage::pitchWheel(1, 9000), i);
                block.addEvent(sysex, sizeof(sysex), i);
            }
        }
        return block;
    }
};
} // namespace

TEST(RealtimeCounters, CatchAllocationsAndLocks)
{
    // The counters must see what they are meant to catch, or a zero below would prove nothing.
    std::mutex mutex;
    {
        Counted scope;
        auto* block = static_cast<char*>(std::malloc(16));
        std::vector<int> numbers(100);
        juce::MidiBuffer sysexBuffer;
        sysexBuffer.addEvent(juce::MidiMessage::createSysExMessage("0123456789abcdef0123456789", 26), 0);
        {
            const std::lock_guard guard(mutex);
        }
        std::free(block);
        EXPECT_GE(allocations, 3);
        EXPECT_GE(lockCalls, 1);
    }
}

TEST_F(RealtimeMidi, ScanAllocatesNothingTakesNoLockAndDropsWhenTheQueueIsFull)
{
    learn(74, 1, ParamID::depth);
    for (int channel = 2; channel <= 16; ++channel) // fifteen more mappings, none of them on depth
        learn(channel, channel,
              parameterIDs[static_cast<size_t>(channel - 2 < 9 ? channel - 2 : channel - 1)]);
    const auto block = busyBlock();

    // A host thread holds the state lock for the whole scan: a scan that took it would never end.
    std::promise<void> locked, release;
    std::thread host(
        [&]
        {
            const juce::ScopedLock hold(manager.getStateLock());
            locked.set_value();
            release.get_future().wait();
        });
    locked.get_future().wait();

    auto scan = std::async(std::launch::async,
                           [&]
                           {
                               Counted scope;
                               manager.processMidi(block); // fills the queue and goes on dropping
                               manager.processMidi(block); // the queue is full from the start
                               return std::pair{allocations, lockCalls};
                           });
    const bool finished = scan.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    host.join();

    ASSERT_TRUE(finished) << "the scan waited";
    const auto [scanAllocations, scanLocks] = scan.get();
    EXPECT_EQ(scanAllocations, 0);
    EXPECT_EQ(scanLocks, 0);

    // Exactly the 511 values that fit were kept.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        void parameterValueChanged(int, float) override { ++changes; }
        void parameterGestureChanged(int, bool) override {}
    } counter;
    for (auto* p : processor.getParameters())
        p->addListener(&counter);
    manager.timerCallback();
    for (auto* p : processor.getParameters())
        p->removeListener(&counter);
    EXPECT_EQ(counter.changes, MidiLearnManager::queueSlots - 1);
}
