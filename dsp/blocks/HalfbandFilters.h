#pragma once

#include "dsp/blocks/VectorMaths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

// Linear-phase filters that change the rate by two, for the stages that run oversampled. A
// half-band FIR of 4P - 1 taps has its centre tap 0.5, zeros on every other tap and P symmetric
// pairs of taps on the others, so each output of an interpolator or decimator costs P multiplies
// (the symmetric FIR passes of VectorMaths.h). Every filter delays by a whole number of samples at
// its faster rate, so a chain of them has an exact latency.
//
// Taps are given outermost first, as the FIR passes take them. The streaming classes keep the
// input history they need between calls and allocate nothing.
namespace halfband
{
// Taps of P pairs.
template <int Pairs> using Taps = std::array<double, static_cast<std::size_t>(Pairs)>;

// The colour stage's 127-tap design: flat within 0.02 dB to 0.23 of the faster rate, down by more
// than 100 dB from 0.28 (20.3 and 24.7 kHz at 44.1 kHz).
inline constexpr std::array<double, 32> steepTaps{
    -0.000005, 0.000012, -0.000025, 0.000045, -0.000075, 0.000118, -0.00018,  0.000264,
    -0.000377, 0.000524, -0.000713, 0.000954, -0.001255, 0.001627, -0.002082, 0.002635,
    -0.003301, 0.004099, -0.005051, 0.006187, -0.007542, 0.009163, -0.011119, 0.013505,
    -0.01647,  0.020254, -0.025272, 0.032309, -0.043056, 0.061915, -0.105047, 0.317956};

// The zeroth-order modified Bessel function, by its series.
inline double besselI0(double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64 && term > 1e-17 * sum; ++k)
    {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// A Kaiser-windowed sinc with its cutoff at a quarter of the rate: a half-band of 4 Pairs - 1 taps.
// Its pairs, outermost first.
template <int Pairs> Taps<Pairs> kaiserHalfband(double beta) noexcept
{
    constexpr int centre = 2 * Pairs - 1;
    Taps<Pairs> taps{};
    for (int j = 0; j < Pairs; ++j)
    {
        const int k = 2 * j - centre; // odd, so the sinc is nonzero
        const double r = static_cast<double>(k) / centre;
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
        taps[static_cast<std::size_t>(j)] =
            std::sin(0.5 * std::numbers::pi * k) / (std::numbers::pi * k) * window;
    }
    // Exactly unity at DC: the pairs' taps sum to the centre tap's 0.5.
    double sum = 0.0;
    for (const double tap : taps)
        sum += 2.0 * tap;
    for (double& tap : taps)
        tap *= 0.5 / sum;
    return taps;
}

// The symmetric FIR pass for Pairs pairs, in the build in use.
template <int Pairs>
inline void symmetricFir(double* acc, const double* x, int n, const double* taps, int newest,
                         int oldest) noexcept
{
    const auto& kernels = vectormaths::activeKernels();
    if constexpr (Pairs == 4)
        kernels.symmetricFir4(acc, x, n, taps, newest, oldest);
    else if constexpr (Pairs == 8)
        kernels.symmetricFir8(acc, x, n, taps, newest, oldest);
    else if constexpr (Pairs == 16)
        kernels.symmetricFir16(acc, x, n, taps, newest, oldest);
    else
    {
        static_assert(Pairs == 32, "the FIR passes exist for 4, 8, 16 and 32 pairs");
        kernels.symmetricFir32(acc, x, n, taps, newest, oldest);
    }
}

// A stretch of signal with the History samples before it kept from the last call.
template <int History, int MaxChunk> struct Run
{
    std::array<double, static_cast<std::size_t>(History + MaxChunk)> data{};

    double* now() noexcept { return data.data() + History; }
    void clear() noexcept { data.fill(0.0); }
    // Keeps the last History values of a stretch of n for the next call.
    void carry(int n) noexcept { std::copy(data.begin() + n, data.begin() + n + History, data.begin()); }
};

// Doubles the rate: each input gives two outputs, in time order, delayed by 2 Pairs - 1 samples of
// the faster rate.
template <int Pairs, int MaxChunk> class Interpolator
{
public:
    static constexpr int delay = 2 * Pairs - 1;

    // The gain of two that zero stuffing asks for goes into the taps.
    void setTaps(const Taps<Pairs>& halfbandTaps) noexcept
    {
        for (std::size_t j = 0; j < taps.size(); ++j)
            taps[j] = 2.0 * halfbandTaps[j];
    }
    void reset() noexcept { history.clear(); }

    // n inputs (at most MaxChunk) into 2n outputs.
    void process(const double* in, double* out, int n) noexcept
    {
        double* x = history.now();
        std::copy(in, in + n, x);
        std::fill(acc.begin(), acc.begin() + n, 0.0);
        symmetricFir<Pairs>(acc.data(), x, n, taps.data(), 0, -(2 * Pairs - 1));
        // The second output of each pair falls on the centre tap alone.
        for (int k = 0; k < n; ++k)
        {
            out[2 * k] = acc[static_cast<std::size_t>(k)];
            out[2 * k + 1] = x[k - (Pairs - 1)];
        }
        history.carry(n);
    }

private:
    Taps<Pairs> taps{};
    Run<2 * Pairs - 1, MaxChunk> history;
    std::array<double, static_cast<std::size_t>(MaxChunk)> acc{};
};

// Halves the rate: each pair of inputs gives one output, delayed by 2 Pairs - 1 samples of the
// faster rate.
template <int Pairs, int MaxChunk> class Decimator
{
public:
    static constexpr int delay = 2 * Pairs - 1;

    void setTaps(const Taps<Pairs>& halfbandTaps) noexcept { taps = halfbandTaps; }
    void reset() noexcept
    {
        firsts.clear();
        seconds.clear();
    }

    // 2n inputs, in time order, into n outputs (n at most MaxChunk).
    void process(const double* in, double* out, int n) noexcept
    {
        double* first = firsts.now();
        double* second = seconds.now();
        for (int k = 0; k < n; ++k)
        {
            first[k] = in[2 * k];
            second[k] = in[2 * k + 1];
        }
        // The centre tap falls on the second sample Pairs pairs back, the others on first samples.
        for (int k = 0; k < n; ++k)
            out[k] = 0.5 * second[k - Pairs];
        symmetricFir<Pairs>(out, first, n, taps.data(), 0, -(2 * Pairs - 1));
        firsts.carry(n);
        seconds.carry(n);
    }

private:
    Taps<Pairs> taps{};
    Run<2 * Pairs - 1, MaxChunk> firsts;
    Run<Pairs, MaxChunk> seconds;
};

// Halves the rate through a low-pass that is not a half-band: 4 Pairs + 1 taps whose stop band
// begins at a quarter of the faster rate, so that nothing above the slower rate's Nyquist folds
// back (a half-band is only 6 dB down there). Both phases are symmetric; the delay is 2 Pairs
// samples of the faster rate.
template <int Pairs, int MaxChunk> class LowpassDecimator
{
public:
    static constexpr int delay = 2 * Pairs;

    // A Kaiser-windowed sinc with its cutoff at `cutoff` of the faster rate.
    void design(double cutoff, double beta) noexcept
    {
        constexpr int centre = 2 * Pairs;
        const auto tap = [&](int n)
        {
            const int k = n - centre;
            const double r = static_cast<double>(k) / centre;
            const double sinc = k == 0
                                    ? 2.0 * cutoff
                                    : std::sin(2.0 * std::numbers::pi * cutoff * k) / (std::numbers::pi * k);
            return sinc * besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
        };
        double sum = tap(centre);
        for (int j = 0; j < Pairs; ++j)
        {
            firstTaps[static_cast<std::size_t>(j)] = tap(2 * j);
            secondTaps[static_cast<std::size_t>(j)] = tap(2 * j + 1);
            sum += 2.0 * (tap(2 * j) + tap(2 * j + 1));
        }
        // Exactly unity at DC.
        for (std::size_t j = 0; j < firstTaps.size(); ++j)
        {
            firstTaps[j] /= sum;
            secondTaps[j] /= sum;
        }
        centreTap = tap(centre) / sum;
    }
    void reset() noexcept
    {
        firsts.clear();
        seconds.clear();
    }

    void process(const double* in, double* out, int n) noexcept
    {
        double* first = firsts.now();
        double* second = seconds.now();
        for (int k = 0; k < n; ++k)
        {
            first[k] = in[2 * k];
            second[k] = in[2 * k + 1];
        }
        for (int k = 0; k < n; ++k)
            out[k] = centreTap * first[k - Pairs];
        symmetricFir<Pairs>(out, first, n, firstTaps.data(), 0, -2 * Pairs);
        symmetricFir<Pairs>(out, second, n, secondTaps.data(), -1, -2 * Pairs);
        firsts.carry(n);
        seconds.carry(n);
    }

private:
    Taps<Pairs> firstTaps{}, secondTaps{};
    double centreTap = 0.0;
    Run<2 * Pairs, MaxChunk> firsts, seconds;
};
} // namespace halfband
