/*
 * Feeds the same random samples to LinearDelay and to JUCE's delay line and demands bit-equal
 * output. Blocks alternate between pushing and popping single samples and processing a whole block
 * in place, on the same two objects, so the stored samples and positions must carry over from one
 * form to the other.
 */
#include "dsp/DspTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The engine's delay lines compute what JUCE's linear-interpolating delay line computes, sample for
// sample, for whole and fractional delays up to the maximum and across delay changes.
TEST(LinearDelay, MatchesJuceDelayLine)
{
    // The 40 blocks push 20000 samples per channel, enough to go right round even the longest
    // line.
    for (int maximum : {0, 3, 964, 12004})
    {
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> reference;
        reference.setMaximumDelayInSamples(maximum);
        reference.prepare(dsptest::processSpec(48000.0, 64, 2));
        LinearDelay delay;
        delay.setMaximumDelayInSamples(maximum);
        delay.prepare(2);
        ASSERT_EQ(delay.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples());

        // The seed is fixed for each maximum, so a failure repeats with the same samples and
        // delays.
        juce::Random random(maximum);
        for (int block = 0; block < 40; ++block)
        {
            // Every fourth block takes the exact maximum; the others draw up to 1.2 times it, so
            // about one draw in six lies beyond the end.
            const float newDelay = block % 4 == 0
                                       ? static_cast<float>(reference.getMaximumDelayInSamples())
                                       : random.nextFloat() * static_cast<float>(reference.getMaximumDelayInSamples()) * 1.2f;
            reference.setDelay(std::min(newDelay, static_cast<float>(reference.getMaximumDelayInSamples())));
            // The delay gets the unlimited value while the reference gets a limited one, so
            // LinearDelay must do its own limiting: with a maximum of 964, a request for 1100 has
            // to behave as 964.
            delay.setDelay(newDelay);
            if (block % 2 == 1)
            {
                // Every other block goes through the in-place block form, one channel at a time.
                for (int ch = 0; ch < 2; ++ch)
                {
                    std::vector<float> samples(500), expected(500);
                    for (std::size_t i = 0; i < samples.size(); ++i)
                    {
                        samples[i] = random.nextFloat() * 2.0f - 1.0f;
                        // Pushing comes before popping, so a delay of 0 returns the sample just
                        // pushed. The expected values are gathered before the in-place call
                        // overwrites the input.
                        reference.pushSample(ch, samples[i]);
                        expected[i] = reference.popSample(ch);
                    }
                    // The first channel runs its full 500 samples before the second starts, so
                    // each channel needs its own position in the line.
                    delay.processInPlace(ch, samples.data(), static_cast<int>(samples.size()));
                    for (std::size_t i = 0; i < samples.size(); ++i)
                        ASSERT_EQ(samples[i], expected[i]) << "maximum " << maximum << " block " << block
                                                           << " channel " << ch << " sample " << i;
                }
                continue;
            }
            for (int i = 0; i < 500; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float x = random.nextFloat() * 2.0f - 1.0f;
                    reference.pushSample(ch, x);
                    delay.pushSample(ch, x);
                    ASSERT_EQ(delay.popSample(ch), reference.popSample(ch))
                        << "maximum " << maximum << " block " << block << " sample " << i;
                }
        }
    }
}
} // namespace
