#pragma once

#include "plugin/ParameterIDs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Every position of the window is defined once in a 1920 x 1080 design space and scaled to the
// current window size: sx = width / 1920, sy = height / 1080.
inline constexpr float designWidth = 1920.0f;
inline constexpr float designHeight = 1080.0f;

inline constexpr int numControls = 19;
inline constexpr int numShadows = 13;
inline constexpr int numFilmstripFrames = 128;
inline constexpr int framesPerQuarter = 32;
inline constexpr int numQuarters = 4;

// Value labels are always this tall, in design units.
inline constexpr float labelDesignHeight = 26.0f;

// A rectangle in design units.
struct DesignRect
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

    juce::Rectangle<float> toRectangle() const noexcept { return {x, y, width, height}; }
};

// The glow picture is stretched into this rectangle.
inline constexpr DesignRect glowDesignBounds{112.0f, 85.0f, 1696.0f, 931.0f};

struct ControlSpec
{
    const char* parameterID; // one of the ParamID constants
    int isLinear;            // 1: horizontal linear control, 0: rotary control
    const char* assetName;   // base name of the control's filmstrip files
    DesignRect bounds;
    float labelX, labelY, labelWidth;
    const char* description; // what the control does, read out by screen readers
    int readingOrder;        // 1...19: where a screen reader meets the control, as the eye reads the picture
};

struct ShadowSpec
{
    int controlIndex;
    DesignRect bounds;
};

// The 19 controls; the index is the control index used by the editor, the skin and MIDI learn.
const std::array<ControlSpec, numControls>& getControlSpecs();

// One shadow under each linear control; shadows are larger than their controls and overlap.
inline constexpr std::array<ShadowSpec, numShadows> shadowSpecs{{
    {0, {65.0f, 210.0f, 645.0f, 300.0f}},
    {1, {65.0f, 288.0f, 645.0f, 300.0f}},
    {2, {65.0f, 367.0f, 645.0f, 300.0f}},
    {3, {65.0f, 445.0f, 645.0f, 300.0f}},
    {4, {65.0f, 524.0f, 645.0f, 300.0f}},
    {11, {1210.0f, 210.0f, 645.0f, 300.0f}},
    {12, {1210.0f, 288.0f, 645.0f, 300.0f}},
    {13, {1210.0f, 367.0f, 645.0f, 300.0f}},
    {14, {1210.0f, 445.0f, 645.0f, 300.0f}},
    {15, {1210.0f, 524.0f, 645.0f, 300.0f}},
    {16, {211.0f, 796.0f, 550.0f, 284.0f}},
    {17, {576.0f, 796.0f, 768.0f, 284.0f}},
    {18, {1159.0f, 796.0f, 551.0f, 284.0f}},
}};

// The shadow entry of a control, or nullptr for the rotary controls.
const ShadowSpec* findShadowSpec(int controlIndex) noexcept;

// Design units to window pixels, each value rounded on its own.
juce::Rectangle<int> toEditorBounds(float x, float y, float w, float h, float sx, float sy) noexcept;
juce::Rectangle<int> toEditorBounds(const DesignRect& r, float sx, float sy) noexcept;

// Frame 0...127 for a position 0...1 along a control (1 gives 127).
int frameIndexForProportion(double proportion) noexcept;

// The frame a slider's filmstrip shows for its current value (Slider's proportion call is non-const).
int frameIndexOf(juce::Slider& slider);
