#pragma once

#include "editor/ControlLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>

// The pictures the window is painted from: a background, a glow overlay, and per control a
// 128-frame filmstrip in four quarter images (plus a shadow filmstrip under each linear control).
// Every quarter holds 32 equal frames side by side; frame f is column f % 32 of quarter f / 32.
struct SkinImages
{
    using Filmstrip = std::array<juce::Image, numQuarters>;

    juce::Image base;
    juce::Image glow;
    // Quarter images: a loaded set keeps only those it could not cut into frames (below).
    std::array<Filmstrip, numControls> filmstrips;
    std::array<Filmstrip, numControls> shadowFilmstrips; // only for the controls in shadowSpecs
    std::array<int, numControls> frames{};               // the frame each control shows now

    // A filmstrip as loaded from its files holds only the visible (not fully transparent) pixels
    // of each frame, cut out while decoding with a margin for the resampling filter:
    // the art is made for the largest window on a double-density screen, and whole quarters
    // would hold mostly empty pixels (the depth ring's frames are empty inside, the shadows
    // almost everywhere). Frames that look the same (the stepped controls) share one picture.
    struct CutFrame
    {
        juce::Image pixels;           // null: nothing of the frame is visible
        juce::Point<int> position;    // of the cut-out within its frame, frame pixels
        juce::Rectangle<int> visible; // what drawing clips to, within the frame, frame pixels
        juce::Point<float> frameSize; // the whole frame, frame pixels
    };
    struct CutFilmstrip
    {
        std::array<bool, numQuarters> isCut{}; // a quarter that is not cut is drawn from `filmstrips`
        std::array<CutFrame, numFilmstripFrames> frames;
    };
    struct CutFrames
    {
        std::array<CutFilmstrip, numControls> filmstrips, shadowFilmstrips;
        juce::Rectangle<float> glow{0.0f, 0.0f, 1.0f, 1.0f}; // the glow's visible part, fractions
    };
    std::shared_ptr<const CutFrames> cutFrames;

    SkinImages() = default;

    // Copies share the image handles; the frames are each holder's own (a new copy starts at 0,
    // an assignment keeps the frames it had).
    SkinImages(const SkinImages& other);
    SkinImages& operator=(const SkinImages& other);

    // All shadows, then all controls, each at its frame; anything outside the clip is skipped.
    void drawControls(juce::Graphics& g, float sx, float sy) const;

    // The glow stretched into its rectangle at the given opacity; nothing at 0.001 or below.
    void drawGlow(juce::Graphics& g, float sx, float sy, float level) const;

    // Decodes every picture from a resources folder and its "Filmstrips" subfolder. A missing file
    // leaves its image null; so does one that is refused (damaged, not a picture, larger than its
    // art), with one line in JUCE's log naming the file and why.
    static SkinImages loadFrom(const juce::File& resourcesFolder);

    // The same, decoded once per folder for the whole process: the pictures never change after
    // loading, so every instance shares one decoded set.
    static SkinImages loadShared(const juce::File& resourcesFolder);

    // Frees the shared sets that no instance holds any more (the next load decodes afresh).
    static void releaseUnusedShared();

    // Held by each plug-in instance for its life: a shared set outlives the windows that decoded
    // it while any instance is left (a window opened later finds it), and goes with the last one.
    class SharedUse
    {
    public:
        SharedUse() noexcept;
        ~SharedUse();
        SharedUse(const SharedUse&) = delete;
        SharedUse& operator=(const SharedUse&) = delete;
    };
};

// The pixel sizes the art is made at; no picture file may hold more. The largest physical window
// is the opening size on a screen at 200 % (2304 x 1294): the background is made for it pixel for
// pixel (twice the opening size at 100 %), the filmstrips and the glow for the largest window at
// 100 % (1920 x 1079), which the double-density screen stretches by 1.2 at most. The shadows are
// blurred over tens of units: stretching them changes nothing visible, and larger ones would cost
// seconds of decoding for mostly empty pixels.
inline constexpr int backgroundPixelWidth = 2304, backgroundPixelHeight = 1294;
inline constexpr float controlArtScale = 1.0f;
inline constexpr float shadowArtScale = 0.1f;
inline constexpr float glowArtScale = 1.0f;

// The pixels of a design rectangle drawn at one of those scales (at least one each way).
juce::Point<int> artPixelSize(const juce::Rectangle<float>& area, float scale) noexcept;

// The art's size of each picture file: the background, the glow, and one filmstrip quarter
// (32 frames side by side) of a control or of its shadow.
juce::Point<int> baseArtSize() noexcept;
juce::Point<int> glowArtSize() noexcept;
juce::Point<int> filmstripQuarterArtSize(int controlIndex) noexcept;
juce::Point<int> shadowQuarterArtSize(int controlIndex) noexcept;

// Draws one frame of a filmstrip stretched onto dest (window pixels), clipped to dest, without
// extracting a sub-image.
void drawFilmstripFrame(juce::Graphics& g, const SkinImages::Filmstrip& quarters, int frame,
                        juce::Rectangle<float> dest);

// The same for a frame cut out while loading: the cut-out lands where it lay in its frame.
void drawCutFrame(juce::Graphics& g, const SkinImages::CutFrame& frame, juce::Rectangle<float> dest);

// Cuts the 32 frames of one quarter image down to their visible pixels (frames 32q...32q+31 of
// the strip). False, leaving the strip untouched, when the quarter's width is not a whole number
// of frames.
bool cutQuarter(const juce::Image& quarter, int quarterIndex, SkinImages::CutFilmstrip& strip);

// The part of an image region holding pixels that are not fully transparent, widened by one pixel
// for the resampling filter and clamped to the region, in image pixels; empty when nothing is
// visible.
juce::Rectangle<int> findVisiblePixels(const juce::Image& image, juce::Rectangle<int> region);

// The same as fractions of the region.
juce::Rectangle<float> findVisiblePart(const juce::Image& image, juce::Rectangle<int> region);

// File names of the pictures, relative to the resources folder.
juce::String filmstripFileName(int controlIndex, int quarter);       // quarter 1...4
juce::String shadowFilmstripFileName(int controlIndex, int quarter); // quarter 1...4
inline constexpr const char* baseFileName = "Vorrel_Base.png";
inline constexpr const char* glowFileName = "Vorrel_Glow.png";
inline constexpr const char* filmstripsFolderName = "Filmstrips";
inline constexpr const char* resourcesFolderName = "Resources";

// The folder holding the skin for a plug-in library file: "Resources" one level above the
// library's folder (a VST3 bundle's Contents), else "Resources" beside the library, else the
// library's own folder.
juce::File findResourcesFolderFor(const juce::File& libraryFile);
