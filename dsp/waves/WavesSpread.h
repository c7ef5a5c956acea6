#pragma once

#include "dsp/blocks/Crossfade.h"
#include "dsp/blocks/LinearDelay.h"
#include "dsp/blocks/SmoothedParameter.h"
#include "dsp/blocks/TptStateSpace.h"

#include <vector>

// The stereo spread of the waves band: the high-passed mid, delayed by 2 to 15 ms, added to the
// left and taken from the right, with both sides turned down so the sum keeps its level. A new
// spread moves there sample by sample, and its delay crossfades from the old tap to the new one (a
// gliding tap would sweep the interpolation's error up into the highs).
class WavesSpread
{
public:
    void prepare(double sampleRate, int maximumBlockSize, int numChannels);
    void reset() noexcept;

    // Spreads a stereo pair in place by the "wavesSpread" percentage; at 0 it is left alone.
    void process(float* left, float* right, int numSamples, float spreadPercent) noexcept;

    // Whether the spread is still on its way to the last one given.
    bool isMoving() const noexcept { return spread.isMoving() || delayTap.isMoving(); }

private:
    struct Mix
    {
        float echo, keep; // the echo's share, and what the two sides keep of themselves
    };
    static Mix mixOf(float spreadPercent) noexcept;
    float delayOf(float echoShare) const noexcept;

    // The high-passed mid of the block into the echo buffer; FadeIn brings the mid in from
    // silence, when the echo starts again from rest.
    template <bool FadeIn> void highPassMid(const float* left, const float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    // The fixed high-pass, designed for the rate in prepare.
    TptStateSpace highPass{};
    TptStateSpacePairs highPassPairs{TptStateSpace{}};
    double state1 = 0.0, state2 = 0.0;
    LinearDelay delay;
    SmoothedParameter spread;
    CrossfadedSetting<float> delayTap;
    bool idle = false;     // the last block left the pair alone
    int fadeInSamples = 0; // of the mid's fade-in from silence, still to come
    int fadeInLength = 1;
    std::vector<float> echo; // the delayed mid, one block
    // While the delay crossfades: the old tap's echo and the new tap's shares.
    std::vector<float> oldEcho, tapShares;
};
