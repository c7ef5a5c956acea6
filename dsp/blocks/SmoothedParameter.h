#pragma once

#include <algorithm>
#include <cmath>

// use(i, value) for each of the next n samples of a smoothed value. At rest the value is the
// target, in a loop of its own, so that loop keeps the arithmetic (and the vectors) of a plain
// value.
template <typename Smoothed, typename Use> void forEachValue(Smoothed& smoothed, int n, Use& use) noexcept
{
    if (!smoothed.isMoving())
    {
        const float resting = smoothed.getTarget();
        for (int i = 0; i < n; ++i)
            use(i, resting);
        return;
    }
    for (int i = 0; i < n; ++i)
        use(i, smoothed.next());
}

// A parameter value that moves to each new target over a fixed time, sample by sample, and lands
// exactly on it. Each move is a cubic segment from where the value is, at the speed it is moving,
// to the target at rest, and never leaves the range between the two: the value never jumps, and
// neither does its slope when a move starts or ends or when a new target arrives that the value
// can reach at its speed without overshooting (automation's targets every block), so products of
// several moving values (gain x mix x gain) have no kinks either. A new target that is nearer
// than the speed allows, or behind the value, bends the slope at once (see setTarget). At rest
// its value is the target itself, so arithmetic on it is that of the plain value. After prepare,
// or snapToNextTarget, the next target is taken at once: nothing was playing.
class SmoothedParameter
{
public:
    void prepare(double sampleRate, double seconds) noexcept
    {
        length = std::max(1, static_cast<int>(std::lround(sampleRate * seconds)));
        snapToNextTarget();
    }
    void snapToNextTarget() noexcept { snap = true; }

    void setTarget(float newTarget) noexcept
    {
        if (snap)
        {
            target = newTarget;
            value = newTarget;
            slope = 0.0;
            remaining = 0;
            snap = false;
            return;
        }
        if (newTarget == target)
            return;
        from = value;
        to = newTarget;
        // Per unit of the segment's time. A cubic that ends at rest stays between its ends when its
        // start slope points to the target and is at most three times the straight line's
        // (Fritsch and Carlson); a steeper one is cut to that, and one that points away from the
        // target is dropped, or the value would first move away from it.
        const double straight = to - from;
        fromSlope = std::clamp(slope * length, std::min(0.0, 3.0 * straight), std::max(0.0, 3.0 * straight));
        target = newTarget;
        position = 0;
        remaining = length;
    }

    bool isMoving() const noexcept { return remaining > 0; }
    float getTarget() const noexcept { return target; }

    float next() noexcept
    {
        if (remaining == 0)
            return target;
        ++position;
        if (--remaining == 0)
        {
            value = to;
            slope = 0.0;
            return target;
        }
        const double t = static_cast<double>(position) / length, t2 = t * t, t3 = t2 * t;
        value =
            (2.0 * t3 - 3.0 * t2 + 1.0) * from + (t3 - 2.0 * t2 + t) * fromSlope + (3.0 * t2 - 2.0 * t3) * to;
        slope = ((6.0 * t2 - 6.0 * t) * (from - to) + (3.0 * t2 - 4.0 * t + 1.0) * fromSlope) / length;
        return static_cast<float>(value);
    }

    // The values of the next n samples.
    void fill(float* out, int n) noexcept
    {
        forEach(n, [out](int i, float v) { out[i] = v; });
    }
    // use(i, value) for each of the next n samples (forEachValue).
    template <typename Use> void forEach(int n, Use&& use) noexcept { forEachValue(*this, n, use); }
    // The value n samples on.
    float skip(int n) noexcept
    {
        float last = target;
        for (int i = 0; i < n && isMoving(); ++i)
            last = next();
        return isMoving() ? last : target;
    }

private:
    float target = 0.0f;
    double value = 0.0, slope = 0.0; // now, and per sample
    double from = 0.0, fromSlope = 0.0, to = 0.0;
    int length = 1, position = 0, remaining = 0;
    bool snap = true;
};

// A frequency moves the same way, by equal ratios: the segment runs on its logarithm.
class RatioParameter
{
public:
    void prepare(double sampleRate, double seconds) noexcept { logarithm.prepare(sampleRate, seconds); }
    void snapToNextTarget() noexcept { logarithm.snapToNextTarget(); }

    // newTarget > 0.
    void setTarget(float newTarget) noexcept
    {
        logarithm.setTarget(std::log2(newTarget));
        target = newTarget;
    }
    bool isMoving() const noexcept { return logarithm.isMoving(); }
    float getTarget() const noexcept { return target; }

    float next() noexcept
    {
        const float exponent = logarithm.next();
        return logarithm.isMoving() ? std::exp2(exponent) : target;
    }
    void fill(float* out, int n) noexcept
    {
        forEach(n, [out](int i, float v) { out[i] = v; });
    }
    template <typename Use> void forEach(int n, Use&& use) noexcept { forEachValue(*this, n, use); }

private:
    SmoothedParameter logarithm;
    float target = 1.0f;
};
