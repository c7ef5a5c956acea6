#pragma once

#include "Renderer.h"

#include <functional>
#include <vector>

// Many renders at once: each job on its own processor, a few side by side, with one progress
// across all of them. A render's output does not depend on what runs beside it.
namespace render
{
struct BatchCallbacks
{
    // The share of all the renders done (each weighted by its input's size), after any block.
    std::function<void(double)> progress;
    // A render has ended, well or not: its index in the jobs and its result.
    std::function<void(std::size_t, const Checked<RenderReport>&)> finished;
};

// Renders every job, `threads` at a time, and returns their results in the jobs' order. The
// callbacks are called one at a time, from whichever thread rendered.
std::vector<Checked<RenderReport>> renderAll(const Options& options, const std::vector<RenderJob>& jobs,
                                             int threads, const BatchCallbacks& callbacks = {});
} // namespace render
