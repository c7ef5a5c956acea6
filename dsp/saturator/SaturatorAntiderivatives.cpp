#include "dsp/saturator/SaturatorAntiderivatives.h"

#include "dsp/saturator/OutputSaturator.h"
#include "dsp/saturator/SaturatorKernels.h"
#include "dsp/saturator/SaturatorTables.h"

#include <array>

namespace saturatorcurves
{
namespace
{
using saturatorkernels::drivePositionScale;
using saturatorkernels::shapePositionScale;

// The curves interpolate between 200 entries and stay flat from the last one on.
constexpr int lastEntry = 199;

// A curve over positions (input x scale), piecewise linear between its entries, with its integral
// over the input at every entry.
struct Segments
{
    std::array<double, 200> value{}, integral{};
    double scale = 1.0;

    Segments(const std::array<float, 200>& table, double positionScale, double slope) noexcept
        : scale(positionScale)
    {
        for (std::size_t j = 0; j < value.size(); ++j)
            value[j] = static_cast<double>(table[j]) - slope * static_cast<double>(j) / scale;
        for (std::size_t j = 0; j + 1 < value.size(); ++j)
            integral[j + 1] = integral[j] + 0.5 * (value[j] + value[j + 1]) / scale;
    }

    // The integral from 0 to the input at a position >= 0, with the curve flat beyond the last
    // entry (less the slope, so falling there).
    double integralAt(double position, double slope) const noexcept
    {
        if (position >= lastEntry)
        {
            const double end = lastEntry / scale, at = position / scale;
            const double flat = value[lastEntry] + slope * end;
            return integral[lastEntry] + flat * (at - end) - 0.5 * slope * (at * at - end * end);
        }
        const int i = static_cast<int>(position);
        const double t = position - i;
        const auto k = static_cast<std::size_t>(i);
        return integral[k] + (value[k] * t + 0.5 * (value[k + 1] - value[k]) * t * t) / scale;
    }
};

const double shapeCurveSlope = static_cast<double>(saturatorTables::shape[1]) * shapePositionScale;
const double driveGain = OutputSaturator::driveGain();
const double driveCurveSlope =
    shapeCurveSlope * static_cast<double>(saturatorTables::drivePositive[1]) * drivePositionScale;

const Segments shapeCurve{saturatorTables::shape, shapePositionScale, 0.0};
const Segments shapeLessSlope{saturatorTables::shape, shapePositionScale, shapeCurveSlope};

// shape(drive(v)) over one half of the drive curve: on drive segment i the drive is linear in v,
// d = d_i + rise_i t, so the integral of shape(d) over v is that of shape over d divided by the
// drive's slope.
struct ChainedHalf
{
    const std::array<float, 200>& drive;
    std::array<double, 200> integral{};

    explicit ChainedHalf(const std::array<float, 200>& driveTable) noexcept
        : drive(driveTable)
    {
        for (int i = 0; i < lastEntry; ++i)
            integral[static_cast<std::size_t>(i + 1)] =
                integral[static_cast<std::size_t>(i)] + segmentIntegral(i, 1.0);
    }

    double rise(int i) const noexcept
    {
        return static_cast<double>(drive[static_cast<std::size_t>(i + 1)]) -
               drive[static_cast<std::size_t>(i)];
    }
    // The integral over v across the first t of drive segment i.
    double segmentIntegral(int i, double t) const noexcept
    {
        const double start = drive[static_cast<std::size_t>(i)];
        return (shapeCurve.integralAt((start + rise(i) * t) * shapePositionScale, 0.0) -
                shapeCurve.integralAt(start * shapePositionScale, 0.0)) /
               (rise(i) * drivePositionScale);
    }
    // The integral of shape(drive(w)) over w from 0 to the input at a drive position >= 0.
    double integralAt(double position) const noexcept
    {
        if (position >= lastEntry)
        {
            const double flat = shapeValue(drive[lastEntry]);
            return integral[lastEntry] + flat * (position - lastEntry) / drivePositionScale;
        }
        const int i = static_cast<int>(position);
        return integral[static_cast<std::size_t>(i)] + segmentIntegral(i, position - i);
    }
    static double shapeValue(double d) noexcept
    {
        const double position = d * shapePositionScale;
        const int j = static_cast<int>(position);
        const double t = position - j;
        const auto k = static_cast<std::size_t>(j);
        return shapeCurve.value[k] * (1.0 - t) + shapeCurve.value[k + 1] * t;
    }
};

const ChainedHalf positiveChain{saturatorTables::drivePositive};
const ChainedHalf negativeChain{saturatorTables::driveNegative};

// The residuals' antiderivatives at a signed position, exactly: the references the cells are
// fitted to.
double shapeIntegral(double position) noexcept
{
    return shapeLessSlope.integralAt(std::abs(position), shapeCurveSlope);
}

double driveIntegral(double position) noexcept
{
    // Over p = position / (D scale): the chained curve over v = D p, divided by D twice.
    const auto& half = position < 0.0 ? negativeChain : positiveChain;
    const double p = position / (driveGain * drivePositionScale);
    return half.integralAt(std::abs(position)) / (driveGain * driveGain) - 0.5 * driveCurveSlope * p * p;
}

// The quadratic in f through the function at a, the middle and b.
template <typename F> Cell fitCell(F&& integral, int k, double a, double b) noexcept
{
    const double m = 0.5 * (a + b);
    const double ya = integral(k + a), ym = integral(k + m), yb = integral(k + b);
    const double d1 = (ym - ya) / (m - a);
    const double d2 = ((yb - ym) / (b - m) - d1) / (b - a);
    return {ya - d1 * a + d2 * a * m, d1 - d2 * (a + m), d2, 0.0};
}

template <typename F> CellTable cellsOf(double scale, F&& integral) noexcept
{
    CellTable table;
    table.scale = scale;
    for (int k = CellTable::lowest; k <= CellTable::highest; ++k)
    {
        // The flat ends take one quadratic for every position beyond the last entry.
        const double a = k == CellTable::lowest ? -1.0 : 0.0;
        const double b = k == CellTable::highest ? 2.0 : 1.0;
        table.cells[k - CellTable::lowest] = fitCell(integral, k, a, b);
    }
    return table;
}
} // namespace

const CellTable shapeCells = cellsOf(shapePositionScale, shapeIntegral);
const CellTable driveCells = cellsOf(driveGain * drivePositionScale, driveIntegral);

double shapeSlope() noexcept
{
    return shapeCurveSlope;
}

double driveSlope() noexcept
{
    return driveCurveSlope;
}
} // namespace saturatorcurves
