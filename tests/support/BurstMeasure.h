#pragma once

// How loud the click of a change is: the peak of the output above 5 kHz (a 4th-order Butterworth
// high-pass) from the change to 100 ms after its last step, in dB against the louder output rms
// of the 0.5 s before the change and of the 0.5 s starting 0.2 s after the last step. A 220 Hz
// tone leaves almost nothing above 5 kHz, so a step in level or a torn waveform stands out. Some
// settings leave more there by themselves (a self-oscillating, saturating waves band; a sweep into
// the saturators): the same window of the new setting at rest, against the change's level, tells
// the sound from a click.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace testing_support
{
struct BurstWindow
{
    int change = 0;   // first sample the change can reach
    int lastStep = 0; // first sample the last step can reach (the change itself for one step)
};

namespace burst_detail
{
constexpr double highPassHz = 5000.0;
constexpr double tailSeconds = 0.1;
constexpr double levelSeconds = 0.5;
constexpr double settleSeconds = 0.2;

// One section of the high-pass in direct form I, designed by the bilinear transform.
struct HighPassSection
{
    HighPassSection(double k, double q)
    {
        const double norm = 1.0 / (1.0 + k / q + k * k);
        b0 = norm;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - k / q + k * k) * norm;
    }

    double process(double x) noexcept
    {
        const double y = b0 * (x - 2.0 * x1 + x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double b0, a1, a2;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

inline double rms(const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += double(audio.getSample(ch, i)) * audio.getSample(ch, i);
    return std::sqrt(sum / double(length * audio.getNumChannels()));
}
} // namespace burst_detail

// The tone the bursts are heard on: 220 Hz of peak 0.25, the same on both channels of a stereo
// buffer, three seconds long.
inline juce::AudioBuffer<float> burstTone(double sampleRate)
{
    juce::AudioBuffer<float> audio(2, int(3.0 * sampleRate));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double x = 0.25 * std::sin(2.0 * std::numbers::pi * 220.0 * i / sampleRate);
        audio.setSample(0, i, float(x));
        audio.setSample(1, i, float(x));
    }
    return audio;
}

// The first block boundary one second in, where a change is made.
inline int changeSample(double sampleRate, int blockSize)
{
    return int(std::ceil(sampleRate / blockSize)) * blockSize;
}

// What the burst is made of: the peak above 5 kHz in the window and the level it is measured
// against. Both NaN when the audio is too short for the window.
struct BurstParts
{
    double peak = std::numeric_limits<double>::quiet_NaN();
    double level = std::numeric_limits<double>::quiet_NaN();
};

inline BurstParts burstParts(const juce::AudioBuffer<float>& audio, double sampleRate, BurstWindow window)
{
    using namespace burst_detail;
    const auto samples = [sampleRate](double seconds) { return int(std::lround(seconds * sampleRate)); };
    const int peakEnd = window.lastStep + samples(tailSeconds);
    const int levelLength = samples(levelSeconds);
    const int afterStart = window.lastStep + samples(settleSeconds);
    if (window.change < levelLength || window.lastStep < window.change ||
        afterStart + levelLength > audio.getNumSamples())
        return {};

    // The filter runs from the start, so its own onset has died away long before the change.
    const double k = std::tan(std::numbers::pi * highPassHz / sampleRate);
    BurstParts parts{0.0, 0.0};
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        // Butterworth poles of 4th order: Q = 1 / (2 cos(pi/8)) and 1 / (2 cos(3 pi/8)).
        HighPassSection first(k, 0.54119610), second(k, 1.3065630);
        for (int i = 0; i < peakEnd; ++i)
        {
            const double y = second.process(first.process(audio.getSample(ch, i)));
            if (i >= window.change)
                parts.peak = std::max(parts.peak, std::abs(y));
        }
    }
    parts.level =
        std::max(rms(audio, window.change - levelLength, levelLength), rms(audio, afterStart, levelLength));
    return parts;
}

// A peak against a level, in dB.
inline double relativeDb(double peak, double level)
{
    return 20.0 * std::log10(std::max(peak, 1.0e-30) / level);
}

// The burst of the change in the window, in dB; NaN when the audio is too short for the window.
inline double burstDb(const juce::AudioBuffer<float>& audio, double sampleRate, BurstWindow window)
{
    const auto parts = burstParts(audio, sampleRate, window);
    return relativeDb(parts.peak, parts.level);
}
} // namespace testing_support
