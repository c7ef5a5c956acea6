#pragma once

// A TPT section's low- or high-pass output in state-space form, in double: the same filter, but
// the next state waits on one multiply and two additions instead of the section's chain of five.
// For the sections outside the feedback loops (the spread high-pass and the tone low-pass), where
// the double arithmetic differs from the float section by its rounding only.
struct TptStateSpace
{
    double a11, a12, b1, a21, a22, b2, c1, c2, d;

    static TptStateSpace lowPass(float g, float h, float r2) noexcept;
    static TptStateSpace highPass(float g, float h, float r2) noexcept;

    double step(double& s1, double& s2, double x) const noexcept
    {
        const double y = c1 * s1 + c2 * s2 + d * x;
        const double next1 = a11 * s1 + a12 * s2 + b1 * x;
        s2 = a21 * s1 + a22 * s2 + b2 * x;
        s1 = next1;
        return y;
    }
};

// A TptStateSpace stepped two samples at a time through its squared matrix: the states wait on
// one multiply and two additions per pair instead of per sample.
struct TptStateSpacePairs
{
    double c1, c2, d, e1, e2, f0; // the outputs of the first and the second sample
    double p11, p12, p21, p22;    // the squared state matrix
    double r1, r2, b1, b2;        // the inputs' share of the state two samples on

    explicit TptStateSpacePairs(const TptStateSpace& m) noexcept;

    void step(double& s1, double& s2, double x0, double x1, double& y0, double& y1) const noexcept
    {
        y0 = c1 * s1 + c2 * s2 + d * x0;
        y1 = e1 * s1 + e2 * s2 + (f0 * x0 + d * x1);
        const double next1 = p11 * s1 + p12 * s2 + (r1 * x0 + b1 * x1);
        s2 = p21 * s1 + p22 * s2 + (r2 * x0 + b2 * x1);
        s1 = next1;
    }
};
