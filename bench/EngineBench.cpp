// Cost of the underwater chain: the engine alone, each of its stages, and the processor's whole
// processBlock, at 44.1, 48 and 96 kHz, mono and stereo, blocks of 64 and 512, with the default
// settings and with the heaviest ones. The "frame" counter is the time per frame (one sample of
// every channel); the targets are at most 140 ns per stereo frame at 48 kHz, blocks of 512, for the
// heaviest settings and 110 for the defaults (processBlock), mono at most 0.6 x stereo. With a
// parameter moving every block, processBlock costs at most 20 % more than the previous binary's
// with the same parameter moving, and at rest at most 3 % more.
//
//   build/bench/vorrel_bench --benchmark_counters_tabular=true --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include "../tests/dsp/DspTestSupport.h"
#include "dsp/blocks/VectorMaths.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <malloc.h>

namespace
{
enum Settings
{
    defaults = 0,
    heaviest = 1
};

void applyEngineSettings(EngineParameters& p, int settings)
{
    p = EngineParameters{};
    if (settings == heaviest)
    {
        p.slope = 2;
        p.resonance = 100.0f;
        p.wavesFeedback = 100.0f;
        p.wavesSpread = 100.0f;
        p.spaceMode = 5;
    }
}

juce::AudioBuffer<float> makeInput(int channels, int blockSize)
{
    juce::AudioBuffer<float> input(channels, blockSize);
    dsptest::fillNoise(input, 1, 0.25f);
    return input;
}

void setFrameCounter(benchmark::State& state, int blockSize)
{
    state.counters["frame"] =
        benchmark::Counter(static_cast<double>(blockSize),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The machines are shared: with --benchmark_repetitions the fastest repetition is the best
// estimate of the uncontended cost.
double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// Arguments: sample rate, channels, block size, settings.
void engineArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rate", "ch", "block", "heavy"});
    for (int rate : {44100, 48000, 96000})
        for (int channels : {1, 2})
            for (int block : {64, 512})
                for (int settings : {defaults, heaviest})
                    b->Args({rate, channels, block, settings});
}

void BM_EngineProcess(benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto rate = static_cast<double>(state.range(0));
    const auto channels = static_cast<int>(state.range(1));
    const auto block = static_cast<int>(state.range(2));

    auto engine = std::make_unique<EffectEngine>();
    engine->prepare(dsptest::processSpec(rate, block, channels));
    applyEngineSettings(engine->params, static_cast<int>(state.range(3)));
    const auto input = makeInput(channels, block);
    juce::AudioBuffer<float> buffer(channels, block);

    for (auto _ : state)
    {
        buffer.makeCopyOf(input, true);
        engine->process(buffer);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    setFrameCounter(state, block);
}
BENCHMARK(BM_EngineProcess)->Apply(engineArguments)->ComputeStatistics("min", fastest);

// Each stage of the engine on its own, stereo, blocks of 512, with the default or the heaviest
// settings (the colour stage and the saturator are the same whatever the settings), at 44.1, 48,
// 96 and 192 kHz.
enum Stage
{
    filterAndWaves,
    spread,
    colour,
    space,
    saturator
};

void BM_EngineStage(benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto rate = static_cast<double>(state.range(2));
    constexpr int block = 512;
    const auto stage = static_cast<Stage>(state.range(0));

    auto engine = std::make_unique<EffectEngine>();
    engine->prepare(dsptest::processSpec(rate, block, 2));
    applyEngineSettings(engine->params, static_cast<int>(state.range(1)));
    const auto input = makeInput(2, block);
    juce::AudioBuffer<float> buffer(2, block);
    ColourStage colourStage;
    colourStage.prepare(rate, block);
    OutputSaturator outputSaturator;
    outputSaturator.prepare(rate);
    EngineProbe::wavesBuffer(*engine).makeCopyOf(input, true);
    EngineProbe::renderFilterAndWaves(*engine, input);

    for (auto _ : state)
    {
        buffer.makeCopyOf(input, true);
        switch (stage)
        {
            case filterAndWaves:
                EngineProbe::renderFilterAndWaves(*engine, buffer);
                break;
            case spread:
                EngineProbe::spreadWaves(*engine, block);
                break;
            case colour:
            {
                float* channels[2] = {buffer.getWritePointer(0), buffer.getWritePointer(1)};
                colourStage.processBlock(channels, 2, block);
                break;
            }
            case space:
                EngineProbe::addSpace(*engine, buffer);
                break;
            case saturator:
                outputSaturator.processStereo(buffer.getWritePointer(0), buffer.getWritePointer(1), block);
                break;
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    setFrameCounter(state, block);
}
BENCHMARK(BM_EngineStage)
    ->ArgNames({"stage", "heavy", "rate"})
    ->ArgsProduct({{filterAndWaves, spread, colour, space, saturator},
                   {defaults, heaviest},
                   {44100, 48000, 96000, 192000}})
    ->ComputeStatistics("min", fastest);

// The colour stage alone in each build of the vector maths (the SSE2 one is what a processor
// without AVX2 runs), mono and stereo, 48 kHz, blocks of 512.
void BM_ColourStageBuild(benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int block = 512;
    const auto* build = state.range(0) == 1 ? vectormaths::avx2Kernels() : &vectormaths::sse2Kernels();
    if (build == nullptr)
    {
        state.SkipWithError("this processor has no AVX2 and FMA");
        return;
    }
    const auto& loaded = vectormaths::activeKernels();
    vectormaths::useKernels(*build);
    const auto channels = static_cast<int>(state.range(1));
    ColourStage colourStage;
    colourStage.prepare(48000.0, block);
    const auto input = makeInput(channels, block);
    juce::AudioBuffer<float> buffer(channels, block);
    for (auto _ : state)
    {
        buffer.makeCopyOf(input, true);
        colourStage.processBlock(buffer.getArrayOfWritePointers(), channels, block);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    vectormaths::useKernels(loaded);
    setFrameCounter(state, block);
}
BENCHMARK(BM_ColourStageBuild)
    ->ArgNames({"avx2", "ch"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ComputeStatistics("min", fastest);

// The depth filter and waves loop by what drives its cost: waves feedback (one tanh per channel
// and sample), slope (1 to 4 stages) and LFO depth (a still cutoff needs no tan).
void BM_FilterAndWavesBySetting(benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int block = 512;
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare(dsptest::processSpec(48000.0, block, 2));
    engine->params.wavesFeedback = static_cast<float>(state.range(0));
    engine->params.slope = static_cast<int>(state.range(1));
    engine->params.lfoDepth = static_cast<float>(state.range(2));
    engine->params.resonance = 100.0f;
    const auto input = makeInput(2, block);
    for (auto _ : state)
    {
        EngineProbe::renderFilterAndWaves(*engine, input);
        benchmark::DoNotOptimize(EngineProbe::filterBuffer(*engine).getReadPointer(0));
    }
    setFrameCounter(state, block);
}
BENCHMARK(BM_FilterAndWavesBySetting)
    ->ArgNames({"feedback", "slope", "lfoDepth"})
    ->Args({100, 2, 50})
    ->Args({0, 2, 50})
    ->Args({100, 0, 50})
    ->Args({100, 2, 0})
    ->Args({0, 2, 0})
    ->ComputeStatistics("min", fastest);

void setProcessorParameter(PMVorrelAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// A prepared processor with its input, for one rate, channel count, block size and setting.
struct ProcessorRun
{
    std::unique_ptr<PMVorrelAudioProcessor> processor = std::make_unique<PMVorrelAudioProcessor>();
    juce::AudioBuffer<float> input, buffer;
    juce::MidiBuffer midi;
    int block = 0;

    bool prepare(double rate, int channels, int blockSize, int settings, Quality quality = Quality::standard)
    {
        block = blockSize;
        setProcessorParameter(*processor, ParamID::quality, static_cast<float>(quality));
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        if (!processor->setBusesLayout(layout))
            return false;
        processor->setRateAndBufferSizeDetails(rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
        if (settings == heaviest)
        {
            setProcessorParameter(*processor, ParamID::slope, 2.0f);
            setProcessorParameter(*processor, ParamID::resonance, 100.0f);
            setProcessorParameter(*processor, ParamID::wavesFeedback, 100.0f);
            setProcessorParameter(*processor, ParamID::wavesSpread, 100.0f);
            setProcessorParameter(*processor, ParamID::spaceMode, 5.0f);
        }
        input = makeInput(channels, blockSize);
        buffer.setSize(channels, blockSize);
        return true;
    }

    void processOneBlock()
    {
        buffer.makeCopyOf(input, true);
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
};

void BM_ProcessorBlock(benchmark::State& state)
{
    ProcessorRun run;
    if (!run.prepare(static_cast<double>(state.range(0)), static_cast<int>(state.range(1)),
                     static_cast<int>(state.range(2)), static_cast<int>(state.range(3))))
    {
        state.SkipWithError("layout refused");
        return;
    }
    for (auto _ : state)
        run.processOneBlock();
    setFrameCounter(state, run.block);
}
BENCHMARK(BM_ProcessorBlock)->Apply(engineArguments)->ComputeStatistics("min", fastest);

// processBlock while the host moves one parameter every block, as its automation does: before each
// block the parameter goes to the other of two values, so its ramp or crossfade never comes to
// rest. Stereo, 48 kHz, blocks of 512; arguments: settings, and which parameter moves (0 none,
// then the list below).
void BM_ProcessorBlockMoving(benchmark::State& state)
{
    struct Move
    {
        const char* id;
        float from, to;
    };
    constexpr Move moves[] = {{nullptr, 0.0f, 0.0f},
                              {ParamID::input, -6.0f, 0.0f},
                              {ParamID::output, -6.0f, 0.0f},
                              {ParamID::mix, 50.0f, 100.0f},
                              {ParamID::depth, 70.0f, 80.0f},
                              {ParamID::wet, 20.0f, 50.0f},
                              {ParamID::tone, 40.0f, -40.0f},
                              {ParamID::wavesDepth, 20.0f, 60.0f},
                              {ParamID::wavesFeedback, 40.0f, 50.0f},
                              {ParamID::wavesSpread, 50.0f, 100.0f},
                              {ParamID::lfoDepth, 30.0f, 60.0f},
                              {ParamID::preDelay, 0.0f, 120.0f},
                              {ParamID::slope, 1.0f, 2.0f},
                              {ParamID::wavesMode, 1.0f, 2.0f},
                              {ParamID::lfoShape, 0.0f, 1.0f}};
    const auto& move = moves[state.range(1)];

    ProcessorRun run;
    if (!run.prepare(48000.0, 2, 512, static_cast<int>(state.range(0))))
    {
        state.SkipWithError("layout refused");
        return;
    }
    bool there = false;
    for (auto _ : state)
    {
        if (move.id != nullptr)
            setProcessorParameter(*run.processor, move.id, (there = !there) ? move.to : move.from);
        run.processOneBlock();
    }
    setFrameCounter(state, run.block);
}
BENCHMARK(BM_ProcessorBlockMoving)
    ->ArgNames({"heavy", "moving"})
    ->ArgsProduct({{defaults, heaviest}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}})
    ->ComputeStatistics("min", fastest);

// The targets that are ratios, measured side by side in one process: the heaviest setting's
// processBlock per frame for mono against stereo, 44.1 and 96 kHz against 48 kHz, blocks of 64
// against blocks of 512. Each iteration runs every case for the same number of frames, in turn;
// the counters are the ratios of each case's fastest iteration, and "stereo" is that of the
// reference case (48 kHz stereo, blocks of 512) in nanoseconds per frame.
void BM_ProcessorRatios(benchmark::State& state)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels, block;
    };
    constexpr std::array<Case, 5> cases{{{"stereo", 48000.0, 2, 512},
                                         {"mono/stereo", 48000.0, 1, 512},
                                         {"44.1k/48k", 44100.0, 2, 512},
                                         {"96k/48k", 96000.0, 2, 512},
                                         {"64/512", 48000.0, 2, 64}}};
    constexpr int frames = 8192;
    std::array<ProcessorRun, cases.size()> runs;
    for (std::size_t k = 0; k < cases.size(); ++k)
        if (!runs[k].prepare(cases[k].rate, cases[k].channels, cases[k].block, heaviest))
        {
            state.SkipWithError("layout refused");
            return;
        }

    std::array<double, cases.size()> fastest;
    fastest.fill(1.0e30);
    for (auto _ : state)
        for (std::size_t k = 0; k < cases.size(); ++k)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int done = 0; done < frames; done += cases[k].block)
                runs[k].processOneBlock();
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            fastest[k] = std::min(fastest[k], took.count() / frames);
        }
    state.counters[cases[0].name] = fastest[0];
    for (std::size_t k = 1; k < cases.size(); ++k)
        state.counters[cases[k].name] = fastest[k] / fastest[0];
}
BENCHMARK(BM_ProcessorRatios)->Iterations(40);

// High quality against Standard, side by side in one process as BM_ProcessorRatios runs its cases:
// processBlock per frame in each, at the heaviest setting (argument 1) or the defaults, for a rate
// and a channel count, blocks of 512; "high/standard" is the target (at most 2 at the heaviest).
void BM_QualityRatio(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    const auto channels = static_cast<int>(state.range(1));
    const auto settings = static_cast<int>(state.range(2));
    constexpr int block = 512, frames = 8192;
    std::array<ProcessorRun, 2> runs;
    for (std::size_t k = 0; k < runs.size(); ++k)
        if (!runs[k].prepare(rate, channels, block, settings, k == 0 ? Quality::standard : Quality::high))
        {
            state.SkipWithError("layout refused");
            return;
        }
    std::array<double, 2> fastest{1.0e30, 1.0e30};
    for (auto _ : state)
        for (std::size_t k = 0; k < runs.size(); ++k)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int done = 0; done < frames; done += block)
                runs[k].processOneBlock();
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            fastest[k] = std::min(fastest[k], took.count() / frames);
        }
    state.counters["standard"] = fastest[0];
    state.counters["high"] = fastest[1];
    state.counters["high/standard"] = fastest[1] / fastest[0];
}
BENCHMARK(BM_QualityRatio)
    ->ArgNames({"rate", "ch", "heavy"})
    ->Args({48000, 2, heaviest})
    ->Args({44100, 2, heaviest})
    ->Args({96000, 2, heaviest})
    ->Args({48000, 1, heaviest})
    ->Args({48000, 2, defaults})
    ->Iterations(40);

// Heap memory the engine holds after prepare (including the engine object itself), measured with
// the C allocator's own statistics.
void BM_EngineFootprint(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    const auto channels = static_cast<int>(state.range(1));
    const auto block = static_cast<int>(state.range(2));
    double bytes = 0.0;
    for (auto _ : state)
    {
        const auto before = mallinfo2();
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare(dsptest::processSpec(rate, block, channels));
        const auto after = mallinfo2();
        bytes = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
        benchmark::DoNotOptimize(engine.get());
    }
    state.counters["bytes"] = bytes;
    state.counters["object"] = static_cast<double>(sizeof(EffectEngine));
}
BENCHMARK(BM_EngineFootprint)
    ->ArgNames({"rate", "ch", "block"})
    ->Args({48000, 2, 512})
    ->Args({96000, 2, 512})
    ->Args({48000, 1, 64})
    ->Iterations(1);
} // namespace
