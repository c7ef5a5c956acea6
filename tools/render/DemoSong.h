#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace render
{
inline constexpr double demoSampleRate = 48000.0;
inline constexpr int demoNumChannels = 2;
inline constexpr double demoSeconds = 8.0;

// Four bars at 120 BPM: a two-bar kick, snare and hi-hat pattern played twice over a pair of
// alternating chords. Synthesised from fixed seeds, so every call returns the same samples.
juce::AudioBuffer<float> makeDemoSong();
} // namespace render
