#include "DemoSong.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace render
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double beatsPerMinute = 120.0;
constexpr double stepSeconds = 60.0 / beatsPerMinute / 4.0; // one sixteenth note
constexpr int stepsPerPattern = 32;                         // two bars
constexpr int stepsPerBar = 16;
constexpr float peakLevel = 0.7f; // about -3 dBFS: headroom for the filter's resonance
constexpr juce::int64 noiseSeed = 0x5eed;

static_assert(demoSeconds == 2 * stepsPerPattern * stepSeconds, "the demo is the pattern played twice");

using HitSynth = void (*)(std::vector<float>& out, double sampleRate, juce::Random& noise);

void kick(std::vector<float>& out, double sampleRate, juce::Random&)
{
    // A sine whose pitch falls from 150 Hz to 45 Hz: phase is the integral of that sweep.
    constexpr double endHz = 45.0, sweepHz = 105.0, sweepTime = 0.04, decay = 0.3;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const double phase = twoPi * (endHz * t + sweepHz * sweepTime * (1.0 - std::exp(-t / sweepTime)));
        out[i] = static_cast<float>(0.9 * std::sin(phase) * std::exp(-t / decay));
    }
}

void snare(std::vector<float>& out, double sampleRate, juce::Random& noise)
{
    float previous = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const float n = noise.nextFloat() * 2.0f - 1.0f;
        const float bright = n - previous; // first difference: white noise tilted up
        previous = n;
        const double body = 0.5 * std::sin(twoPi * 185.0 * t) * std::exp(-t / 0.06);
        out[i] = static_cast<float>(body + 0.35 * bright * std::exp(-t / 0.1));
    }
}

void hat(std::vector<float>& out, double sampleRate, juce::Random& noise)
{
    float previous = 0.0f, beforePrevious = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const float n = noise.nextFloat() * 2.0f - 1.0f;
        const float bright = n - 2.0f * previous + beforePrevious; // second difference: only the top end
        beforePrevious = previous;
        previous = n;
        out[i] = static_cast<float>(0.12 * bright * std::exp(-t / 0.025));
    }
}

struct DrumLane
{
    const char* pattern; // one character per sixteenth of the two bars, 'x' = hit
    HitSynth synth;
    double seconds;
    float left, right;
};

constexpr std::array<DrumLane, 3> drumLanes{{
    {"x.......x.x.....x.......x..x....", kick, 0.5, 1.0f, 1.0f},
    {"....x.......x.......x.......x..x", snare, 0.35, 0.9f, 1.0f},
    {"x.x.x.x.x.x.x.x.x.x.x.x.x.x.xxx.", hat, 0.12, 0.7f, 1.0f},
}};

// MIDI note numbers of the two chords, one per bar: A minor 7 and F major 7.
constexpr std::array<std::array<int, 4>, 2> chords{{{57, 60, 64, 67}, {53, 57, 60, 64}}};
constexpr int chordHarmonics = 8;
constexpr double chordLevel = 0.05;
constexpr double chordDetune = 0.0015; // the left channel a little flat, the right a little sharp

void addDrums(juce::AudioBuffer<float>& song, double sampleRate)
{
    juce::Random noise{noiseSeed};
    std::vector<float> hit;
    const int length = song.getNumSamples();

    for (const auto& lane : drumLanes)
    {
        static_assert(stepsPerPattern == 32);
        jassert(std::strlen(lane.pattern) == static_cast<size_t>(stepsPerPattern));

        for (int step = 0; step < 2 * stepsPerPattern; ++step)
        {
            if (lane.pattern[step % stepsPerPattern] != 'x')
                continue;

            const int start = static_cast<int>(std::lround(step * stepSeconds * sampleRate));
            hit.assign(static_cast<size_t>(std::lround(lane.seconds * sampleRate)), 0.0f);
            lane.synth(hit, sampleRate, noise);

            const int count = juce::jmin(static_cast<int>(hit.size()), length - start);
            song.addFrom(0, start, hit.data(), count, lane.left);
            song.addFrom(1, start, hit.data(), count, lane.right);
        }
    }
}

void addChords(juce::AudioBuffer<float>& song, double sampleRate)
{
    const int barLength = static_cast<int>(std::lround(stepsPerBar * stepSeconds * sampleRate));
    const int numBars = song.getNumSamples() / barLength;
    constexpr double attack = 0.03, release = 0.08, decay = 2.5;

    for (int bar = 0; bar < numBars; ++bar)
    {
        const auto& chord = chords[static_cast<size_t>(bar) % chords.size()];
        for (int ch = 0; ch < 2; ++ch)
        {
            const double detune = ch == 0 ? 1.0 - chordDetune : 1.0 + chordDetune;
            float* out = song.getWritePointer(ch, bar * barLength);

            for (int i = 0; i < barLength; ++i)
            {
                const double t = i / sampleRate;
                const double toEnd = (barLength - i) / sampleRate;
                const double envelope = juce::jmin(1.0, t / attack, toEnd / release) * std::exp(-t / decay);

                // A band-limited sawtooth per note: the first harmonics at 1/k, each sin(k x) from
                // the two before it (sin(k x) = 2 cos(x) sin((k-1) x) - sin((k-2) x)).
                double sum = 0.0;
                for (const int note : chord)
                {
                    const double x = twoPi * 440.0 * std::pow(2.0, (note - 69) / 12.0) * detune * t;
                    const double twoCos = 2.0 * std::cos(x);
                    double previous = 0.0, current = std::sin(x);
                    for (int k = 1; k <= chordHarmonics; ++k)
                    {
                        sum += current / k;
                        const double next = twoCos * current - previous;
                        previous = current;
                        current = next;
                    }
                }
                out[i] += static_cast<float>(chordLevel * envelope * sum);
            }
        }
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoSong()
{
    const int length = static_cast<int>(std::lround(demoSeconds * demoSampleRate));
    juce::AudioBuffer<float> song{demoNumChannels, length};
    song.clear();

    addDrums(song, demoSampleRate);
    addChords(song, demoSampleRate);

    const float peak = song.getMagnitude(0, length);
    if (peak > 0.0f)
        song.applyGain(peakLevel / peak);
    return song;
}
} // namespace render
