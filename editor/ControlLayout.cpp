#include "editor/ControlLayout.h"

#include <cmath>

const std::array<ControlSpec, numControls>& getControlSpecs()
{
    static const std::array<ControlSpec, numControls> specs{{
        {ParamID::wavesMode, 1, "Slider_1", {215.0f, 348.0f, 345.0f, 24.0f}, 215.0f, 374.0f, 345.0f},
        {ParamID::wavesRate, 1, "Slider_2", {215.0f, 427.0f, 345.0f, 23.0f}, 215.0f, 452.0f, 345.0f},
        {ParamID::wavesDepth, 1, "Slider_3", {215.0f, 505.0f, 345.0f, 24.0f}, 215.0f, 531.0f, 345.0f},
        {ParamID::wavesFeedback, 1, "Slider_4", {215.0f, 584.0f, 345.0f, 23.0f}, 215.0f, 609.0f, 345.0f},
        {ParamID::wavesSpread, 1, "Slider_5", {215.0f, 662.0f, 345.0f, 24.0f}, 215.0f, 688.0f, 345.0f},
        {ParamID::depth, 0, "Logo", {743.0f, 220.0f, 434.0f, 417.0f}, 743.0f, 640.0f, 434.0f},
        {ParamID::resonance, 0, "Knob_1", {552.0f, 748.0f, 102.0f, 101.0f}, 552.0f, 850.0f, 102.0f},
        {ParamID::slope, 0, "Knob_2", {731.0f, 748.0f, 101.0f, 102.0f}, 731.0f, 850.0f, 101.0f},
        {ParamID::lfoShape, 0, "Knob_3", {909.0f, 748.0f, 102.0f, 102.0f}, 909.0f, 850.0f, 102.0f},
        {ParamID::lfoRate, 0, "Knob_4", {1088.0f, 748.0f, 101.0f, 102.0f}, 1088.0f, 850.0f, 101.0f},
        {ParamID::lfoDepth, 0, "Knob_5", {1266.0f, 748.0f, 102.0f, 101.0f}, 1266.0f, 850.0f, 102.0f},
        {ParamID::spaceMode, 1, "Slider_6", {1360.0f, 348.0f, 345.0f, 24.0f}, 1360.0f, 374.0f, 345.0f},
        {ParamID::preDelay, 1, "Slider_7", {1360.0f, 427.0f, 345.0f, 23.0f}, 1360.0f, 452.0f, 345.0f},
        {ParamID::damp, 1, "Slider_8", {1360.0f, 505.0f, 345.0f, 24.0f}, 1360.0f, 531.0f, 345.0f},
        {ParamID::tone, 1, "Slider_9", {1360.0f, 584.0f, 345.0f, 23.0f}, 1360.0f, 609.0f, 345.0f},
        {ParamID::wet, 1, "Slider_10", {1360.0f, 662.0f, 345.0f, 24.0f}, 1360.0f, 688.0f, 345.0f},
        {ParamID::input, 1, "Slider_In", {361.0f, 924.0f, 250.0f, 44.0f}, 361.0f, 970.0f, 250.0f},
        {ParamID::mix, 1, "Slider_Mix", {726.0f, 924.0f, 468.0f, 44.0f}, 726.0f, 970.0f, 468.0f},
        {ParamID::output, 1, "Slider_Out", {1309.0f, 924.0f, 251.0f, 44.0f}, 1309.0f, 970.0f, 251.0f},
    }};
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
