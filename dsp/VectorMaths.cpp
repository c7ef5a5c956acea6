#include "dsp/VectorMaths.h"

#include <array>

namespace vectormaths
{
TanhTable::TanhTable() noexcept
{
    // The n-th derivative of tanh is a polynomial P_n in T = tanh, with P_0 = T and
    // P_(n+1) = P_n'(T) (1 - T^2); the Taylor coefficients at a centre c are P_n(tanh c) / n!.
    using Poly = std::array<long double, degree + 2>;
    std::array<Poly, degree + 1> derivative{};
    derivative[0][1] = 1.0L;
    for (int n = 0; n < degree; ++n)
    {
        Poly slope{};
        for (int k = 1; k < static_cast<int>(slope.size()); ++k)
            slope[static_cast<std::size_t>(k - 1)] =
                k * derivative[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
        auto& next = derivative[static_cast<std::size_t>(n + 1)];
        for (std::size_t k = 0; k < slope.size(); ++k)
        {
            next[k] += slope[k];
            if (k + 2 < next.size())
                next[k + 2] -= slope[k];
        }
    }

    for (int j = 0; j < segments; ++j)
    {
        const int octave = j / segmentsPerOctave;
        const long double width = std::ldexp(1.0L, firstExponent + octave) / segmentsPerOctave;
        const long double start = std::ldexp(1.0L, firstExponent + octave) + (j % segmentsPerOctave) * width;
        const long double centre = start + width / 2;
        const long double t = std::tanh(centre);
        auto& s = segment[j];
        s.centre = static_cast<double>(centre);
        long double factorial = 1.0L;
        for (int n = 0; n <= degree; ++n)
        {
            if (n > 0)
                factorial *= n;
            long double value = 0.0L;
            const auto& p = derivative[static_cast<std::size_t>(n)];
            for (std::size_t k = p.size(); k-- > 0;)
                value = value * t + p[k];
            s.c[n] = static_cast<double>(value / factorial);
        }
    }
}

const TanhTable tanh;
} // namespace vectormaths
