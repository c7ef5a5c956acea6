#include "dsp/blocks/VectorMaths.h"
#include "dsp/DspTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <vector>

namespace
{
std::int32_t orderedBits(float v)
{
    std::int32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits < 0 ? std::int32_t{INT32_MIN} - bits : bits;
}

int ulpsApart(float a, float b)
{
    return static_cast<int>(std::abs(static_cast<std::int64_t>(orderedBits(a)) - orderedBits(b)));
}

struct MathsCase
{
    const char* name;
    float from, to;
    std::function<void(const vectormaths::Kernels&, const float*, float*, int)> vector;
    std::function<long double(float)> exact;
};

// Each function of each build over its whole working range, densely sampled (including a partial
// last vector), against the value computed in long double and rounded once: the engine's figures
// rely on the results being the correctly rounded floats, so a single unit in the last place is
// allowed only in the rare case of an exact value next to a rounding tie.
TEST(VectorMaths, FunctionsAreCorrectlyRoundedOverTheirRanges)
{
    constexpr long double pi = 3.141592653589793238462643383279502884L;
    using K = vectormaths::Kernels;
    const std::vector<MathsCase> cases{
        {"sine of the LFO phase", 0.0f, 6.2831855f,
         [](const K& k, const float* x, float* out, int n) { k.sine(x, out, n); },
         [](float x) { return sinl(x); }},
        {"2^x over +-2 octaves", -2.0f, 2.0f,
         [](const K& k, const float* x, float* out, int n) { k.exp2(x, out, n); },
         [](float x) { return exp2l(x); }},
        {"tan at 44.1 kHz", 20.0f, 21609.0f,
         [](const K& k, const float* f, float* out, int n) { k.tanOfCutoff(f, out, n, 44100.0); },
         [&](float f) { return tanl(pi * f / 44100.0L); }},
        {"tan at 96 kHz", 20.0f, 47040.0f,
         [](const K& k, const float* f, float* out, int n) { k.tanOfCutoff(f, out, n, 96000.0); },
         [&](float f) { return tanl(pi * f / 96000.0L); }},
    };
    constexpr int count = 1000003;
    for (const auto* build : dsptest::mathsBuilds())
        for (const auto& c : cases)
        {
            std::vector<float> x(count), y(count);
            for (int i = 0; i < count; ++i)
                x[static_cast<std::size_t>(i)] =
                    c.from + (c.to - c.from) * static_cast<float>(i) / (count - 1);
            c.vector(*build, x.data(), y.data(), count);

            int worst = 0, misrounded = 0;
            for (std::size_t i = 0; i < x.size(); ++i)
            {
                const int apart = ulpsApart(y[i], static_cast<float>(c.exact(x[i])));
                worst = std::max(worst, apart);
                misrounded += apart != 0 ? 1 : 0;
            }
            EXPECT_LE(worst, 1) << build->name << ": " << c.name;
            EXPECT_LE(misrounded, 2) << build->name << ": " << c.name;
        }
}

// The wide build is chosen where the processor has it.
TEST(VectorMaths, LoadTimeChoiceTakesTheWidestBuildAvailable)
{
    const auto builds = dsptest::mathsBuilds();
    EXPECT_EQ(&vectormaths::activeKernels(), builds.back());
    EXPECT_STREQ(vectormaths::instructionSet(), builds.back()->name);
    std::cout << "vector maths: " << vectormaths::instructionSet() << '\n';
}

// tanh over every 61st float from 1e-8 to 12 (beyond 10 it is 1) and its odd symmetry.
TEST(VectorMaths, TanhIsCorrectlyRoundedOverFloats)
{
    int worst = 0, misrounded = 0, checked = 0;
    const std::int32_t first = orderedBits(1.0e-8f), last = orderedBits(12.0f);
    for (std::int32_t bits = first; bits < last; bits += 61, ++checked)
    {
        float x = 0.0f;
        std::memcpy(&x, &bits, sizeof x);
        const float y = vectormaths::tanh(x);
        const int apart = ulpsApart(y, static_cast<float>(tanhl(x)));
        worst = std::max(worst, apart);
        misrounded += apart != 0 ? 1 : 0;
        ASSERT_EQ(vectormaths::tanh(-x), -y) << x;
    }
    EXPECT_GT(checked, 4000000);
    EXPECT_LE(worst, 1);
    EXPECT_LE(misrounded, 2);
    EXPECT_EQ(vectormaths::tanh(0.0f), 0.0f);
    EXPECT_EQ(vectormaths::tanh(1.0e30f), 1.0f);
    EXPECT_EQ(vectormaths::tanh(-std::numeric_limits<float>::infinity()), -1.0f);
}
} // namespace
