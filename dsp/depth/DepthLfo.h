#pragma once

#include <juce_core/juce_core.h>

// The LFO that sweeps the depth filter's cutoff: sine, triangle, saw, square, or a random value
// held for each cycle. Its phase runs whatever the shape, so a change of shape continues the cycle.
class DepthLfo
{
public:
    void reset() noexcept
    {
        phase = 0.0f;
        heldRandom = 0.0f;
    }

    // The random shape draws from a generator seeded by the system; tests and renders that must
    // repeat seed it here.
    void seedRandom(juce::int64 seed) noexcept { random.setSeed(seed); }

    // The LFO's value for a shape index at a phase in 0..1; any shape outside 0..3 is the held
    // random value.
    static float value(int shape, float phase, float heldRandomValue) noexcept;

    // The values of the next n samples, in -1..1, for the shape and a phase step of rate / sample
    // rate per sample. alongside(i) runs in the same loop for every sample i: another phase that
    // accumulates there overlaps with this one instead of waiting for it.
    template <typename Alongside>
    forcedinline void render(float* values, int n, int shape, float step, Alongside&& alongside) noexcept
    {
        // The phase accumulates sample by sample in locals (stores into the output could otherwise
        // alias the members and hold up each next sample); a sine's values then run as vectors.
        const bool sine = shape == 0;
        float p = phase, held = heldRandom;
        for (int i = 0; i < n; ++i)
        {
            values[i] = sine ? p * juce::MathConstants<float>::twoPi : value(shape, p, held);
            alongside(i);

            const float previous = p;
            p += step;
            if (p >= 1.0f)
                p -= 1.0f;
            // A new random value every cycle whatever the shape, so switching to Random continues
            // with the current cycle's value.
            if (previous > p)
                held = random.nextFloat() * 2.0f - 1.0f;
        }
        phase = p;
        heldRandom = held;
        if (sine)
            sineInPlace(values, n);
    }

    float getPhase() const noexcept { return phase; }
    float getHeldRandomValue() const noexcept { return heldRandom; }

private:
    static void sineInPlace(float* values, int n) noexcept;

    float phase = 0.0f;
    float heldRandom = 0.0f;
    juce::Random random;
};
