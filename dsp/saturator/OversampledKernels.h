#pragma once

// The oversampled saturator's curve loop, written once over a lane policy L (two lanes of double
// with SSE2, four with AVX2 and fused multiply-adds) and what it shares. The AVX2 build includes
// this header, so it stays free of library headers, whose inline functions would otherwise be
// emitted with AVX2 instructions.
namespace saturatorcurves
{
// A curve's residual antiderivative over signed positions X = input x scale, cell by cell: cell k
// covers k <= X < k + 1 (one segment of the table), and on it the antiderivative is the quadratic
// c0 + c1 f + c2 f^2 in the fraction f = X - k. The outermost cells reach on to infinity, where the
// curves are flat. The chained drive curve can turn a corner of the shape curve inside a cell,
// which a quadratic does not follow; the tables are smooth, so those corners are slight: the
// quadratic's slope stays within 4e-8 of the chained curve (whose values reach 0.1), a deviation
// 130 dB down, and the shape curve's cells are exact.
struct alignas(32) Cell
{
    double c0, c1, c2, unused;
};
struct CellTable
{
    static constexpr int lowest = -200, highest = 199;
    double scale = 1.0;
    Cell cells[highest - lowest + 1]{};
};

// Inputs closer than this take the residual's value instead of the quotient.
constexpr double closestInputs = 1.0e-9;
// Inputs are held within +-1e6, far beyond the curves' flat ends (from about 0.7): infinities and
// NaN (max returns its second operand for NaN) then land on an end.
constexpr double inputLimit = 1.0e6;
// The slope's share of a sample, which the mean does not smooth, sits half a step ahead of the
// mean's; over a step of more than this the lead is held here, so that garbage from a host (steps
// of millions) comes out bounded as from the host-rate curves' clamped lookups. Audio at eight times
// the rate moves far less than this from one sample to the next.
constexpr double largestLead = 1.0;
} // namespace saturatorcurves

namespace oversampledkernels
{
// out[i] (+)= slope x in[i] + the residual's mean between in[i - 1] and in[i] (its first-order
// antiderivative form), for i < count (a multiple of the lanes), with in[-1] = last and its
// antiderivative lastIntegral, both updated. With `add` the result is added to what out holds.
struct CurveRun
{
    const saturatorcurves::CellTable& table;
    double slope;
    const double* in;
    double* out;
    int count;
    bool add;
    double& last;
    double& lastIntegral;
};

template <typename L> void addCurve(const CurveRun& run) noexcept
{
    using D = typename L::D;
    constexpr int w = L::lanes;
    const saturatorcurves::Cell* cells = run.table.cells;
    const D scale = L::set(run.table.scale);
    const D lowest = L::set(saturatorcurves::CellTable::lowest);
    const D highest = L::set(saturatorcurves::CellTable::highest);
    const D two = L::set(2.0);
    const D slope = L::set(run.slope);
    const D closest = L::set(saturatorcurves::closestInputs);
    const D lowestInput = L::set(-saturatorcurves::inputLimit),
            highestInput = L::set(saturatorcurves::inputLimit);
    const D half = L::set(0.5), lead = L::set(saturatorcurves::largestLead),
            lag = L::set(-saturatorcurves::largestLead), longest = L::set(2.0 * saturatorcurves::largestLead);
    // Locals, so that the stores to out need not be taken to change them. out may be in itself.
    const double* in = run.in;
    double* out = run.out;
    const int count = run.count;
    const bool add = run.add;
    double previous = run.last, previousIntegral = run.lastIntegral;
    for (int i = 0; i < count; i += w)
    {
        const D x = L::min(L::max(L::load(in + i), lowestInput), highestInput);
        const D position = L::mul(x, scale);
        // The cell from the position held inside the table.
        const D k = L::floor(L::min(L::max(position, lowest), highest));
        const D f = L::sub(position, k);
        D c0, c1, c2;
        L::cells(cells, L::sub(k, lowest), c0, c1, c2);
        const D integral = L::mulAdd(f, L::mulAdd(f, c2, c1), c0);

        // The quotient over the step from the input before; for inputs too close for it, the
        // residual's value there (its derivative), and over a step too long, slope x with its lead
        // held (see largestLead). Audio takes neither, so it takes the short way.
        const D step = L::sub(x, L::shiftIn(x, previous));
        const D size = L::abs(step);
        const D wide = L::greater(size, closest);
        const D quotient =
            L::quotient(L::sub(integral, L::shiftIn(integral, previousIntegral)), L::select(wide, step, two));
        D y;
        if (L::allSet(L::bothSet(wide, L::greater(longest, size))))
            y = L::mulAdd(slope, x, quotient);
        else
        {
            const D mean = L::select(wide, quotient, L::mul(L::mulAdd(L::mul(two, c2), f, c1), scale));
            const D halfStep = L::mul(half, step);
            const D held = L::add(L::sub(x, halfStep), L::min(L::max(halfStep, lag), lead));
            y = L::mulAdd(slope, held, mean);
        }
        L::store(out + i, add ? L::add(L::load(out + i), y) : y);
        previous = L::lastOf(x);
        previousIntegral = L::lastOf(integral);
    }
    run.last = previous;
    run.lastIntegral = previousIntegral;
}

// The builds: sse2 in OversampledSaturator.cpp, avx2 in OversampledSaturatorAvx2.cpp.
namespace sse2
{
void addCurve(const CurveRun& run) noexcept;
}
namespace avx2
{
void addCurve(const CurveRun& run) noexcept;
}
} // namespace oversampledkernels
