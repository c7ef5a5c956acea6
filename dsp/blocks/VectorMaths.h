#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The engine's transcendental functions over arrays, and the colour stage's FIR passes. The
// functions take float arguments, evaluate in double with polynomials whose truncation error is
// near 1e-16 and round the result to float once, so the floats are the correctly rounded values
// except where the exact value lies within about 1e-15 (relative) of a rounding tie; the maths
// library's float functions, which these replace, are within one unit in the last place. Only the
// ranges the engine needs are covered; they are stated per function.
//
// On x86-64 they exist twice: two lanes of double with SSE2, which every such processor has, and
// four lanes with AVX2 and fused multiply-adds; the library picks one when it loads, by what the
// processor offers. Both round the functions to the same floats (apart from the ties above); the
// FIR sums differ in double rounding only.
namespace vectormaths
{
struct Kernels
{
    // out[i] = sin(x[i]) for 0 <= x[i] < 2^20.
    void (*sine)(const float* x, float* out, int n) noexcept;
    // out[i] = 2^x[i] for |x[i]| <= 1000.
    void (*exp2)(const float* x, float* out, int n) noexcept;
    // out[i] = tan(pi x f[i] / rate), for 0 < f[i] <= 0.49 x rate; the argument is formed as the
    // filter forms it, (pi x f) / rate in double.
    void (*tanOfCutoff)(const float* f, float* out, int n, double rate) noexcept;
    // acc[k] += sum over j < taps, in order, of c[j] (x[k + newest - j] + x[k + oldest + j]) for
    // k < n: a symmetric FIR over a chunk (the half-bands of the colour stage and of the
    // oversampled stages, 4, 8, 16 or 32 taps).
    void (*symmetricFir16)(double* acc, const double* x, int n, const double* c, int newest,
                           int oldest) noexcept;
    void (*symmetricFir32)(double* acc, const double* x, int n, const double* c, int newest,
                           int oldest) noexcept;
    void (*symmetricFir4)(double* acc, const double* x, int n, const double* c, int newest,
                          int oldest) noexcept;
    void (*symmetricFir8)(double* acc, const double* x, int n, const double* c, int newest,
                          int oldest) noexcept;
    const char* name;
};

// The portable build and, where this processor and build have it, the AVX2 build (else null).
const Kernels& sse2Kernels() noexcept;
const Kernels* avx2Kernels() noexcept;

// The build in use: chosen at load time; tests may switch it (not while audio runs).
const Kernels& activeKernels() noexcept;
void useKernels(const Kernels& kernels) noexcept;

// Whether the AVX2 build is the one in use. The stages with AVX2 builds of their own follow this
// choice, so switching the build (as the tests do) switches them all.
inline bool avx2InUse() noexcept
{
    return &activeKernels() == avx2Kernels();
}

inline void sine(const float* x, float* out, int n) noexcept
{
    activeKernels().sine(x, out, n);
}
inline void exp2(const float* x, float* out, int n) noexcept
{
    activeKernels().exp2(x, out, n);
}
inline void tanOfCutoff(const float* f, float* out, int n, double rate) noexcept
{
    activeKernels().tanOfCutoff(f, out, n, rate);
}
// "AVX2+FMA" or "SSE2".
inline const char* instructionSet() noexcept
{
    return activeKernels().name;
}
} // namespace vectormaths

namespace vectormaths
{
// tanh for one float, evaluated in double and rounded once (see above). Between 2^-6 and 16 the
// magnitude runs through a degree-7 Taylor polynomial around the centre of one of 16 segments per
// octave; below 2^-6 through the odd series to a^7; from 10 on tanh rounds to 1. It is a scalar
// function with a short dependency chain because the waves feedback needs it inside its
// recursion, one value per channel and sample.
class TanhTable
{
public:
    static constexpr int segmentsPerOctave = 16;
    static constexpr int firstExponent = -6; // 2^-6 = 1 / 64
    static constexpr int octaves = 10;       // up to 16
    static constexpr int degree = 7;
    static constexpr int segments = segmentsPerOctave * octaves;

    TanhTable() noexcept;

    float operator()(float x) const noexcept
    {
        constexpr float saturated = 10.0f;
        constexpr std::uint32_t firstBits = static_cast<std::uint32_t>(127 + firstExponent) << 23;
        constexpr int mantissaShift = 23 - 4; // four mantissa bits select one of 16 segments
        static_assert(segmentsPerOctave == 16);

        // NaN takes the saturated branch too, so the index always stays inside the table.
        const float a = std::abs(x) < saturated ? std::abs(x) : saturated;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &a, sizeof bits);
        double magnitude = 0.0;
        const double ad = a;
        if (bits < firstBits)
        {
            const double a2 = ad * ad;
            magnitude = ad + ad * a2 * (-1.0 / 3.0 + a2 * (2.0 / 15.0 + a2 * (-17.0 / 315.0)));
        }
        else
        {
            const auto& s = segment[(bits - firstBits) >> mantissaShift];
            const double t = ad - s.centre;
            const double t2 = t * t;
            const double low = (s.c[0] + s.c[1] * t) + t2 * (s.c[2] + s.c[3] * t);
            const double high = (s.c[4] + s.c[5] * t) + t2 * (s.c[6] + s.c[7] * t);
            magnitude = low + (t2 * t2) * high;
        }
        return std::copysign(static_cast<float>(magnitude), x);
    }

private:
    struct Segment
    {
        double centre;
        double c[degree + 1];
    };
    Segment segment[segments];
};

// Built once when the library loads.
extern const TanhTable tanh;
} // namespace vectormaths
