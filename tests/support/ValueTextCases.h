#pragma once

#include "plugin/Parameters.h"

#include <array>

namespace testsupport
{
// Values and the texts the four units' functions give them (rounding edges, signs, ranges and
// unit changes), for the text functions in any locale.
struct ValueTextCase
{
    ValueToText fn;
    float value;
    const char* text;
};

inline const std::array<ValueTextCase, 28> valueTextCases{{
    {dbToText, -24.0f, "-inf dB"},
    {dbToText, -23.995f, "-inf dB"},
    {dbToText, -23.99f, "-23.99 dB"},
    {dbToText, 0.004f, "0 dB"},
    {dbToText, -0.005f, "0 dB"},
    {dbToText, 0.01f, "0.01 dB"},
    {dbToText, -6.0f, "-6.00 dB"},
    {dbToText, 24.0f, "24.00 dB"},
    {percentToText, 0.04f, "0 %"},
    {percentToText, -0.05f, "0 %"},
    {percentToText, 0.06f, "0.1 %"},
    {percentToText, 50.0f, "50.0 %"},
    {percentToText, -12.5f, "-12.5 %"},
    {percentToText, 100.0f, "100.0 %"},
    {frequencyToText, 0.4f, "0.40 Hz"},
    {frequencyToText, 0.01f, "0.01 Hz"},
    {frequencyToText, 20.0f, "20.00 Hz"},
    {frequencyToText, 99.99f, "99.99 Hz"},
    {frequencyToText, 100.0f, "100 Hz"},
    {frequencyToText, 440.5f, "440.5 Hz"},
    {frequencyToText, 1000.0f, "1.00 kHz"},
    {frequencyToText, 1500.0f, "1.50 kHz"},
    {frequencyToText, 14000.0f, "14.00 kHz"},
    {timeToText, 0.0f, "0 ms"},
    {timeToText, 0.1f, "0.1 ms"},
    {timeToText, 37.3f, "37.3 ms"},
    {timeToText, 250.0f, "250 ms"},
    {timeToText, 1500.0f, "1.50 s"},
}};
} // namespace testsupport
