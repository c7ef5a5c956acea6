#pragma once

#include "dsp/blocks/Crossfade.h"

#include <juce_core/juce_core.h>

#include <array>

// The LFO that sweeps the depth filter's cutoff: sine, triangle, saw, square, or a random value
// held for each cycle. Its phase runs whatever the shape, so a change of shape continues the
// cycle; the new shape's values take over from the old one's in a short crossfade.
class DepthLfo
{
public:
    // The values are rendered for at most this many samples at a time.
    static constexpr int maxChunk = 64;

    void prepare(double sampleRate) noexcept;
    void reset() noexcept
    {
        phase = 0.0f;
        heldRandom = 0.0f;
        shape.snapToNextTarget();
    }

    // The random shape draws from a generator seeded by the system; tests and renders that must
    // repeat seed it here.
    void seedRandom(juce::int64 seed) noexcept { random.setSeed(seed); }

    // Block-rate: the shape index (see value).
    void setShape(int shapeIndex) noexcept { shape.setTarget(shapeIndex); }

    // The LFO's value for a shape index at a phase in 0..1; any shape outside 0..3 is the held
    // random value.
    static float value(int shapeIndex, float phase, float heldRandomValue) noexcept;

    // The values of the next n samples, in -1..1, for a phase step of rate / sample rate per
    // sample. alongside(i) runs in the same loop for every sample i: another phase that
    // accumulates there overlaps with this one instead of waiting for it.
    template <typename Alongside>
    forcedinline void render(float* values, int n, float step, Alongside&& alongside) noexcept
    {
        if (shape.isFading())
        {
            shape.fill(shares.data(), n);
            accumulate(n, step, alongside,
                       [&](int i, float p, float held)
                       {
                           values[i] = blendByShare(shares[static_cast<std::size_t>(i)],
                                                    value(shape.getCurrent(), p, held),
                                                    value(shape.getPrevious(), p, held));
                       });
            return;
        }

        // A sine's values run as vectors after the loop; the loop leaves their angles.
        const int current = shape.getCurrent();
        const bool sine = current == 0;
        accumulate(n, step, alongside,
                   [&](int i, float p, float held)
                   { values[i] = sine ? p * juce::MathConstants<float>::twoPi : value(current, p, held); });
        if (sine)
            sineInPlace(values, n);
    }

    bool isMoving() const noexcept { return shape.isMoving(); }
    float getPhase() const noexcept { return phase; }
    float getHeldRandomValue() const noexcept { return heldRandom; }

private:
    // The phase accumulates sample by sample in locals (stores of the values could otherwise
    // alias the members and hold up each next sample); atPhase(i, phase, held) writes sample i.
    template <typename Alongside, typename AtPhase>
    forcedinline void accumulate(int n, float step, Alongside& alongside, AtPhase&& atPhase) noexcept
    {
        float p = phase, held = heldRandom;
        for (int i = 0; i < n; ++i)
        {
            atPhase(i, p, held);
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
    }

    static void sineInPlace(float* values, int n) noexcept;

    float phase = 0.0f;
    float heldRandom = 0.0f;
    juce::Random random;
    CrossfadedSetting<int> shape;
    std::array<float, maxChunk> shares{};
};
