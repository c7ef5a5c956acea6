#pragma once

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace juce
{
// JUCE's own message-queue step (defined in juce_events); the tests run the loop with it because
// the product is built without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
// Runs the message loop until the condition holds or the time is up; true when it held.
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void pumpFor(int milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

// A left-button press at a point of the component, delivered as the mouse would.
inline void mouseDownAt(juce::Component& component, juce::Point<int> position)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(),
                                 juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &component, &component, now, position.toFloat(), now, 1, false);
    component.mouseDown(event);
}

inline juce::RangedAudioParameter& parameter(PMVorrelAudioProcessor& processor, const char* id)
{
    auto* p = processor.apvts.getParameter(id);
    if (p == nullptr)
        throw std::runtime_error("unknown parameter");
    return *p;
}

inline float plainValue(PMVorrelAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

// A processor with an open editor, as a host holds them.
class EditorFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<PMVorrelAudioProcessor>();
        openEditor();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    void openEditor()
    {
        editor = std::make_unique<PMVorrelAudioProcessorEditor>(*processor, processor->apvts);
    }

    std::unique_ptr<PMVorrelAudioProcessor> processor;
    std::unique_ptr<PMVorrelAudioProcessorEditor> editor;
};
// The largest difference of any channel of any pixel of two pictures of the same size.
inline int largestDifference(const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            for (const int d : {p.getRed() - q.getRed(), p.getGreen() - q.getGreen(),
                                p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha()})
                largest = std::max(largest, std::abs(d));
        }
    return largest;
}
} // namespace editortest
