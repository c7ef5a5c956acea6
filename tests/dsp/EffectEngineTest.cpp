#include "DspTestSupport.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>

// Allocation counting for this test executable: every allocation made on a thread while its flag
// is set is counted.
namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount{0};

struct AllocationCounter
{
    AllocationCounter()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~AllocationCounter() { countingAllocations = false; }
    int count() const { return allocationCount.load(); }
};
} // namespace

void testing_support::noteAllocation() noexcept
{
    if (countingAllocations)
        allocationCount.fetch_add(1, std::memory_order_relaxed);
}

namespace
{
using namespace dsptest;

constexpr double rate = 48000.0;

// Settings that exercise every stage, with the random LFO.
void setBusyParameters(EngineParameters& p)
{
    p.slope = 2;
    p.resonance = 60.0f;
    p.cutoff = 900.0f;
    p.lfoShape = 4;
    p.lfoRate = 7.0f;
    p.lfoDepth = 70.0f;
    p.wavesMode = 1;
    p.wavesRate = 2.5f;
    p.wavesDepth = 80.0f;
    p.wavesFeedback = 60.0f;
    p.wavesSpread = 70.0f;
    p.spaceMode = 3;
    p.preDelay = 15.0f;
    p.damp = 30.0f;
    p.tone = 25.0f;
    p.wet = 60.0f;
}

// A noise burst, then a sine, then silence for the tail.
juce::AudioBuffer<float> makeProgramme(int channels, int length)
{
    juce::AudioBuffer<float> buffer(channels, length);
    fillNoise(buffer, 99, 0.3f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = length / 5; i < length; ++i)
            buffer.setSample(ch, i,
                             i < length * 4 / 5
                                 ? 0.2f * static_cast<float>(std::sin(twoPi * (330.0 + 40.0 * ch) * i / rate))
                                 : 0.0f);
    return buffer;
}

void processInVaryingBlocks(EffectEngine& engine, juce::AudioBuffer<float>& buffer)
{
    constexpr std::array<int, 5> sizes{64, 1, 7, 480, 300};
    int start = 0;
    for (std::size_t k = 0; start < buffer.getNumSamples(); ++k)
    {
        const int n = std::min(sizes[k % sizes.size()], buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        engine.process(view);
        start += n;
    }
}

// With the waves silent and no reverb return, the chain reduces to saturate(colour(depth(x))).
TEST(EffectEngine, WithoutWavesAndWetTheChainIsSaturatedColouredDepthFilter)
{
    constexpr int length = 9600;
    for (int channels : {1, 2})
    {
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare(processSpec(rate, 512, channels));
        setBusyParameters(engine->params);
        engine->params.lfoDepth = 0.0f;
        engine->params.wavesDepth = 0.0f;
        engine->params.wet = 0.0f;

        auto buffer = makeProgramme(channels, length);
        juce::AudioBuffer<float> expected(buffer);

        using Filter = juce::dsp::StateVariableTPTFilter<float>;
        std::array<Filter, 4> cascade;
        for (std::size_t k = 0; k < cascade.size(); ++k)
        {
            cascade[k].prepare(processSpec(rate, length, channels));
            cascade[k].setType(juce::dsp::StateVariableTPTFilterType::lowpass);
            cascade[k].setResonance(k == 3 ? 60.0f * 0.01f * 4.0f + 0.5f : 0.70710677f);
            cascade[k].setCutoffFrequency(900.0f);
        }
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                float y = expected.getSample(ch, i);
                for (auto& stage : cascade)
                    y = stage.processSample(ch, y);
                expected.setSample(ch, i, y);
            }
        ColourStage colour;
        colour.prepare(rate, length);
        float* channelPointers[2] = {expected.getWritePointer(0),
                                     channels > 1 ? expected.getWritePointer(1) : nullptr};
        colour.processBlock(channelPointers, channels, length);
        OutputSaturator saturator;
        saturator.prepare(rate);
        std::vector<float> scratch(expected.getReadPointer(0), expected.getReadPointer(0) + length);
        saturator.processStereo(expected.getWritePointer(0),
                                channels > 1 ? expected.getWritePointer(1) : scratch.data(), length);

        processInBlocks(*engine, buffer, 512);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(buffer.getSample(ch, i), expected.getSample(ch, i))
                    << channels << " channels, channel " << ch << " sample " << i;
    }
}

// Mono runs the same chain as the left of a stereo pair of identical channels without spread (the
// reverb feeds the one channel into both tank inputs); spread has no effect in mono.
TEST(EffectEngine, MonoMatchesTheLeftOfIdenticalStereoChannels)
{
    constexpr int length = 24000;
    const auto monoInput = makeProgramme(1, length);

    auto render = [&](int channels, float spread)
    {
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare(processSpec(rate, 256, channels));
        engine->seedRandom(5);
        setBusyParameters(engine->params);
        engine->params.wavesSpread = spread;
        juce::AudioBuffer<float> buffer(channels, length);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom(ch, 0, monoInput, 0, 0, length);
        processInBlocks(*engine, buffer, 256);
        return buffer;
    };

    const auto mono = render(1, 0.0f);
    const auto monoSpread = render(1, 100.0f);
    const auto stereo = render(2, 0.0f);
    const auto stereoSpread = render(2, 100.0f);
    for (int i = 0; i < length; ++i)
    {
        ASSERT_EQ(mono.getSample(0, i), stereo.getSample(0, i)) << i;
        ASSERT_EQ(monoSpread.getSample(0, i), mono.getSample(0, i)) << i;
    }
    // In stereo the spread does widen the sound.
    double side = 0.0;
    for (int i = 0; i < length; ++i)
        side += std::abs(stereoSpread.getSample(0, i) - stereoSpread.getSample(1, i));
    EXPECT_GT(side / length, 1.0e-3);
}

// The whole engine gives the same stream whatever the block size, down to single samples.
TEST(EffectEngine, BlockSizeDoesNotChangeTheOutput)
{
    constexpr int length = 24000;
    const auto input = makeProgramme(2, length);

    auto render = [&](int blockSize)
    {
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare(processSpec(rate, blockSize, 2));
        engine->seedRandom(77);
        setBusyParameters(engine->params);
        juce::AudioBuffer<float> buffer(input);
        processInBlocks(*engine, buffer, blockSize);
        return buffer;
    };

    const auto reference = render(length);
    for (int blockSize : {1, 7, 64})
    {
        const auto output = render(blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(output.getSample(ch, i), reference.getSample(ch, i))
                    << "block " << blockSize << " channel " << ch << " sample " << i;
    }
}

// Each sample of a move takes its own value, and a move lands exactly where it ends, whatever the
// block size: a change made at a block boundary of every size gives the same stream. (The tone's
// design follows a move every 32 samples of a block, so it is left out.)
TEST(EffectEngine, MovesGiveTheSameOutputWhateverTheBlockSize)
{
    constexpr int change = 7 * 512; // a boundary of blocks of 1, 7, 64 and 512
    constexpr int length = change + 4800;
    struct Change
    {
        const char* name;
        void (*set)(EngineParameters&);
    };
    const Change changes[] = {
        {"waves feedback", [](EngineParameters& p) { p.wavesFeedback = 10.0f; }},
        {"waves depth", [](EngineParameters& p) { p.wavesDepth = 20.0f; }},
        {"waves spread", [](EngineParameters& p) { p.wavesSpread = 10.0f; }},
        {"waves mode", [](EngineParameters& p) { p.wavesMode = 3; }},
        {"depth cutoff", [](EngineParameters& p) { p.cutoff = 4000.0f; }},
        {"LFO depth", [](EngineParameters& p) { p.lfoDepth = 10.0f; }},
        {"LFO shape", [](EngineParameters& p) { p.lfoShape = 1; }},
        {"slope", [](EngineParameters& p) { p.slope = 0; }},
        {"pre-delay", [](EngineParameters& p) { p.preDelay = 80.0f; }},
        {"wet", [](EngineParameters& p) { p.wet = 5.0f; }},
    };
    const auto input = makeProgramme(2, length);
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.name);
        const auto render = [&](int blockSize)
        {
            auto engine = std::make_unique<EffectEngine>();
            engine->prepare(processSpec(rate, blockSize, 2));
            engine->seedRandom(31);
            setBusyParameters(engine->params);
            juce::AudioBuffer<float> buffer(input);
            for (int start = 0; start < length; start += blockSize)
            {
                if (start == change)
                    c.set(engine->params);
                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, start,
                                              std::min(blockSize, length - start));
                engine->process(view);
            }
            return buffer;
        };
        const auto reference = render(1);
        for (int blockSize : {7, 64, 512})
        {
            const auto output = render(blockSize);
            int first = -1;
            for (int i = 0; i < length && first < 0; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    if (output.getSample(ch, i) != reference.getSample(ch, i))
                        first = i;
            EXPECT_EQ(first, -1) << "block " << blockSize << ": first difference " << first - change
                                 << " samples after the change";
        }
    }
}

// A block longer than prepared is not supposed to arrive; if one does, it comes out as the same
// signal would in prepared-size blocks, and an engine never prepared leaves the buffer alone.
TEST(EffectEngine, OverlongBlocksAreWorkedThroughInPreparedPieces)
{
    constexpr int length = 3000;
    const auto input = makeProgramme(2, length);
    const auto render = [&](int blockSize)
    {
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare(processSpec(rate, 256, 2));
        engine->seedRandom(9);
        setBusyParameters(engine->params);
        juce::AudioBuffer<float> buffer(input);
        processInBlocks(*engine, buffer, blockSize);
        return buffer;
    };
    const auto pieces = render(256);
    const auto whole = render(length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(whole.getSample(ch, i), pieces.getSample(ch, i)) << i;

    auto unprepared = std::make_unique<EffectEngine>();
    juce::AudioBuffer<float> buffer(input);
    unprepared->process(buffer);
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(buffer.getSample(0, i), input.getSample(0, i));
}

TEST(EffectEngine, EmptyBlocksAndExtraChannelsAreLeftAlone)
{
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare(processSpec(rate, 64, 2));

    juce::AudioBuffer<float> empty(2, 0);
    engine->process(empty);

    juce::AudioBuffer<float> wide(3, 64);
    fillNoise(wide, 1, 0.5f);
    juce::AudioBuffer<float> original(wide);
    engine->process(wide);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(wide.getSample(2, i), original.getSample(2, i));
    EXPECT_NE(wide.getSample(0, 10), original.getSample(0, 10));
}

// Pre-delay delays the reverb send by a whole number of samples and nothing else.
TEST(EffectEngine, PreDelayShiftsTheReverbSend)
{
    constexpr int length = 9600;
    const auto renderSend = [&](float preDelayMs)
    {
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare(processSpec(rate, length, 2));
        engine->params.preDelay = preDelayMs;
        auto& waves = EngineProbe::wavesBuffer(*engine);
        waves.makeCopyOf(makeProgramme(2, length), true);
        juce::AudioBuffer<float> out(2, length);
        EngineProbe::addSpace(*engine, out);
        return juce::AudioBuffer<float>(EngineProbe::sendBuffer(*engine));
    };

    const auto direct = renderSend(0.0f);
    const auto delayed = renderSend(12.5f); // 600 samples
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i + 600 < length; ++i)
            ASSERT_EQ(delayed.getSample(ch, i + 600), direct.getSample(ch, i)) << i;
}

// Mode, damping and pre-delay changes act on the tail already in the tank instead of clearing it.
TEST(EffectEngine, SpaceChangesKeepTheTail)
{
    constexpr int block = 4800;
    const auto render = [&](auto&& changeAfterBurst)
    {
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare(processSpec(rate, block, 2));
        engine->seedRandom(3);
        setBusyParameters(engine->params);
        engine->params.wavesDepth = 0.0f;
        engine->params.wet = 100.0f;
        engine->params.preDelay = 0.0f;
        std::vector<float> out;
        for (int b = 0; b < 30; ++b)
        {
            juce::AudioBuffer<float> buffer(2, block);
            if (b == 0)
                fillNoise(buffer, 12, 0.5f);
            else
                buffer.clear();
            if (b == 10)
                changeAfterBurst(engine->params);
            engine->process(buffer);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        }
        return out;
    };
    const auto energy = [](const std::vector<float>& s, int fromBlock, int toBlock)
    { return rms(s.data(), fromBlock * block, toBlock * block); };

    const auto unchanged = render([](EngineParameters&) {});
    const auto longer = render([](EngineParameters& p) { p.spaceMode = 5; });
    const auto damped = render([](EngineParameters& p) { p.damp = 100.0f; });
    const auto preDelayed = render([](EngineParameters& p) { p.preDelay = 200.0f; });

    // The tail carries straight on through the change...
    EXPECT_NEAR(energy(longer, 10, 11) / energy(unchanged, 10, 11), 1.0, 0.2);
    EXPECT_NEAR(energy(damped, 10, 11) / energy(unchanged, 10, 11), 1.0, 0.5);
    EXPECT_GT(energy(damped, 10, 11), 0.1 * energy(unchanged, 9, 10));
    // ...and then decays by the new settings.
    EXPECT_GT(energy(longer, 25, 30), 1.4 * energy(unchanged, 25, 30));
    EXPECT_LT(energy(damped, 25, 30), energy(unchanged, 25, 30));
    // The pre-delay line holds only the faint end of the dry path by then, so the tail goes on
    // as before.
    float largest = 0.0f;
    for (std::size_t i = 0; i < unchanged.size(); ++i)
        largest = std::max(largest, std::abs(preDelayed[i] - unchanged[i]));
    EXPECT_LT(largest, 1.0e-4 * energy(unchanged, 10, 11));
}

// The waves band's and the tone filter's designs are kept from block to block: a new rate, or a
// new setting, must give the designs a freshly prepared engine makes.
TEST(EffectEngine, DesignsFollowANewRateAndNewSettings)
{
    constexpr int length = 9600;
    const auto settle = [](EngineParameters& p, bool later)
    {
        setBusyParameters(p);
        p.tone = later ? 60.0f : -60.0f;
        p.wavesMode = later ? 3 : 0;
        p.wet = 100.0f;
    };
    for (bool settingsChange : {false, true})
    {
        SCOPED_TRACE(settingsChange ? "settings and rate change" : "rate changes");
        auto used = std::make_unique<EffectEngine>();
        used->prepare(processSpec(rate, 512, 2));
        settle(used->params, !settingsChange);
        auto warm = makeProgramme(2, 2048);
        processInBlocks(*used, warm, 512);
        settle(used->params, true);
        used->prepare(processSpec(96000.0, 512, 2));

        auto fresh = std::make_unique<EffectEngine>();
        fresh->prepare(processSpec(96000.0, 512, 2));
        settle(fresh->params, true);

        for (auto* engine : {used.get(), fresh.get()})
            engine->seedRandom(5);
        auto a = makeProgramme(2, length), b = makeProgramme(2, length);
        processInBlocks(*used, a, 512);
        processInBlocks(*fresh, b, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(a.getSample(ch, i), b.getSample(ch, i)) << "channel " << ch << " sample " << i;
    }
}

// Every setting arrives within 50 ms of its last change: a move lands on its target, and a change
// that comes while a crossfade runs waits for it and then crossfades itself.
TEST(EffectEngine, EveryMoveArrivesWithin50MillisecondsOfItsLastChange)
{
    struct Change
    {
        const char* name;
        void (*set)(EngineParameters&, std::size_t step); // step 0: the start, then two changes
    };
    const Change changes[] = {
        {"depth cutoff",
         [](EngineParameters& p, std::size_t s) {
             p.cutoff = std::array{600.0f, 8000.0f, 40.0f}[s];
         }},
        {"LFO depth",
         [](EngineParameters& p, std::size_t s) {
             p.lfoDepth = std::array{0.0f, 100.0f, 30.0f}[s];
         }},
        {"LFO shape",
         [](EngineParameters& p, std::size_t s) {
             p.lfoShape = std::array{0, 4, 2}[s];
         }},
        {"slope",
         [](EngineParameters& p, std::size_t s) {
             p.slope = std::array{0, 2, 1}[s];
         }},
        {"waves mode",
         [](EngineParameters& p, std::size_t s) {
             p.wavesMode = std::array{0, 3, 1}[s];
         }},
        {"waves depth",
         [](EngineParameters& p, std::size_t s) {
             p.wavesDepth = std::array{50.0f, 100.0f, 0.0f}[s];
         }},
        {"waves feedback",
         [](EngineParameters& p, std::size_t s) {
             p.wavesFeedback = std::array{0.0f, 50.0f, 20.0f}[s];
         }},
        {"waves spread",
         [](EngineParameters& p, std::size_t s) {
             p.wavesSpread = std::array{0.0f, 100.0f, 40.0f}[s];
         }},
        {"pre-delay",
         [](EngineParameters& p, std::size_t s) {
             p.preDelay = std::array{0.0f, 120.0f, 60.0f}[s];
         }},
        {"tone",
         [](EngineParameters& p, std::size_t s) {
             p.tone = std::array{40.0f, -100.0f, 100.0f}[s];
         }},
        {"wet",
         [](EngineParameters& p, std::size_t s) {
             p.wet = std::array{35.0f, 100.0f, 0.0f}[s];
         }},
        {"quality",
         [](EngineParameters& p, std::size_t s) {
             p.quality = std::array{0, 1, 0}[s];
         }},
    };
    for (const auto& [sampleRate, block] : {std::pair{48000.0, 512}, std::pair{44100.0, 128}})
        for (const auto& change : changes)
        {
            SCOPED_TRACE(std::string(change.name) + " at " + std::to_string(int(sampleRate)) + " Hz");
            EffectEngine engine;
            engine.prepare(processSpec(sampleRate, block, 2));
            change.set(engine.params, 0);
            auto audio = makeProgramme(2, block);
            engine.process(audio);
            ASSERT_FALSE(engine.isMoving());

            change.set(engine.params, 1);
            engine.process(audio);
            EXPECT_TRUE(engine.isMoving()) << "the change did not move";
            change.set(engine.params, 2);
            int samples = 0;
            for (; engine.isMoving() || samples == 0; samples += block)
            {
                engine.process(audio);
                ASSERT_LT(samples, int(sampleRate)) << "still moving after a second";
            }
            EXPECT_LE(samples, int(0.05 * sampleRate) + block) << samples << " samples after the last change";
        }
}

TEST(EffectEngine, ProcessDoesNotAllocate)
{
    for (int channels : {1, 2})
    {
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare(processSpec(rate, 512, channels));
        setBusyParameters(engine->params);
        auto buffer = makeProgramme(channels, 512);

        int allocations = 0;
        {
            AllocationCounter counter;
            for (int block = 0; block < 40; ++block)
            {
                // Settings change between blocks, so every block-rate update runs too.
                engine->params.spaceMode = block % 6;
                engine->params.damp = static_cast<float>(block);
                engine->params.slope = block % 3;
                engine->params.preDelay = static_cast<float>(block * 5);
                // And every setting that moves sample by sample or crossfades.
                engine->params.cutoff = block % 2 == 0 ? 300.0f : 3000.0f;
                engine->params.wet = static_cast<float>(block * 2);
                engine->params.tone = static_cast<float>(block * 5 - 100);
                engine->params.wavesDepth = static_cast<float>(100 - block * 2);
                engine->params.wavesFeedback = static_cast<float>(block % 7 * 10);
                engine->params.wavesSpread = static_cast<float>(block % 4 * 33);
                engine->params.lfoDepth = static_cast<float>(block % 5 * 25);
                engine->params.wavesMode = block % 4;
                engine->params.lfoShape = block % 5;
                // High in runs long enough to switch both ways and to play on its own.
                engine->params.quality = block / 8 % 2;
                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), channels, 0,
                                              1 + block * 13 % 512);
                engine->process(view);
            }
            allocations = counter.count();
        }
        EXPECT_EQ(allocations, 0) << channels << " channels";
    }

    // The counter itself works.
    AllocationCounter counter;
    auto* probe = new std::vector<float>(100);
    const int counted = counter.count();
    delete probe;
    EXPECT_GT(counted, 0);
}

// Fixed inputs, parameter sets and seeds against stored renders. VORREL_REGENERATE_GOLDEN=1
// rewrites the stored files instead (do that only for an intended change of the sound).
//
// The engine's arithmetic may round differently from the render's (vector maths, fused
// multiply-adds), so each case holds a bound rather than bit identity: the difference's rms at
// least 120 dB below the render's and within 1e-5 at every stored sample. A case whose waves band
// self-oscillates may drift in phase, which grows without bound in time: there the difference only
// has to stay 60 dB down and the level within 0.1 dB.
struct GoldenCase
{
    const char* file;
    double sampleRate;
    int channels;
    int stride; // every stride-th frame is stored
    bool selfOscillating;
    void (*settings)(EngineParameters&);
};

const std::array<GoldenCase, 6> goldenCases{{
    // Every stage busy, with the random LFO; the waves feedback of 60 % makes the band ring.
    {"engine_golden.f32", rate, 2, 4, true, setBusyParameters},
    // The same below the feedback where the band starts to ring by itself (its peak gain is 2, so
    // from 0.5 / 0.95 = 52.6 %).
    {"engine_golden_busy_stable.f32", rate, 2, 1, false,
     [](EngineParameters& p)
     {
         setBusyParameters(p);
         p.wavesFeedback = 45.0f;
     }},
    // The defaults: sine LFO, a still waves band.
    {"engine_golden_defaults.f32", rate, 2, 1, false, [](EngineParameters&) {}},
    // The heaviest setting: 48 dB/oct at full resonance, the waves band at full feedback (it rings on
    // by itself), full spread, the longest reverb.
    {"engine_golden_heaviest.f32", rate, 2, 1, true,
     [](EngineParameters& p)
     {
         p.slope = 2;
         p.resonance = 100.0f;
         p.wavesFeedback = 100.0f;
         p.wavesSpread = 100.0f;
         p.spaceMode = 5;
     }},
    // Mono at 44.1 kHz, a triangle LFO of full depth that drives the cutoff into its upper limit
    // (tan close to its pole).
    {"engine_golden_mono_bright.f32", 44100.0, 1, 1, false,
     [](EngineParameters& p)
     {
         setBusyParameters(p);
         p.cutoff = 14000.0f;
         p.lfoShape = 1;
         p.lfoDepth = 100.0f;
         p.lfoRate = 3.0f;
         p.wavesFeedback = 30.0f;
     }},
    // 96 kHz stereo, a fast sine LFO at 24 dB/oct into the lowest cutoff limit.
    {"engine_golden_96k_sine.f32", 96000.0, 2, 1, false,
     [](EngineParameters& p)
     {
         setBusyParameters(p);
         p.slope = 1;
         p.cutoff = 30.0f;
         p.lfoShape = 0;
         p.lfoRate = 11.0f;
         p.lfoDepth = 100.0f;
         p.wavesMode = 3;
         p.wavesFeedback = 40.0f;
     }},
}};

double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

TEST(EffectEngine, GoldenRenders)
{
    constexpr int length = 24000;
    const char* regenerate = std::getenv("VORREL_REGENERATE_GOLDEN");
    const bool regenerating = regenerate != nullptr && std::string(regenerate) == "1";

    // Each maths build in turn; the one chosen at load is restored however the test ends.
    const auto& loaded = vectormaths::activeKernels();
    const struct Restore
    {
        const vectormaths::Kernels& kernels;
        ~Restore() { vectormaths::useKernels(kernels); }
    } restore{loaded};
    for (const auto* build : regenerating ? std::vector{&loaded} : mathsBuilds())
        for (const auto& golden : goldenCases)
        {
            vectormaths::useKernels(*build);
            SCOPED_TRACE(std::string(build->name) + ": " + golden.file);
            const juce::File file(juce::String(VORREL_TEST_DATA_DIR) + "/" + golden.file);

            auto engine = std::make_unique<EffectEngine>();
            engine->prepare(processSpec(golden.sampleRate, 512, golden.channels));
            engine->seedRandom(20261221);
            golden.settings(engine->params);
            auto buffer = makeProgramme(golden.channels, length);
            processInVaryingBlocks(*engine, buffer);

            std::vector<float> frames;
            for (int i = 0; i < length; i += golden.stride)
                for (int ch = 0; ch < golden.channels; ++ch)
                    frames.push_back(buffer.getSample(ch, i));

            if (regenerating)
            {
                ASSERT_TRUE(file.replaceWithData(frames.data(), frames.size() * sizeof(float)));
                continue;
            }

            juce::MemoryBlock stored;
            ASSERT_TRUE(file.loadFileAsData(stored)) << "missing " << file.getFullPathName();
            ASSERT_EQ(stored.getSize(), frames.size() * sizeof(float));
            const auto* expected = static_cast<const float*>(stored.getData());

            double differenceEnergy = 0.0, goldenEnergy = 0.0, newEnergy = 0.0;
            float worst = 0.0f;
            std::size_t worstAt = 0;
            for (std::size_t k = 0; k < frames.size(); ++k)
            {
                const double difference = static_cast<double>(frames[k]) - expected[k];
                differenceEnergy += difference * difference;
                goldenEnergy += static_cast<double>(expected[k]) * expected[k];
                newEnergy += static_cast<double>(frames[k]) * frames[k];
                if (std::abs(frames[k] - expected[k]) > worst)
                {
                    worst = std::abs(frames[k] - expected[k]);
                    worstAt = k;
                }
            }
            // The render is neither trivially quiet nor runaway.
            const double level = std::sqrt(goldenEnergy / static_cast<double>(frames.size()));
            ASSERT_GT(level, 0.01);
            ASSERT_LT(level, 2.0);

            const double relative =
                differenceEnergy > 0.0 ? decibels(std::sqrt(differenceEnergy / goldenEnergy)) : -400.0;
            const double levelChange = decibels(std::sqrt(newEnergy / goldenEnergy));
            const auto channels = static_cast<std::size_t>(golden.channels);
            std::cout << build->name << ", " << golden.file << ": difference " << relative << " dB, largest "
                      << worst << " at frame " << worstAt / channels * static_cast<std::size_t>(golden.stride)
                      << ", level change " << levelChange << " dB\n";
            RecordProperty(std::string(golden.file) + ".differenceDecibels", std::to_string(relative));
            RecordProperty(std::string(golden.file) + ".largestDeviation", std::to_string(worst));

            if (golden.selfOscillating)
            {
                EXPECT_LE(relative, -60.0);
                EXPECT_LE(std::abs(levelChange), 0.1);
            }
            else
            {
                EXPECT_LE(relative, -120.0);
                EXPECT_LE(worst, 1.0e-5f)
                    << "frame " << worstAt / channels * static_cast<std::size_t>(golden.stride) << " channel "
                    << worstAt % channels;
            }
        }
    if (regenerating)
        GTEST_SKIP() << "golden renders regenerated in " << VORREL_TEST_DATA_DIR;
}
} // namespace
