#pragma once

// The output saturator's block loops, written once over a lane policy L that supplies a pair of
// doubles (L::Pair) and a quad (L::Quad, four lanes or two pairs) with their arithmetic, the curve
// lookup and the conversions from and to the float channels. Each instruction-set build includes
// this with its own L; keep it free of library headers (see SaturatorKernels.h).
#include "dsp/saturator/SaturatorKernels.h"

// Vector types as template arguments lose their alignment attributes in GCC's eyes; the loops only
// hold them in registers and locals, where the type's own alignment applies.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#endif

namespace saturatorkernels::loops
{
template <typename V> struct Coefficients
{
    V b0, b1, b2, a1, a2;
};
template <typename V> struct State
{
    V x1, x2, y1, y2;
};

// One sample of a biquad in every lane. The feedback comes last, the output before the last one
// first, so each sample waits on the one before through a single multiply-add and on the one
// before that through two.
template <typename L, typename V> inline V step(const Coefficients<V>& k, State<V>& s, V u) noexcept
{
    V t = L::mul(k.b2, s.x2);
    t = L::mulAdd(k.b1, s.x1, t);
    t = L::mulAdd(k.b0, u, t);
    t = L::negMulAdd(k.a2, s.y2, t);
    const V y = L::negMulAdd(k.a1, s.y1, t);
    s.x2 = s.x1;
    s.x1 = u;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

template <typename L> inline auto pairOf(const Section& lo, const Section& hi) noexcept
{
    return Coefficients<typename L::Pair>{L::pair(lo.b0, hi.b0), L::pair(lo.b1, hi.b1), L::pair(lo.b2, hi.b2),
                                          L::pair(lo.a1, hi.a1), L::pair(lo.a2, hi.a2)};
}

// Lanes 0 and 1 run lo, lanes 2 and 3 run hi.
template <typename L> inline auto quadOf(const Section& lo, const Section& hi) noexcept
{
    const auto twice = [](double lv, double hv) { return L::combine(L::pair(lv, lv), L::pair(hv, hv)); };
    return Coefficients<typename L::Quad>{twice(lo.b0, hi.b0), twice(lo.b1, hi.b1), twice(lo.b2, hi.b2),
                                          twice(lo.a1, hi.a1), twice(lo.a2, hi.a2)};
}

template <typename L> inline auto pairState(const SectionState& lo, const SectionState& hi) noexcept
{
    return State<typename L::Pair>{L::pair(lo.x1, hi.x1), L::pair(lo.x2, hi.x2), L::pair(lo.y1, hi.y1),
                                   L::pair(lo.y2, hi.y2)};
}

template <typename L>
inline void storeState(const State<typename L::Pair>& s, SectionState& lo, SectionState& hi) noexcept
{
    lo = {L::lane0(s.x1), L::lane0(s.x2), L::lane0(s.y1), L::lane0(s.y2)};
    hi = {L::lane1(s.x1), L::lane1(s.x2), L::lane1(s.y1), L::lane1(s.y2)};
}

// Applies f to the four members of each state.
template <typename Out, typename F, typename... In> inline Out eachMember(F f, const In&... in) noexcept
{
    return {f(in.x1...), f(in.x2...), f(in.y1...), f(in.y2...)};
}

// The memoryless stage below works on this many quads at once.
constexpr int quadsAtOnce = 8;

// Zeros after count up to the next multiple of the lanes the curves work on at once, so they read
// no stale lanes.
inline int padForCurves(double* in, double* work, int count) noexcept
{
    for (; count % (4 * quadsAtOnce) != 0; ++count)
        in[count] = work[count] = 0.0;
    return count;
}

// The memoryless middle of the chain over a chunk: input x and side-chain c in, the result before
// the correction filters out (in place of c). The side-chain scale is 1, so it is left out. Kept
// out of line: its constants would otherwise hold registers through the filter loops, which then
// spill filter states to the stack, right on their recursions.
#if defined(__GNUC__)
#define VORREL_SATURATOR_OUT_OF_LINE __attribute__((noinline))
#else
#define VORREL_SATURATOR_OUT_OF_LINE
#endif
template <typename L>
VORREL_SATURATOR_OUT_OF_LINE void saturate(const Core& core, const double* in, double* work,
                                           int count) noexcept
{
    using Q = typename L::Quad;
    const Q drive = L::broadcast(core.drive), inverseDrive = L::broadcast(core.inverseDrive);
    const Q shapeScale = L::broadcast(shapePositionScale), driveScale = L::broadcast(drivePositionScale);
    // Several quads at a time, step by step, so the long chains of the lookups overlap.
    for (int k = 0; k < count; k += 4 * quadsAtOnce)
    {
        Q v[quadsAtOnce];
        for (int j = 0; j < quadsAtOnce; ++j)
            v[j] = L::lookup(curves.shape, L::load(work + k + 4 * j), shapeScale);
        for (int j = 0; j < quadsAtOnce; ++j)
            v[j] = L::lookup(curves.drive, L::mul(drive, L::add(L::load(in + k + 4 * j), v[j])), driveScale);
        for (int j = 0; j < quadsAtOnce; ++j)
            L::store(work + k + 4 * j, L::mul(L::lookup(curves.shape, v[j], shapeScale), inverseDrive));
    }
}

// The chunk length for a block: chunkSize, or less for a short block, so that the side-chain of
// the first chunk and the correction filters of the last, which each run with nothing to overlap,
// take less of it.
inline int chunkFor(int numSamples) noexcept
{
    const int quarter = (numSamples / 4 + 15) / 16 * 16;
    return quarter < 16 ? 16 : quarter > chunkSize ? chunkSize : quarter;
}

// The length of the chunk from start on (0 past the end).
inline int chunkLength(int start, int numSamples, int chunk) noexcept
{
    return start >= numSamples ? 0 : numSamples - start < chunk ? numSamples - start : chunk;
}

// Silence for the side-chain lanes once the block has no chunk ahead.
alignas(32) inline constexpr double silence[2 * chunkSize] = {};

// Calls round(start, n, aheadStart, aheadLength, now, next) for each chunk of the block: n samples
// from start, aheadLength from aheadStart in the chunk after it (0 for the last), now and next the
// halves of the double buffers that hold this chunk and the one ahead.
template <typename Round> inline void forEachChunk(int numSamples, int chunk, Round&& round) noexcept
{
    for (int start = 0, now = 0; start < numSamples; start += chunk, now ^= 1)
        round(start, chunkLength(start, numSamples, chunk), start + chunk,
              chunkLength(start + chunk, numSamples, chunk), now, now ^ 1);
}

// One chunk of run(sideChainIn, from, to): the side-chain lanes read the chunk ahead while there is
// one and silence after it; keep(atEnd, state) puts their state back where the block's last sample
// left it.
template <typename S, typename Run, typename Keep>
inline void runChunk(S& state, const double* aheadIn, int aheadLength, int n, Run&& run, Keep&& keep) noexcept
{
    run(aheadIn, 0, aheadLength);
    const S atEnd = state;
    run(silence, aheadLength, n);
    state = keep(atEnd, state);
}

// Chunk by chunk, stage by stage: the side-chain filter of the next chunk runs in the same loop as
// the correction filters of this one, so the three recursions overlap (each waits on its own last
// output every sample), and the memoryless curves run over a whole chunk in between. Left and
// right are interleaved in double while they are worked on.
template <typename L> void processStereo(Core& core, float* left, float* right, int numSamples) noexcept
{
    using P = typename L::Pair;
    using Q = typename L::Quad;
    auto& l = core.channels[0];
    auto& r = core.channels[1];

    // Lanes: the side-chain filter (left, right) of the chunk ahead, the first correction filter
    // (left, right) of this chunk.
    const auto aheadCoefficients = quadOf<L>(core.sideChain, core.first);
    const auto sideChainCoefficients = pairOf<L>(core.sideChain, core.sideChain);
    const auto secondCoefficients = pairOf<L>(core.second, core.second);
    auto ahead = eachMember<State<Q>>([](P lo, P hi) { return L::combine(lo, hi); },
                                      pairState<L>(l.sideChain, r.sideChain), pairState<L>(l.first, r.first));
    auto second = pairState<L>(l.second, r.second);
    const auto lowFrom = [](Q low, Q high) { return L::combine(L::low(low), L::high(high)); };

    alignas(32) double in[2][2 * chunkSize], work[2][2 * chunkSize], out[2 * chunkSize];

    // The first chunk's side-chain on its own.
    const int chunk = chunkFor(numSamples);
    const int first = chunkLength(0, numSamples, chunk);
    L::interleave(left, right, in[0], first);
    auto sideChain = eachMember<State<P>>([](Q v) { return L::low(v); }, ahead);
    for (int i = 0; i < first; ++i)
        L::storePair(work[0] + 2 * i, step<L>(sideChainCoefficients, sideChain, L::loadPair(in[0] + 2 * i)));
    ahead = eachMember<State<Q>>([](P lo, Q v) { return L::combine(lo, L::high(v)); }, sideChain, ahead);
    saturate<L>(core, in[0], work[0], padForCurves(in[0], work[0], 2 * first));

    forEachChunk(numSamples, chunk,
                 [&](int start, int n, int aheadStart, int aheadLength, int now, int next)
                 {
                     double* inAhead = in[next];
                     double* workAhead = work[next];
                     const double* workNow = work[now];
                     if (aheadLength > 0)
                         L::interleave(left + aheadStart, right + aheadStart, inAhead, aheadLength);

                     const auto run = [&](const double* sideChainIn, int from, int to)
                     {
                         for (int i = from; i < to; ++i)
                         {
                             const Q y = step<L>(
                                 aheadCoefficients, ahead,
                                 L::combine(L::loadPair(sideChainIn + 2 * i), L::loadPair(workNow + 2 * i)));
                             L::storePair(workAhead + 2 * i, L::low(y));
                             L::storePair(out + 2 * i, step<L>(secondCoefficients, second, L::high(y)));
                         }
                     };
                     runChunk(ahead, inAhead, aheadLength, n, run,
                              [&](const State<Q>& atEnd, const State<Q>& running)
                              { return eachMember<State<Q>>(lowFrom, atEnd, running); });

                     saturate<L>(core, inAhead, workAhead, padForCurves(inAhead, workAhead, 2 * aheadLength));
                     L::deinterleave(out, left + start, right + start, n, core.gain, core.offset);
                 });

    State<P> sideChainEnd = eachMember<State<P>>([](Q v) { return L::low(v); }, ahead);
    State<P> firstEnd = eachMember<State<P>>([](Q v) { return L::high(v); }, ahead);
    storeState<L>(sideChainEnd, l.sideChain, r.sideChain);
    storeState<L>(firstEnd, l.first, r.first);
    storeState<L>(second, l.second, r.second);
    if (numSamples % 2 != 0)
        core.offset = -core.offset;
}

// The left channel of processStereo alone, with the same operations on each sample, so the
// result is the same to the bit; the right channel's state is set to the left's.
template <typename L> void processMono(Core& core, float* samples, int numSamples) noexcept
{
    using P = typename L::Pair;
    auto& l = core.channels[0];

    // Lanes: the side-chain filter of the chunk ahead, the first correction filter of this chunk.
    const auto aheadCoefficients = pairOf<L>(core.sideChain, core.first);
    const auto sideChainCoefficients = pairOf<L>(core.sideChain, core.sideChain);
    const auto secondCoefficients = pairOf<L>(core.second, core.second);
    auto ahead = pairState<L>(l.sideChain, l.first);
    auto second = pairState<L>(l.second, l.second);
    const auto lane0From = [](P lane0, P lane1) { return L::merge(lane0, lane1); };

    alignas(32) double in[2][chunkSize], work[2][chunkSize], out[chunkSize];

    const int chunk = chunkFor(numSamples);
    const int first = chunkLength(0, numSamples, chunk);
    L::widen(samples, in[0], first);
    auto sideChain = pairState<L>(l.sideChain, l.sideChain);
    for (int i = 0; i < first; ++i)
        L::storeLane0(work[0] + i,
                      step<L>(sideChainCoefficients, sideChain, L::loadBoth(in[0] + i, in[0] + i)));
    ahead = eachMember<State<P>>(lane0From, sideChain, ahead);
    saturate<L>(core, in[0], work[0], padForCurves(in[0], work[0], first));

    forEachChunk(numSamples, chunk,
                 [&](int start, int n, int aheadStart, int aheadLength, int now, int next)
                 {
                     double* inAhead = in[next];
                     double* workAhead = work[next];
                     const double* workNow = work[now];
                     if (aheadLength > 0)
                         L::widen(samples + aheadStart, inAhead, aheadLength);

                     const auto run = [&](const double* sideChainIn, int from, int to)
                     {
                         for (int i = from; i < to; ++i)
                         {
                             const P y =
                                 step<L>(aheadCoefficients, ahead, L::loadBoth(sideChainIn + i, workNow + i));
                             L::storeLane0(workAhead + i, y);
                             L::storeLane0(out + i, step<L>(secondCoefficients, second, L::upper(y)));
                         }
                     };
                     runChunk(ahead, inAhead, aheadLength, n, run,
                              [&](const State<P>& atEnd, const State<P>& running)
                              { return eachMember<State<P>>(lane0From, atEnd, running); });

                     saturate<L>(core, inAhead, workAhead, padForCurves(inAhead, workAhead, aheadLength));
                     L::narrow(out, samples + start, n, core.gain, core.offset);
                 });

    SectionState unused;
    storeState<L>(ahead, l.sideChain, l.first);
    storeState<L>(second, l.second, unused);
    core.channels[1] = l;
    if (numSamples % 2 != 0)
        core.offset = -core.offset;
}
} // namespace saturatorkernels::loops

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
