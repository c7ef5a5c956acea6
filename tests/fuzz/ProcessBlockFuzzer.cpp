// Parameter values, on/off switching, block sizes and sample-rate changes into processBlock. Every
// output sample must be finite, not subnormal, and within what the gains allow.
//
// The bound: the input never exceeds inputPeak. The wet path ends in the output saturator, whose
// last table entry caps its shaping at 0.0174 / 2.09 before the make-up gain of 211, 1.76 in all;
// mix blends it linearly with the input after input gain, output gain follows, and the on/off
// crossfade adds the untouched input with sine and cosine weights. So, with the highest gains set
// so far (a ramp may still be passing through them),
//   |out| <= hypot(outputGain * max(wetPeak, inputPeak * inputGain), inputPeak),
// with wetPeak = 2 just above that ceiling. (Fuzzing with mix at 100 %, input at +24 dB and output
// at 0 dB measured a wet peak of 0.61.) At the extremes, +24 dB in and out, the bound is
// 15.85 * 15.85 * 0.25 = 62.8: the |x| <= 64 of the host-level checks.
//
// Input: byte 0 picks the sample rate, byte 1 the layout, byte 2 the prepared block size and
// byte 3 the test signal; then records until the data ends:
//   0x00-0x7f  set parameter (command % 20) to the normalised value in the next two bytes
//   0x80-0xbf  switch on/off
//   0xc0-0xef  a block of (next two bytes % (prepared + 1)) samples; with command bit 0 set and
//              bit 1 set, a block larger than prepared instead
//   0xf0-0xff  re-prepare at the rate (next byte), with releaseResources first when bit 0 is set
// Oversized blocks and re-prepares together happen at most preparesPerInput times; later ones are
// ordinary blocks and no-ops.

#include "FuzzSupport.h"

namespace
{
constexpr std::array<double, 6> sampleRates{22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
constexpr std::array<int, 7> preparedSizes{1, 31, 64, 256, 512, 1024, 4096};
constexpr float inputPeak = 0.25f;
constexpr float wetPeak = 2.0f;
constexpr float minimumGainDb = -24.0f;
// Enough audio to pass the longest pre-delay and reach the reverb, little enough to stay fast.
constexpr int sampleBudget = 1 << 12;
// Preparing clears about two megabytes of reverb memory; a few re-prepares per input say as much
// as many would.
constexpr int preparesPerInput = 3;

float gainOf(float decibels) noexcept
{
    return decibels > minimumGainDb ? std::pow(10.0f, 0.05f * decibels) : 0.0f;
}

// The test signals, all within inputPeak: a sine, noise, a click every 1000 samples, silence (the
// tails must decay without subnormals) and full-scale square waves.
float signal(int kind, std::int64_t n, int channel, juce::Random& random)
{
    const auto t = static_cast<double>(n);
    switch (kind % 5)
    {
        case 0:
            return inputPeak * static_cast<float>(std::sin(0.031 * t + channel));
        case 1:
            return inputPeak * (2.0f * random.nextFloat() - 1.0f);
        case 2:
            return n % 1000 == 0 ? inputPeak : 0.0f;
        case 3:
            return 0.0f;
        default:
            return (n / 50) % 2 == 0 ? inputPeak : -inputPeak;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::startJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::Bytes in(data, size);
    const double rate = sampleRates[in.byte() % sampleRates.size()];
    const int channels = in.byte() % 2 + 1;
    int prepared = preparedSizes[in.byte() % preparedSizes.size()];
    const int kind = in.byte();

    auto processor = fuzzing::makeProcessor(rate, prepared, channels);
    auto& p = *processor;

    juce::AudioBuffer<float> buffer(channels, 2 * preparedSizes.back());
    juce::MidiBuffer midi;
    juce::Random random(kind);
    std::int64_t position = 0;
    int budget = sampleBudget;
    int prepares = preparesPerInput;
    float highestInputGain = 0.0f, highestOutputGain = 0.0f;

    while (!in.empty() && budget > 0)
    {
        const auto command = in.byte();
        if (command < 0x80)
        {
            auto* parameter = p.apvts.getParameter(parameterIDs[command % numParameters]);
            parameter->setValueNotifyingHost(in.unit());
        }
        else if (command < 0xc0)
        {
            auto* on = p.apvts.getParameter(ParamID::on);
            on->setValueNotifyingHost(on->getValue() >= 0.5f ? 0.0f : 1.0f);
        }
        else if (command < 0xf0)
        {
            const bool oversized = (command & 3) == 3 && prepares > 0;
            prepares -= oversized ? 1 : 0;
            int samples = oversized ? prepared + 1 + in.word() % prepared : in.word() % (prepared + 1);
            samples = juce::jmin(samples, budget, buffer.getNumSamples());
            budget -= juce::jmax(samples, 1);

            // The gains move to each new value over a ramp, so a block may still hear a value set
            // blocks before: the highest set so far bounds it.
            highestInputGain =
                juce::jmax(highestInputGain, gainOf(p.apvts.getRawParameterValue(ParamID::input)->load()));
            highestOutputGain =
                juce::jmax(highestOutputGain, gainOf(p.apvts.getRawParameterValue(ParamID::output)->load()));
            const float bound =
                1.0001f *
                std::hypot(highestOutputGain * juce::jmax(wetPeak, inputPeak * highestInputGain), inputPeak);

            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), channels, 0, samples);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < samples; ++i)
                    block.setSample(ch, i, signal(kind, position + i, ch, random));
            position += samples;

            p.processBlock(block, midi);
            prepared = juce::jmax(prepared, samples);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < samples; ++i)
                {
                    const float x = block.getSample(ch, i);
                    fuzzing::require(fuzzing::isCleanSample(x), "output is finite and never subnormal");
                    fuzzing::require(std::abs(x) <= bound, "output stays within what the gains allow");
                }
        }
        else if (prepares-- > 0)
        {
            if ((command & 1) != 0)
                p.releaseResources();
            const double newRate = sampleRates[in.byte() % sampleRates.size()];
            p.setRateAndBufferSizeDetails(newRate, prepared);
            p.prepareToPlay(newRate, prepared);
        }
    }
    return 0;
}
