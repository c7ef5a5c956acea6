#pragma once

#include <atomic>

// A 32-bit value whose every access is whole (a relaxed atomic, which is a plain load or store on
// the targets here): a reader on another thread sees the old or the new value, never a torn one.
template <typename T> class RelaxedValue
{
public:
    static_assert(sizeof(T) == 4 && std::atomic<T>::is_always_lock_free);

    constexpr RelaxedValue(T initial) noexcept
        : value(initial)
    {
    }
    RelaxedValue(const RelaxedValue& other) noexcept
        : value(other.load())
    {
    }

    RelaxedValue& operator=(T newValue) noexcept
    {
        value.store(newValue, std::memory_order_relaxed);
        return *this;
    }

    RelaxedValue& operator=(const RelaxedValue& other) noexcept { return *this = other.load(); }

    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }

private:
    std::atomic<T> value;
};

// The engine's parameter block, in the engine's own units (the cutoff is already mapped from the
// "depth" percentage). The processor writes it from its parameters at the start of every block and
// the stages read it during that block, all on the audio thread.
struct EngineParameters
{
    RelaxedValue<int> wavesMode{0};
    RelaxedValue<float> wavesRate{1.0f};
    RelaxedValue<float> wavesDepth{50.0f};
    RelaxedValue<float> wavesFeedback{0.0f};
    RelaxedValue<float> wavesSpread{50.0f};
    RelaxedValue<float> cutoff{600.0f};
    RelaxedValue<float> resonance{30.0f};
    RelaxedValue<int> slope{1};
    RelaxedValue<int> lfoShape{0};
    RelaxedValue<float> lfoRate{0.5f};
    RelaxedValue<float> lfoDepth{50.0f};
    RelaxedValue<int> spaceMode{2};
    RelaxedValue<float> preDelay{0.0f};
    RelaxedValue<float> damp{50.0f};
    RelaxedValue<float> tone{0.0f};
    RelaxedValue<float> wet{35.0f};
    RelaxedValue<int> quality{0}; // 0 Standard, 1 High
};
