#pragma once

// The output saturator's block loops, built once with SSE2 (two lanes of double) and once with AVX2
// and fused multiply-adds (four lanes), and what they share. The AVX2 build includes this header,
// so it stays free of library headers, whose inline functions would otherwise be emitted with
// AVX2 instructions.
namespace saturatorkernels
{
// A direct-form-I biquad with its coefficients divided by a0 once.
struct Section
{
    double b0, b1, b2, a1, a2;
};
struct SectionState
{
    double x1, x2, y1, y2;
};

// Per channel: the side-chain low cut, then the two correction filters in series.
struct ChannelState
{
    SectionState sideChain, first, second;
};

// Everything the loops read and carry from block to block. Both channels share the designs.
struct Core
{
    Section sideChain, first, second;
    ChannelState channels[2];
    double drive, inverseDrive;
    double gain; // make-up times output gain
    double offset;
};

// A curve over signed positions v x scale + centre, clamped to [1, 399]: entries below the centre
// hold the curve for negative inputs (negated), so the lookup needs neither the input's magnitude
// nor its sign. Each entry holds its value and the slope to the next one in one aligned pair; the
// slope of two neighbouring floats is exact in double, so value + fraction x slope is the line
// between them.
struct alignas(16) Segment
{
    double value, slope;
};
struct alignas(64) Curve
{
    static constexpr int centre = 200;
    static constexpr int size = 400;
    static constexpr double lowest = 1.0;
    static constexpr double highest = 399.0;
    Segment entries[size];
};
struct Curves
{
    Curve shape, drive;
};
extern const Curves curves;

constexpr double shapePositionScale = 281.47100830078125; // the shape curve spans |x| < 0.707
constexpr double drivePositionScale = 142.14300537109375; // the drive curve spans |x| < 1.4

// Samples per chunk: each filter runs a chunk at a time, the memoryless curves in between.
constexpr int chunkSize = 64;

// In place. The mono loop gives the samples exactly what the stereo loop gives its left channel
// (the same operations in the same order), and leaves the right channel's state equal to the left.
namespace sse2
{
void processStereo(Core& core, float* left, float* right, int numSamples) noexcept;
void processMono(Core& core, float* samples, int numSamples) noexcept;
} // namespace sse2
namespace avx2
{
void processStereo(Core& core, float* left, float* right, int numSamples) noexcept;
void processMono(Core& core, float* samples, int numSamples) noexcept;
} // namespace avx2
} // namespace saturatorkernels
