#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The 20 parameter IDs and display names. They are part of every saved project and preset file,
// so they are never renamed.
namespace ParamID
{
inline constexpr const char* on = "on";
inline constexpr const char* input = "input";
inline constexpr const char* mix = "mix";
inline constexpr const char* output = "output";
inline constexpr const char* wavesMode = "wavesMode";
inline constexpr const char* wavesRate = "wavesRate";
inline constexpr const char* wavesDepth = "wavesDepth";
inline constexpr const char* wavesFeedback = "wavesFeedback";
inline constexpr const char* wavesSpread = "wavesSpread";
inline constexpr const char* depth = "depth";
inline constexpr const char* resonance = "resonance";
inline constexpr const char* slope = "slope";
inline constexpr const char* lfoShape = "lfoShape";
inline constexpr const char* lfoRate = "lfoRate";
inline constexpr const char* lfoDepth = "lfoDepth";
inline constexpr const char* spaceMode = "spaceMode";
inline constexpr const char* preDelay = "preDelay";
inline constexpr const char* damp = "damp";
inline constexpr const char* tone = "tone";
inline constexpr const char* wet = "wet";
} // namespace ParamID

namespace ParamName
{
inline constexpr const char* on = "On";
inline constexpr const char* input = "Input";
inline constexpr const char* mix = "Mix";
inline constexpr const char* output = "Output";
inline constexpr const char* wavesMode = "Waves Mode";
inline constexpr const char* wavesRate = "Waves Rate";
inline constexpr const char* wavesDepth = "Waves Depth";
inline constexpr const char* wavesFeedback = "Waves Feedback";
inline constexpr const char* wavesSpread = "Waves Spread";
inline constexpr const char* depth = "Depth";
inline constexpr const char* resonance = "Resonance";
inline constexpr const char* slope = "Slope";
inline constexpr const char* lfoShape = "LFO Shape";
inline constexpr const char* lfoRate = "LFO Rate";
inline constexpr const char* lfoDepth = "LFO Depth";
inline constexpr const char* spaceMode = "Reverb Mode";
inline constexpr const char* preDelay = "Pre-Delay";
inline constexpr const char* damp = "Damp";
inline constexpr const char* tone = "Tone";
inline constexpr const char* wet = "Wet";
} // namespace ParamName

inline constexpr int numParameters = 20;

// Beside the 20: how the non-linear stages run, Standard (as always) or High (oversampled, less
// aliasing, some latency). Hosts list it after the 20 and save it with the project; it is no
// automation target, and presets, "Reset to Default" and MIDI learn leave it alone.
namespace ParamID
{
inline constexpr const char* quality = "quality";
}
namespace ParamName
{
inline constexpr const char* quality = "Quality";
}
inline constexpr std::array<const char*, 2> qualityChoices{"Standard", "High"};

// Creation order, which is also the order hosts list the parameters in.
inline constexpr std::array<const char*, numParameters> parameterIDs{
    ParamID::on,        ParamID::input,      ParamID::mix,           ParamID::output,      ParamID::wavesMode,
    ParamID::wavesRate, ParamID::wavesDepth, ParamID::wavesFeedback, ParamID::wavesSpread, ParamID::depth,
    ParamID::resonance, ParamID::slope,      ParamID::lfoShape,      ParamID::lfoRate,     ParamID::lfoDepth,
    ParamID::spaceMode, ParamID::preDelay,   ParamID::damp,          ParamID::tone,        ParamID::wet,
};

// Position of an ID in the creation order; -1 for an unknown ID. Usable at compile time.
constexpr int parameterIndex(std::string_view id) noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (id == parameterIDs[static_cast<size_t>(i)])
            return i;
    return -1;
}

// The same, forced to compile time for a known ID, so run-time code indexes tables directly.
consteval std::size_t indexOf(std::string_view id)
{
    const int index = parameterIndex(id);
    if (index < 0)
        throw "unknown parameter ID";
    return static_cast<std::size_t>(index);
}
