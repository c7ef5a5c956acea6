#pragma once

#include "dsp/saturator/OversampledKernels.h"

#include <cmath>

// The output saturator's curves as the oversampled path evaluates them: each split into its slope
// at zero and a residual, with the residual's antiderivative, exact for the linear interpolation
// the tables use (see Cell). The first-order antiderivative form of a curve over two neighbouring
// inputs, (F(b) - F(a)) / (b - a), is the curve's mean between them: it averages away the corners
// of the interpolated tables and the clamp at their ends, which alias most. Only the residual goes
// through it, so the slope's part of the signal keeps its exact timing and response.
namespace saturatorcurves
{
// shape(c) - shapeSlope() c, over the side-chain c.
extern const CellTable shapeCells;
double shapeSlope() noexcept;

// shape(drive(D p)) / D - driveSlope() p with D the drive gain, over the drive curve's input p.
extern const CellTable driveCells;
double driveSlope() noexcept;

// One input at a time, as the vector loops do it (OversampledKernels.h): the antiderivative at x,
// and the residual itself (its derivative) in `value`.
inline double integralAt(const CellTable& table, double input, double& value) noexcept
{
    const double held = input > -inputLimit ? input : -inputLimit;
    const double x = held < inputLimit ? held : inputLimit;
    const double position = x * table.scale;
    const double inTable = position > CellTable::lowest ? position : CellTable::lowest;
    const double k = std::floor(inTable < CellTable::highest ? inTable : CellTable::highest);
    const double f = position - k;
    const Cell& q = table.cells[static_cast<int>(k) - CellTable::lowest];
    value = (q.c1 + 2.0 * q.c2 * f) * table.scale;
    return q.c0 + f * (q.c1 + f * q.c2);
}
} // namespace saturatorcurves
