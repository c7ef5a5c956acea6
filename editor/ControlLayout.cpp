#include "editor/ControlLayout.h"

#include <cmath>

const std::array<ControlSpec, numControls>& getControlSpecs()
{
    // One row per control: parameter, rotary (0) or linear (1), picture, bounds, label place,
    // what a screen reader says it does, and where it meets it.
    // clang-format off
    static const std::array<ControlSpec, numControls> specs{{
        {ParamID::wavesMode, 1, "Slider_1", {215.0f, 348.0f, 345.0f, 24.0f}, 215.0f, 374.0f, 345.0f, "Pitch of the waves band", 1},
        {ParamID::wavesRate, 1, "Slider_2", {215.0f, 427.0f, 345.0f, 23.0f}, 215.0f, 452.0f, 345.0f, "Speed of the waves swell", 2},
        {ParamID::wavesDepth, 1, "Slider_3", {215.0f, 505.0f, 345.0f, 24.0f}, 215.0f, 531.0f, 345.0f, "Strength of the waves swell", 3},
        {ParamID::wavesFeedback, 1, "Slider_4", {215.0f, 584.0f, 345.0f, 23.0f}, 215.0f, 609.0f, 345.0f, "Feedback of the waves band", 4},
        {ParamID::wavesSpread, 1, "Slider_5", {215.0f, 662.0f, 345.0f, 24.0f}, 215.0f, 688.0f, 345.0f, "Stereo width of the waves", 5},
        {ParamID::depth, 0, "Logo", {743.0f, 220.0f, 434.0f, 417.0f}, 743.0f, 640.0f, 434.0f, "Cutoff of the depth filter", 6},
        {ParamID::resonance, 0, "Knob_1", {552.0f, 748.0f, 102.0f, 101.0f}, 552.0f, 850.0f, 102.0f, "Resonance of the depth filter", 12},
        {ParamID::slope, 0, "Knob_2", {731.0f, 748.0f, 101.0f, 102.0f}, 731.0f, 850.0f, 101.0f, "Steepness of the depth filter", 13},
        {ParamID::lfoShape, 0, "Knob_3", {909.0f, 748.0f, 102.0f, 102.0f}, 909.0f, 850.0f, 102.0f, "Shape of the depth sweep", 14},
        {ParamID::lfoRate, 0, "Knob_4", {1088.0f, 748.0f, 101.0f, 102.0f}, 1088.0f, 850.0f, 101.0f, "Speed of the depth sweep", 15},
        {ParamID::lfoDepth, 0, "Knob_5", {1266.0f, 748.0f, 102.0f, 101.0f}, 1266.0f, 850.0f, 102.0f, "Range of the depth sweep", 16},
        {ParamID::spaceMode, 1, "Slider_6", {1360.0f, 348.0f, 345.0f, 24.0f}, 1360.0f, 374.0f, 345.0f, "Decay of the space reverb", 7},
        {ParamID::preDelay, 1, "Slider_7", {1360.0f, 427.0f, 345.0f, 23.0f}, 1360.0f, 452.0f, 345.0f, "Delay before the reverb", 8},
        {ParamID::damp, 1, "Slider_8", {1360.0f, 505.0f, 345.0f, 24.0f}, 1360.0f, 531.0f, 345.0f, "Damping of the reverb highs", 9},
        {ParamID::tone, 1, "Slider_9", {1360.0f, 584.0f, 345.0f, 23.0f}, 1360.0f, 609.0f, 345.0f, "Brightness of the reverb", 10},
        {ParamID::wet, 1, "Slider_10", {1360.0f, 662.0f, 345.0f, 24.0f}, 1360.0f, 688.0f, 345.0f, "Level of the reverb", 11},
        {ParamID::input, 1, "Slider_In", {361.0f, 924.0f, 250.0f, 44.0f}, 361.0f, 970.0f, 250.0f, "Level into the effect", 17},
        {ParamID::mix, 1, "Slider_Mix", {726.0f, 924.0f, 468.0f, 44.0f}, 726.0f, 970.0f, 468.0f, "Balance of effect and dry sound", 18},
        {ParamID::output, 1, "Slider_Out", {1309.0f, 924.0f, 251.0f, 44.0f}, 1309.0f, 970.0f, 251.0f, "Level out of the effect", 19},
    }};
    // clang-format on
    return specs;
}

const ShadowSpec* findShadowSpec(int controlIndex) noexcept
{
    for (const auto& shadow : shadowSpecs)
        if (shadow.controlIndex == controlIndex)
            return &shadow;
    return nullptr;
}

juce::Rectangle<int> toEditorBounds(float x, float y, float w, float h, float sx, float sy) noexcept
{
    return {juce::roundToInt(x * sx), juce::roundToInt(y * sy), juce::roundToInt(w * sx),
            juce::roundToInt(h * sy)};
}

juce::Rectangle<int> toEditorBounds(const DesignRect& r, float sx, float sy) noexcept
{
    return toEditorBounds(r.x, r.y, r.width, r.height, sx, sy);
}

int frameIndexForProportion(double proportion) noexcept
{
    if (!std::isfinite(proportion))
        return 0;

    // Clamp before converting so out-of-range values cannot overflow the int.
    const double scaled =
        juce::jlimit(0.0, static_cast<double>(numFilmstripFrames - 1), proportion * numFilmstripFrames);
    return static_cast<int>(scaled);
}

int frameIndexOf(juce::Slider& slider)
{
    return frameIndexForProportion(slider.valueToProportionOfLength(slider.getValue()));
}
