#include "dsp/blocks/TptStateSpace.h"

TptStateSpace TptStateSpace::lowPass(float g, float h, float r2) noexcept
{
    // From TptSection::step: yHP = h (x - gR2 s1 - s2), yBP = g yHP + s1, s1' = 2 g yHP + s1,
    // yLP = g yBP + s2, s2' = 2 g yBP + s2.
    const double gd = g, hd = h, gR2 = static_cast<double>(g) + r2;
    const double band1 = 1.0 - gd * hd * gR2; // yBP per s1
    TptStateSpace m{};
    m.a11 = 1.0 - 2.0 * gd * hd * gR2;
    m.a12 = -2.0 * gd * hd;
    m.b1 = 2.0 * gd * hd;
    m.a21 = 2.0 * gd * band1;
    m.a22 = 1.0 - 2.0 * gd * gd * hd;
    m.b2 = 2.0 * gd * gd * hd;
    m.c1 = gd * band1;
    m.c2 = 1.0 - gd * gd * hd;
    m.d = gd * gd * hd;
    return m;
}

TptStateSpace TptStateSpace::highPass(float g, float h, float r2) noexcept
{
    auto m = lowPass(g, h, r2);
    const double gR2 = static_cast<double>(g) + r2;
    m.c1 = -static_cast<double>(h) * gR2;
    m.c2 = -static_cast<double>(h);
    m.d = h;
    return m;
}

TptStateSpacePairs::TptStateSpacePairs(const TptStateSpace& m) noexcept
    : c1(m.c1)
    , c2(m.c2)
    , d(m.d)
    , e1(m.c1 * m.a11 + m.c2 * m.a21)
    , e2(m.c1 * m.a12 + m.c2 * m.a22)
    , f0(m.c1 * m.b1 + m.c2 * m.b2)
    , p11(m.a11 * m.a11 + m.a12 * m.a21)
    , p12(m.a11 * m.a12 + m.a12 * m.a22)
    , p21(m.a21 * m.a11 + m.a22 * m.a21)
    , p22(m.a21 * m.a12 + m.a22 * m.a22)
    , r1(m.a11 * m.b1 + m.a12 * m.b2)
    , r2(m.a21 * m.b1 + m.a22 * m.b2)
    , b1(m.b1)
    , b2(m.b2)
{
}
