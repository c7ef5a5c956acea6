#include "editor/PluginEditor.h"

#include "plugin/PluginProcessor.h"

#if VORREL_HAS_RESOURCES
#include "VorrelResources.h"
#endif

#include <cmath>

namespace
{
constexpr int minimumWidth = 768, minimumHeight = 431;
constexpr int maximumWidth = 1920, maximumHeight = 1079;
constexpr int initialWidth = 1152, initialHeight = 647;
constexpr float aspectRatio = 1920.0f / 1080.0f;
constexpr int frameTimerMs = 33;

constexpr DesignRect taskbarDesignBounds{753.0f, 113.0f, 414.0f, 37.0f};
constexpr float linearLabelDesignWidth = 120.0f;
constexpr float labelFontDesignHeight = 16.0f;
constexpr float minimumLabelFontHeight = 9.0f;
constexpr float labelMinimumHorizontalScale = 0.7f;

// The glow follows the output level with a perceptual curve and some inertia.
constexpr float glowCurve = 0.6f;
constexpr float glowSmoothing = 0.35f;
constexpr float glowRepaintThreshold = 0.004f;
constexpr float minimumGlowLevel = 0.001f;

constexpr int maximumParameterNameLength = 256;

// Where a screen reader meets the window's parts: the learn overlay, while open, before what it
// covers, then the preset bar, then the controls in their reading order from the control table.
constexpr int overlayFocusOrder = 1;
constexpr int taskbarFocusOrder = 2;
constexpr int firstControlFocusOrder = 3; // the control of reading order 1; the others follow

const juce::Colour lightPanelText{0xff202020};
const juce::Colour darkPanelText{0xffe6e9ef};
const juce::Colour editingBackground{0xf00b1622};
const juce::Colour editingText{0xffffffff};
const juce::Colour editingOutline{0xff3a86c8};

// The side panels are frosted light art (dark text); the centre and the bottom strip are dark.
bool sitsOnLightPanel(int controlIndex) noexcept
{
    return (controlIndex >= 0 && controlIndex <= 4) || (controlIndex >= 11 && controlIndex <= 15);
}

// The smallest rectangle holding every pixel of an image that is not fully transparent.
juce::Rectangle<int> litBounds(const juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour(x, y).getAlpha() != 0)
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y);
            }
    if (right < left)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

juce::Font createLabelFont()
{
#if VORREL_HAS_RESOURCES
    int size = 0;
    if (const auto* data = VorrelResources::getNamedResource("DMSansRegular_ttf", size);
        data != nullptr && size > 0)
        if (auto typeface = juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size)))
            return juce::Font(typeface);
#endif
    return {};
}
} // namespace

PMVorrelAudioProcessorEditor::PMVorrelAudioProcessorEditor(PMVorrelAudioProcessor& p,
                                                           juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor(p)
    , audioProcessor(p)
    , valueTreeState(state)
    , taskbar(p, state)
{
    setResizable(true, true);
    setResizeLimits(minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio(aspectRatio);
    // A screen reader cannot drag the resize corner (made anew by the limits above); the host
    // sizes the window for its user.
    if (resizableCorner != nullptr)
        resizableCorner->setAccessible(false);
    setSize(initialWidth, initialHeight);

    // The first window of the process decodes the pictures; later ones share them.
    skin = audioProcessor.getSkinImages();
    lastFrames.fill(-1);

    buildInterface();
    startTimer(frameTimerMs);
}

PMVorrelAudioProcessorEditor::~PMVorrelAudioProcessorEditor()
{
    stopTimer();
    audioProcessor.midiLearnManager.onStateChanged = nullptr;
    for (auto& slider : sliders)
    {
        slider.setLookAndFeel(nullptr);
        slider.removeListener(this);
    }
}

void PMVorrelAudioProcessorEditor::buildInterface()
{
    if (interfaceBuilt)
        return;

    rotaryLookAndFeel = std::make_unique<TransparentSliderLAF>(true);
    linearLookAndFeel = std::make_unique<TransparentHorizontalSliderLAF>(true);
    labelFont = createLabelFont();

    const auto& specs = getControlSpecs();
    for (int i = 0; i < numControls; ++i)
    {
        const auto& spec = specs[static_cast<size_t>(i)];
        auto& slider = sliders[static_cast<size_t>(i)];
        auto& label = valueLabels[static_cast<size_t>(i)];
        const bool linear = spec.isLinear != 0;

        if (linear)
        {
            slider.setSliderStyle(juce::Slider::LinearHorizontal);
            slider.setLookAndFeel(linearLookAndFeel.get());
            // A click does not jump the value; a drag moves it from where it was.
            slider.setSliderSnapsToMousePosition(false);
        }
        else
        {
            slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
            slider.setLookAndFeel(rotaryLookAndFeel.get());
        }
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setMouseCursor(juce::MouseCursor::PointingHandCursor);
        slider.addListener(this);
        addAndMakeVisible(slider);

        // Screen readers name the control as hosts name its parameter and read its value as the
        // label shows it (JUCE's slider handler takes the attachment's text), so the label itself
        // stays out of their way.
        const auto* parameter = parameterForControl(i);
        if (parameter != nullptr)
            slider.setTitle(parameter->getName(maximumParameterNameLength));
        slider.setDescription(spec.description);
        slider.setExplicitFocusOrder(firstControlFocusOrder + spec.readingOrder - 1);

        sliderAttachments[static_cast<size_t>(i)] =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(valueTreeState,
                                                                                   spec.parameterID, slider);

        label.setJustificationType(linear ? juce::Justification::centredRight : juce::Justification::centred);
        label.setEditable(false, true, false);
        label.setColour(juce::Label::backgroundColourId, juce::Colour{0x00000000});
        label.setColour(juce::Label::outlineColourId, juce::Colour{0x00000000});
        label.setColour(juce::Label::textColourId, sitsOnLightPanel(i) ? lightPanelText : darkPanelText);
        label.setColour(juce::Label::backgroundWhenEditingColourId, editingBackground);
        label.setColour(juce::Label::textWhenEditingColourId, editingText);
        label.setColour(juce::Label::outlineWhenEditingColourId, editingOutline);
        label.setMinimumHorizontalScale(labelMinimumHorizontalScale);
        label.setAccessible(false);
        // A double-click focuses the text field it opens; the label never needs the keys itself,
        // so no click in the window can take them from the host.
        label.setWantsKeyboardFocus(false);
        if (parameter != nullptr)
            label.setText(parameter->getCurrentValueAsText(), juce::dontSendNotification);
        label.onTextChange = [this, i] { commitLabelText(i); };
        addAndMakeVisible(label);
    }

    addAndMakeVisible(taskbar);
    taskbar.setExplicitFocusOrder(taskbarFocusOrder);
    taskbar.onClearMidiMappings = [this] { audioProcessor.midiLearnManager.clearAllMappings(); };
    taskbar.onMidiLearn = [this] { startMidiLearn(); };

    interfaceBuilt = true;

    for (int i = 0; i < numControls; ++i)
    {
        const auto frame = frameIndexOf(sliders[static_cast<size_t>(i)]);
        lastFrames[static_cast<size_t>(i)] = frame;
        skin.frames[static_cast<size_t>(i)] = frame;
    }

    repaint();
    resized();
}

std::unique_ptr<juce::AccessibilityHandler> PMVorrelAudioProcessorEditor::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

juce::RangedAudioParameter* PMVorrelAudioProcessorEditor::parameterForControl(int controlIndex) const
{
    return valueTreeState.getParameter(getControlSpecs()[static_cast<size_t>(controlIndex)].parameterID);
}

void PMVorrelAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour{0xff000000});
    if (!interfaceBuilt || getWidth() <= 0 || getHeight() <= 0)
        return;

    // The caches hold physical pixels: at a content scale of 2 every picture is composed at twice
    // the window's logical size and drawn back 1:1, so nothing is stretched after composing.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale <= 0.0f)
        return;
    if (scale != cacheScale)
    {
        cacheScale = scale;
        backgroundDirty = true;
    }

    if (backgroundDirty || backgroundCache.getWidth() != physicalWidth() ||
        backgroundCache.getHeight() != physicalHeight())
        renderBackground();

    composeScene();
    const auto toLogical = juce::AffineTransform::scale(1.0f / cacheScale);
    g.drawImageTransformed(sceneCache, toLogical);

    if (glowLevel > minimumGlowLevel)
    {
        if (glowCacheDirty)
            renderGlowCache();
        if (glowCache.isValid())
        {
            const juce::Graphics::ScopedSaveState saved(g);
            g.setOpacity(juce::jlimit(0.0f, 1.0f, glowLevel));
            g.drawImageTransformed(
                glowCache,
                juce::AffineTransform::translation(glowCachePosition.toFloat()).followedBy(toLogical));
        }
    }
}

int PMVorrelAudioProcessorEditor::physicalWidth() const noexcept
{
    return juce::roundToInt(static_cast<float>(getWidth()) * cacheScale);
}

int PMVorrelAudioProcessorEditor::physicalHeight() const noexcept
{
    return juce::roundToInt(static_cast<float>(getHeight()) * cacheScale);
}

void PMVorrelAudioProcessorEditor::renderBackground()
{
    const auto width = physicalWidth();
    const auto height = physicalHeight();
    if (width <= 0 || height <= 0)
        return;

    // Opaque like the base picture: composing the scene then copies it instead of blending it.
    backgroundCache = juce::Image(juce::Image::RGB, width, height, true);
    if (skin.base.isValid())
    {
        // One bilinear step that shrinks more than twice skips source pixels and makes the baked
        // captions ragged in small windows; halving first keeps every pixel in the average.
        auto source = skin.base;
        while (source.getWidth() >= 2 * width && source.getHeight() >= 2 * height)
            source = source.rescaled(source.getWidth() / 2, source.getHeight() / 2,
                                     juce::Graphics::highResamplingQuality);

        juce::Graphics cache(backgroundCache);
        cache.drawImageTransformed(source,
                                   juce::AffineTransform::scale(
                                       static_cast<float>(width) / static_cast<float>(source.getWidth()),
                                       static_cast<float>(height) / static_cast<float>(source.getHeight())));
    }
    backgroundDirty = false;

    // Everything drawn over the background is at the old size too.
    sceneDirtyArea = getLocalBounds();
    glowCacheDirty = true;
}

void PMVorrelAudioProcessorEditor::composeScene()
{
    if (sceneCache.getWidth() != physicalWidth() || sceneCache.getHeight() != physicalHeight())
    {
        sceneCache = juce::Image(juce::Image::RGB, physicalWidth(), physicalHeight(), false);
        sceneDirtyArea = getLocalBounds();
    }
    if (sceneDirtyArea.isEmpty())
        return;

    // The same layers paint() would draw directly, limited to where a frame changed, in physical
    // pixels of the cache.
    juce::RectangleList<int> dirty;
    for (const auto& area : sceneDirtyArea)
        dirty.add((area.toFloat() * cacheScale).getSmallestIntegerContainer());

    juce::Graphics scene(sceneCache);
    scene.reduceClipRegion(dirty);
    // The background cache is opaque and as large as the scene: copying it replaces every pixel.
    if (backgroundCache.isValid())
        scene.drawImageAt(backgroundCache, 0, 0);
    else
        scene.fillAll(juce::Colour{0xff000000});
    skin.drawControls(scene, cacheScaleX(), cacheScaleY());
    sceneDirtyArea.clear();
}

float PMVorrelAudioProcessorEditor::cacheScaleX() const noexcept
{
    return static_cast<float>(getWidth()) * cacheScale / designWidth;
}

float PMVorrelAudioProcessorEditor::cacheScaleY() const noexcept
{
    return static_cast<float>(getHeight()) * cacheScale / designHeight;
}

void PMVorrelAudioProcessorEditor::renderGlowCache()
{
    glowCacheDirty = false;
    glowCache = {};
    if (!skin.glow.isValid())
        return;

    const auto sx = cacheScaleX();
    const auto sy = cacheScaleY();
    // The stretched picture's smoothing reaches a pixel beyond its rectangle.
    const auto area = glowDesignBounds.toRectangle()
                          .transformedBy(juce::AffineTransform::scale(sx, sy))
                          .getSmallestIntegerContainer()
                          .expanded(1)
                          .getIntersection({physicalWidth(), physicalHeight()});
    if (area.isEmpty())
        return;

    juce::Image stretched(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics cache(stretched);
        cache.setOrigin(-area.getPosition());
        skin.drawGlow(cache, sx, sy, 1.0f);
    }

    // Much of the glow's rectangle is empty; blending only the lit part keeps each paint cheap.
    const auto lit = litBounds(stretched);
    if (lit.isEmpty())
        return;
    glowCache = stretched.getClippedImage(lit);
    glowCachePosition = area.getPosition() + lit.getPosition();
}

juce::Rectangle<int> PMVorrelAudioProcessorEditor::controlArea(int controlIndex) const
{
    const auto sx = static_cast<float>(getWidth()) / designWidth;
    const auto sy = static_cast<float>(getHeight()) / designHeight;
    auto area = toEditorBounds(getControlSpecs()[static_cast<size_t>(controlIndex)].bounds, sx, sy);

    if (const auto* shadow = findShadowSpec(controlIndex))
    {
        const auto shadowArea = toEditorBounds(shadow->bounds, sx, sy);
        if (shadowArea.getWidth() > 0 && shadowArea.getHeight() > 0)
            area = (area.getWidth() < 1 || area.getHeight() < 1) ? shadowArea : area.getUnion(shadowArea);
    }
    return area;
}

void PMVorrelAudioProcessorEditor::showFrame(int controlIndex, int frame)
{
    lastFrames[static_cast<size_t>(controlIndex)] = frame;
    skin.frames[static_cast<size_t>(controlIndex)] = frame;
    sceneDirtyArea.add(controlArea(controlIndex));
}

void PMVorrelAudioProcessorEditor::resized()
{
    taskbar.setScale(static_cast<float>(getWidth()) / designWidth);

    if (midiLearnOverlay != nullptr)
        midiLearnOverlay->setBounds(0, 0, getWidth(), getHeight());

    if (!interfaceBuilt)
        return;

    backgroundDirty = true;

    const auto sx = static_cast<float>(getWidth()) / designWidth;
    const auto sy = static_cast<float>(getHeight()) / designHeight;

    taskbar.setBounds(toEditorBounds(taskbarDesignBounds, sx, sy));

    const auto labelFontHeight = juce::jmax(labelFontDesignHeight * sy, minimumLabelFontHeight);
    const auto& specs = getControlSpecs();
    for (int i = 0; i < numControls; ++i)
    {
        const auto& spec = specs[static_cast<size_t>(i)];
        sliders[static_cast<size_t>(i)].setBounds(toEditorBounds(spec.bounds, sx, sy));

        // Linear labels sit right-aligned at the end of their row; rotary ones span the knob.
        const bool linear = spec.isLinear != 0;
        const auto labelX = linear ? spec.labelX + spec.labelWidth - linearLabelDesignWidth : spec.labelX;
        const auto labelWidth = linear ? linearLabelDesignWidth : spec.labelWidth;
        auto& label = valueLabels[static_cast<size_t>(i)];
        label.setBounds(toEditorBounds(labelX, spec.labelY, labelWidth, labelDesignHeight, sx, sy));
        label.setFont(labelFont.withHeight(labelFontHeight));
    }
}

void PMVorrelAudioProcessorEditor::timerCallback()
{
    if (!interfaceBuilt)
        return;

    bool framesChanged = false;
    for (int i = 0; i < numControls; ++i)
    {
        const auto frame = frameIndexOf(sliders[static_cast<size_t>(i)]);
        if (frame != lastFrames[static_cast<size_t>(i)])
        {
            showFrame(i, frame);
            framesChanged = true;
        }
    }
    if (framesChanged)
        repaint();

    for (int i = 0; i < numControls; ++i)
    {
        auto& label = valueLabels[static_cast<size_t>(i)];
        if (label.isBeingEdited())
            continue;
        if (const auto* parameter = parameterForControl(i))
            label.setText(parameter->getCurrentValueAsText(), juce::dontSendNotification);
    }

    const auto level = juce::jlimit(0.0f, 1.0f, audioProcessor.outputLevel.load());
    const auto target = std::pow(level, glowCurve);
    const auto next = glowLevel + (target - glowLevel) * glowSmoothing;
    if (std::abs(next - glowLevel) > glowRepaintThreshold)
    {
        glowLevel = next;
        repaint();
    }
}

void PMVorrelAudioProcessorEditor::sliderValueChanged(juce::Slider* slider)
{
    const auto found =
        std::find_if(sliders.begin(), sliders.end(), [slider](const auto& s) { return &s == slider; });
    if (found == sliders.end())
        return;

    const auto index = static_cast<int>(std::distance(sliders.begin(), found));
    showFrame(index, frameIndexOf(*slider));
    repaint(controlArea(index));
}

void PMVorrelAudioProcessorEditor::commitLabelText(int controlIndex)
{
    auto* parameter = parameterForControl(controlIndex);
    if (parameter == nullptr)
        return;

    auto& label = valueLabels[static_cast<size_t>(controlIndex)];
    const auto text = label.getText();
    if (text.isNotEmpty())
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->getValueForText(text));
        parameter->endChangeGesture();
    }
    label.setText(parameter->getCurrentValueAsText(), juce::dontSendNotification);
}

juce::String PMVorrelAudioProcessorEditor::parameterAtPoint(juce::Point<int> point) const
{
    const auto& specs = getControlSpecs();
    for (size_t i = 0; i < static_cast<size_t>(numControls); ++i)
        if (sliders[i].isVisible() && sliders[i].getBounds().contains(point))
            return specs[i].parameterID;
    return {};
}

juce::String PMVorrelAudioProcessorEditor::parameterName(const juce::String& parameterID) const
{
    if (const auto* parameter = valueTreeState.getParameter(parameterID))
        return parameter->getName(maximumParameterNameLength);
    return {};
}

void PMVorrelAudioProcessorEditor::startMidiLearn()
{
    auto& manager = audioProcessor.midiLearnManager;
    manager.startLearning();

    midiLearnOverlay = std::make_unique<MidiLearnOverlay>(
        manager, [this](juce::Point<int> point) { return parameterAtPoint(point); },
        [this](const juce::String& id) { return parameterName(id); }, announceLearnState);
    midiLearnOverlay->setFont(labelFont);
    midiLearnOverlay->setExplicitFocusOrder(overlayFocusOrder);
    midiLearnOverlay->repaint();

    addAndMakeVisible(*midiLearnOverlay);
    midiLearnOverlay->setBounds(0, 0, getWidth(), getHeight());
    midiLearnOverlay->toFront(true);

    manager.onStateChanged = [safeThis = juce::Component::SafePointer<PMVorrelAudioProcessorEditor>(this)]
    {
        if (safeThis == nullptr || safeThis->midiLearnOverlay == nullptr)
            return;
        if (safeThis->audioProcessor.midiLearnManager.getLearnState() != LearnState::Idle)
            safeThis->midiLearnOverlay->update();
        else
            safeThis->midiLearnOverlay.reset();
    };
}
