/*
 * Runs a list of render jobs on a group of threads and collects their results in job order. Each
 * thread draws the next index from an atomic counter and calls renderFile outside the lock, so the
 * renders overlap. Progress, results and callbacks go through one mutex.
 */
#include "BatchRender.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace render
{
std::vector<Checked<RenderReport>> renderAll(const Options& options, const std::vector<RenderJob>& jobs,
                                             int threads, const BatchCallbacks& callbacks)
{
    std::vector<Checked<RenderReport>> results(jobs.size());
    if (jobs.empty())
        return results;

    // Uncompressed inputs: a file's size stands for its share of the work.
    std::vector<double> weights, shares(jobs.size(), 0.0);
    // An empty file still weighs 1, so totalWeight is above zero when advance divides by it.
    for (const auto& job : jobs)
        weights.push_back(job.input ? static_cast<double>(std::max<juce::int64>(job.input->getSize(), 1))
                                    : 1.0);
    double totalWeight = 0.0, doneWeight = 0.0;
    for (const auto weight : weights)
        totalWeight += weight;
    std::size_t ended = 0;

    std::mutex lock; // guards shares, doneWeight, ended, results and every callback
    const auto advance = [&](std::size_t index, double share)
    {
        // Adds just the change since this job's last report: weight 200 going from 0.25 to 0.5
        // adds 50.
        doneWeight += (share - shares[index]) * weights[index];
        shares[index] = share;
        if (callbacks.progress)
            callbacks.progress(ended == jobs.size() ? 1.0 : std::clamp(doneWeight / totalWeight, 0.0, 1.0));
    };

    std::atomic<std::size_t> next{0};
    const auto work = [&]
    {
        for (auto index = next++; index < jobs.size(); index = next++)
        {
            ProgressCallback progress;
            if (callbacks.progress)
                progress = [&, index](double share)
                {
                    const std::scoped_lock guard(lock);
                    advance(index, share);
                };
            auto result = renderFile(options, jobs[index], progress);

            const std::scoped_lock guard(lock);
            // Raised before advance, so the last job to end reports exactly 1.0, whatever rounding
            // has gathered in doneWeight.
            ++ended;
            advance(index, 1.0); // a failed render is done too
            results[index] = std::move(result);
            if (callbacks.finished)
                callbacks.finished(index, results[index]);
        }
    };

    // The calling thread renders as well; the helpers join when they go out of scope.
    const auto helperCount =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1, jobs.size()) - 1;
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 0; i < helperCount; ++i)
            helpers.emplace_back(work);
        work();
    }
    return results;
}
} // namespace render
