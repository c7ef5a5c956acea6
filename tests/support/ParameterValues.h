#pragma once

// Every parameter's plain value, in table order: what a test compares before and after an
// operation that must (or must not) change the parameters. Free of any test framework, so the
// fuzz targets share it too.

#include "plugin/PluginProcessor.h"

#include <array>

namespace testing_support
{
using ParameterValues = std::array<float, numParameters>;

inline ParameterValues parameterValues(PMVorrelAudioProcessor& processor)
{
    ParameterValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = processor.apvts.getRawParameterValue(parameterIDs[i])->load();
    return values;
}
} // namespace testing_support
