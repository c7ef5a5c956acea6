#pragma once

// How much a tone folds back: the spectrum of a steady tone's output, and the largest peak in it
// that lies on no true harmonic (k x f0 below Nyquist), relative to the fundamental.
//
// The tone sits on a whole number of cycles of the analysed length (an odd count, so no folded
// harmonic lands on a true one), chosen near the frequency asked for so that every folded harmonic
// up to the 100th keeps clear of the true ones. A 7-term Blackman-Harris window (side lobes about
// 180 dB down, main lobe 8 bins wide each side) keeps what is left of the start-up transients
// from leaking; the transform runs in double. On a clean float sine the largest "alias" found is
// the float rounding, far below -140 dB.
//
// The engine's tests and the host tests (through the built plug-in) share it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace testing_support
{
namespace alias_detail
{
// In place, iterative radix 2; the size is a power of two.
inline void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t start = 0; start < n; start += length)
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                // Each twiddle from its own angle, so the rounding does not build up along a row.
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const auto u = a[start + k];
                const auto v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
            }
    }
}

constexpr double blackmanHarris7[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                      0.01081174209837, 0.00077658482522, 0.00001388721735};

// Bins either side of a component that its main lobe covers.
constexpr int mainLobeBins = 8;
// Harmonics considered when the tone's bin is chosen.
constexpr int consideredHarmonics = 100;

inline int circularDistance(long long a, long long n)
{
    const long long r = ((a % n) + n) % n;
    return static_cast<int>(std::min(r, n - r));
}
} // namespace alias_detail

// The analysed length and the tone: f0 = bin x rate / length.
struct AliasTone
{
    double rate = 48000.0;
    int length = 1 << 16;
    int bin = 0;

    double frequency() const { return bin * rate / length; }
};

// The odd bin within about 1 % of the frequency asked for whose folded harmonics (up to the 100th)
// stay furthest from every true harmonic and from DC.
inline AliasTone aliasToneNear(double frequency, double rate, int length = 1 << 16)
{
    using namespace alias_detail;
    const int centre = static_cast<int>(std::lround(frequency * length / rate));
    const int span = std::max(8, centre / 100);
    AliasTone best{rate, length, centre | 1};
    int bestClearance = -1;
    for (int m = (centre - span) | 1; m <= centre + span; m += 2)
    {
        // A folded harmonic k m lands at +-(k m) mod length, a true one at j m (j m < length / 2):
        // their distance is |(k -+ j) m| mod length, so it is enough to look at d m for every
        // difference d up to twice the harmonics considered (d = 0 is the harmonic itself).
        int clearance = length;
        for (int d = 1; d <= 2 * consideredHarmonics; ++d)
        {
            const long long position = static_cast<long long>(d) * m;
            if (position < length / 2)
                continue; // a true harmonic (or its own position), not a fold
            clearance = std::min(clearance, circularDistance(position, length));
        }
        if (clearance > bestClearance)
        {
            bestClearance = clearance;
            best.bin = m;
        }
    }
    return best;
}

// Sample i of the tone, at the given peak.
inline double aliasToneSample(const AliasTone& tone, double peak, long long i)
{
    const long long phase = (i * tone.bin) % tone.length;
    return peak * std::sin(2.0 * std::numbers::pi * static_cast<double>(phase) / tone.length);
}

// The amplitude of every bin of a windowed stretch of tone.length samples of a steady output, in
// units of the input's own amplitude (a sine of peak a shows a at its bin).
class ToneSpectrum
{
public:
    ToneSpectrum(const AliasTone& t, const float* samples)
        : tone(t)
        , amplitude(static_cast<std::size_t>(t.length / 2 + 1))
    {
        using namespace alias_detail;
        const auto n = static_cast<std::size_t>(tone.length);
        std::vector<std::complex<double>> a(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            double w = 0.0;
            for (int k = 0; k < 7; ++k)
                w += (k % 2 == 0 ? 1.0 : -1.0) * blackmanHarris7[k] *
                     std::cos(2.0 * std::numbers::pi * k * static_cast<double>(i) / tone.length);
            a[i] = samples[i] * w;
        }
        fft(a);
        const double scale = 2.0 / (blackmanHarris7[0] * tone.length);
        for (std::size_t k = 0; k < amplitude.size(); ++k)
            amplitude[k] = std::abs(a[k]) * scale;
    }

    const AliasTone& getTone() const { return tone; }
    double at(int bin) const { return amplitude[static_cast<std::size_t>(bin)]; }
    int bins() const { return static_cast<int>(amplitude.size()); }
    double binFrequency(int bin) const { return bin * tone.rate / tone.length; }

    // dB of the k-th harmonic against the fundamental, or of any amplitude against it.
    double harmonicDb(int k) const { return relativeDb(at(k * tone.bin)); }
    double relativeDb(double a) const { return 20.0 * std::log10(std::max(a, 1e-300) / at(tone.bin)); }

    // Whether a bin lies in the main lobe of a true harmonic, or below 20 Hz.
    bool onHarmonic(int bin) const
    {
        if (bin <= alias_detail::mainLobeBins || binFrequency(bin) < 20.0)
            return true;
        for (int k = 1; k * tone.bin < tone.length / 2; ++k)
            if (std::abs(bin - k * tone.bin) <= alias_detail::mainLobeBins)
                return true;
        return false;
    }

    struct Peak
    {
        double db = -400.0; // against the fundamental
        double frequency = 0.0;
    };

    // The largest bin between 20 Hz and Nyquist outside every true harmonic's main lobe.
    Peak largestAlias() const
    {
        Peak peak;
        for (int bin = 1; bin < bins(); ++bin)
        {
            if (onHarmonic(bin))
                continue;
            const double db = relativeDb(at(bin));
            if (db > peak.db)
                peak = {db, binFrequency(bin)};
        }
        return peak;
    }

private:
    AliasTone tone;
    std::vector<double> amplitude;
};

// The tone at the given peak on every channel through process(block) block by block, for warmSeconds
// and then the analysed length: the spectrum of the first channel's steady stretch, after `lag`
// samples more (a latency to skip, so that Standard and High are analysed over the same input).
template <typename Process>
ToneSpectrum toneThrough(const AliasTone& tone, double peak, int channels, int blockSize, Process&& process,
                         int lag = 0, double warmSeconds = 1.0)
{
    const int warm = static_cast<int>(warmSeconds * tone.rate) + lag;
    const int total = warm + tone.length;
    juce::AudioBuffer<float> audio(channels, total);
    for (int i = 0; i < total; ++i)
        for (int ch = 0; ch < channels; ++ch)
            audio.setSample(ch, i, static_cast<float>(aliasToneSample(tone, peak, i)));
    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), channels, start,
                                       std::min(blockSize, total - start));
        process(block);
    }
    return ToneSpectrum(tone, audio.getReadPointer(0) + warm);
}

// The cases of the alias table: three tones, each plain (peak 0.5) and driven (the same with the
// input 12 dB up and the output 12 dB down), at the three rates.
struct AliasCase
{
    double rate;
    double frequency;
    bool driven;
};
inline std::vector<AliasCase> aliasCases()
{
    std::vector<AliasCase> cases;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (double frequency : {3000.0, 6000.0, 10000.0})
            for (bool driven : {false, true})
                cases.push_back({rate, frequency, driven});
    return cases;
}

// The settings the table is measured at: every modulation off, the depth filter open, no reverb.
inline const std::vector<std::pair<const char*, float>>& aliasSettings(bool driven)
{
    static const std::vector<std::pair<const char*, float>> plain{
        {"depth", 0.0f}, {"lfoDepth", 0.0f}, {"wavesDepth", 0.0f}, {"wet", 0.0f}};
    static const std::vector<std::pair<const char*, float>> loud{{"depth", 0.0f},      {"lfoDepth", 0.0f},
                                                                 {"wavesDepth", 0.0f}, {"wet", 0.0f},
                                                                 {"input", 12.0f},     {"output", -12.0f}};
    return driven ? loud : plain;
}

// The targets for High: the largest alias at most this far below the fundamental.
constexpr double highPlainTargetDb = -100.0;
constexpr double highDrivenTargetDb = -80.0;

// One row of the printed table.
inline std::string aliasRow(const AliasCase& c, double standardDb, double highDb)
{
    char text[160];
    std::snprintf(text, sizeof text, "%6.1f kHz  %5.0f Hz %-7s  Standard %7.1f dB  High %7.1f dB",
                  c.rate / 1000.0, c.frequency, c.driven ? "driven" : "plain", standardDb, highDb);
    return text;
}
} // namespace testing_support
