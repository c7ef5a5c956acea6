/*
 * Compares the block-based whole-sample delay with JUCE's delay line on random input, then checks
 * that a reset empties it. Both channels of one object are processed in turn across many blocks,
 * so history has to survive changes of delay, block length and destination buffer.
 */
#include "dsp/DspTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// For whole delays the block delay gives what JUCE's linear-interpolating delay line gives,
// sample for sample: delays of 0, of the maximum and in between, changed between blocks that
// are shorter and longer than its copy pieces, in place and into another buffer.
TEST(WholeSampleDelay, MatchesJuceDelayLineForWholeDelays)
{
    for (int maximum : {0, 3, 964, 12004})
    {
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> reference;
        reference.setMaximumDelayInSamples(maximum);
        reference.prepare(dsptest::processSpec(48000.0, 64, 2));
        WholeSampleDelay delay;
        delay.setMaximumDelayInSamples(maximum);
        delay.prepare(2);
        ASSERT_EQ(delay.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples());

        const int longest = reference.getMaximumDelayInSamples();
        juce::Random random(maximum);
        // The delay choice repeats every 5 blocks, the length choice every 3 and the destination
        // every 2, so 60 blocks meet each combination of the three twice.
        for (int block = 0; block < 60; ++block)
        {
            // The random draw reaches a fifth past the maximum: with 964 it gives 0 to 1156. The
            // reference gets the limited value, so the delay under test has to limit its own.
            const int wanted = block % 5 == 0   ? longest
                               : block % 5 == 1 ? 0
                                                : random.nextInt(longest + longest / 5 + 1);
            reference.setDelay(static_cast<float>(std::min(wanted, longest)));
            delay.setDelay(wanted);
            // Every third block has 1 to 3 samples; the others have 0 to 1499. An empty block must
            // leave the line as it was, or the blocks after it would no longer match.
            const int length = block % 3 == 0 ? 1 + random.nextInt(3) : random.nextInt(1500);
            const bool inPlace = block % 2 == 0;
            for (int ch = 0; ch < 2; ++ch)
            {
                std::vector<float> input(static_cast<std::size_t>(length)), expected(input.size());
                for (std::size_t i = 0; i < input.size(); ++i)
                {
                    input[i] = random.nextFloat() * 2.0f - 1.0f;
                    reference.pushSample(ch, input[i]);
                    expected[i] = reference.popSample(ch);
                }
                // The filler 99 lies outside the input's range of -1 to 1, so a sample that
                // process fails to write cannot pass for a correct one.
                std::vector<float> output(input.size(), 99.0f);
                float* result = inPlace ? input.data() : output.data();
                delay.process(ch, input.data(), result, length);
                for (std::size_t i = 0; i < input.size(); ++i)
                    ASSERT_EQ(result[i], expected[i]) << "maximum " << maximum << " block " << block
                                                      << " channel " << ch << " sample " << i;
            }
        }
    }
}

// A reset clears what the line holds.
TEST(WholeSampleDelay, ResetClearsTheLine)
{
    WholeSampleDelay delay;
    delay.setMaximumDelayInSamples(100);
    delay.prepare(1);
    delay.setDelay(50);
    std::vector<float> samples(80, 1.0f);
    delay.process(0, samples.data(), samples.data(), 80);
    // With a delay of 50, outputs 0 to 49 come from the empty line and output 50 is the first
    // input sample.
    EXPECT_EQ(samples[49], 0.0f);
    EXPECT_EQ(samples[50], 1.0f);

    delay.reset();
    std::vector<float> silence(80, 0.0f);
    // The line held the last ones of the first call, so without the clearing they would come out
    // here ahead of the new zeros.
    delay.process(0, silence.data(), silence.data(), 80);
    for (float x : silence)
        ASSERT_EQ(x, 0.0f);
}
} // namespace
