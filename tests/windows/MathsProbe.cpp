// vorrel_maths_probe: which build of the engine's vector maths the library picks on this machine,
// and that it gives the floats of the portable build. Built for Windows beside the VST3 probe and
// run under Wine, where the four-lane build also shows that its wide registers survive the
// platform's 16-byte stack alignment.

#include "dsp/blocks/VectorMaths.h"

#include <cstdio>
#include <vector>

int main()
{
    const auto& active = vectormaths::activeKernels();
    const auto& portable = vectormaths::sse2Kernels();
    std::printf("vector maths build: %s\n", vectormaths::instructionSet());

    constexpr int count = 100003;
    std::vector<float> phase(count), cutoff(count), a(count), b(count);
    for (int i = 0; i < count; ++i)
    {
        phase[static_cast<std::size_t>(i)] = 6.2831855f * static_cast<float>(i) / count;
        cutoff[static_cast<std::size_t>(i)] = 20.0f + 23500.0f * static_cast<float>(i) / count;
    }
    int differing = 0;
    const auto compare = [&]
    {
        for (std::size_t i = 0; i < a.size(); ++i)
            differing += a[i] != b[i] ? 1 : 0;
    };
    active.sine(phase.data(), a.data(), count);
    portable.sine(phase.data(), b.data(), count);
    compare();
    active.tanOfCutoff(cutoff.data(), a.data(), count, 48000.0);
    portable.tanOfCutoff(cutoff.data(), b.data(), count, 48000.0);
    compare();
    std::printf("%s %d of %d results differ from the SSE2 build's\n", differing <= 2 ? "[ ok ]" : "[FAIL]",
                differing, 2 * count);
    return differing <= 2 ? 0 : 1;
}
