#pragma once

#include "dsp/blocks/LinearDelay.h"
#include "dsp/blocks/TptStateSpace.h"

#include <vector>

// The stereo spread of the waves band: the high-passed mid, delayed by 2 to 15 ms, added to the
// left and taken from the right, with both sides turned down so the sum keeps its level.
class WavesSpread
{
public:
    void prepare(double sampleRate, int maximumBlockSize, int numChannels);
    void reset() noexcept;

    // Spreads a stereo pair in place by the "wavesSpread" percentage; at 0 it is left alone.
    void process(float* left, float* right, int numSamples, float spreadPercent) noexcept;

private:
    double sampleRate = 44100.0;
    // The fixed high-pass, designed for the rate in prepare.
    TptStateSpace highPass{};
    TptStateSpacePairs highPassPairs{TptStateSpace{}};
    double state1 = 0.0, state2 = 0.0;
    LinearDelay delay;
    std::vector<float> echo; // the delayed mid, one block
};
