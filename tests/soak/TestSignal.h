#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace soak
{
// An endless stereo input that changes character every 50 ms to 2 s: noise bursts, sines (some
// sweeping), silence, loud transients up to +12 dBFS and quiet noise. Deterministic for a seed.
class TestSignal
{
public:
    static constexpr float loudestTransient = 4.0f; // +12 dBFS: hosts pass floats above full scale

    TestSignal(double sampleRateToUse, juce::int64 seed)
        : sampleRate(sampleRateToUse)
        , random(seed)
    {
        startSegment();
    }

    void fill(float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (remaining-- <= 0)
                startSegment();
            left[i] = next(0);
            right[i] = next(1);
        }
    }

private:
    enum class Kind
    {
        silence,
        noise,
        sine,
        sweep,
        transients,
        quietNoise,
        count
    };

    void startSegment() noexcept
    {
        kind = static_cast<Kind>(random.nextInt(static_cast<int>(Kind::count)));
        remaining = static_cast<int>(sampleRate * (0.05 + 1.95 * random.nextDouble()));
        level = juce::Decibels::decibelsToGain(-40.0f + 46.0f * random.nextFloat()); // -40 to +6 dBFS
        frequency = 20.0 * std::pow(900.0, random.nextDouble());                     // 20 Hz to 18 kHz
        sweepRatio = std::pow(frequency < 1000.0 ? 8.0 : 0.125, 1.0 / (remaining + 1.0));
        phase = 0.0;
    }

    float next(int channel) noexcept
    {
        switch (kind)
        {
            case Kind::silence:
                return 0.0f;
            case Kind::noise:
                return level * (random.nextFloat() * 2.0f - 1.0f);
            case Kind::quietNoise:
                return 1.0e-4f * (random.nextFloat() * 2.0f - 1.0f);
            case Kind::sine:
            case Kind::sweep:
            {
                // The right channel runs a quarter turn behind, so the pair is not mono.
                const auto value =
                    static_cast<float>(std::sin(phase - channel * 0.5 * juce::MathConstants<double>::pi));
                if (channel == 1)
                {
                    phase = std::fmod(phase + juce::MathConstants<double>::twoPi * frequency / sampleRate,
                                      juce::MathConstants<double>::twoPi);
                    if (kind == Kind::sweep)
                        frequency *= sweepRatio;
                }
                return std::min(level, 1.0f) * value;
            }
            case Kind::transients:
                // A sparse click train, each click a few samples long, either polarity.
                if (channel == 0)
                    click = random.nextInt(2000) == 0 ? 8 : std::max(click - 1, 0);
                return click > 0
                           ? (random.nextBool() ? loudestTransient : -loudestTransient) * random.nextFloat()
                           : 0.0f;
            case Kind::count:
                break;
        }
        return 0.0f;
    }

    double sampleRate;
    juce::Random random;
    Kind kind = Kind::silence;
    int remaining = 0, click = 0;
    float level = 0.0f;
    double frequency = 440.0, sweepRatio = 1.0, phase = 0.0;
};
} // namespace soak
