/*
 * Checks how SkinImages loads, shares, cuts out and draws the skin's pictures, and whether the
 * shipped pictures suit that drawing. The first tests use small pictures made in memory, whose
 * colours or pixel-data addresses tell which frame or quarter was drawn. The loading tests write
 * to scratch folders, and the later ones read the skin folder of the source tree, so a changed
 * picture file can fail them too. Frames run from 0 to 127 over four quarters of 32, so frame 70
 * is column 6 of quarter 2. Quarters count from 0 in the arrays but from 1 in the file names.
 */
#include "editor/SkinImages.h"
#include "EditorTestSupport.h"
#include "plugin/PluginProcessor.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
using testing_support::ScratchFolder;

juce::Image solidImage(int w, int h, juce::Colour colour)
{
    // The software type draws with JUCE's own renderer into plain memory, so the pixels read back
    // do not depend on the platform's graphics.
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    image.clear(image.getBounds(), colour);
    return image;
}

// The colour that stands for frame f of a synthetic filmstrip.
juce::Colour frameColour(int frame)
{
    // Red and green each differ from frame to frame and stay within a byte up to frame 127, while
    // blue sets neighbours far apart. Frame 70 becomes (140, 185, 126).
    return juce::Colour(static_cast<juce::uint8>(frame * 2), static_cast<juce::uint8>(255 - frame),
                        static_cast<juce::uint8>((frame * 53) % 256));
}

// Four quarters of 32 frames, each frame `frameWidth` pixels wide and filled with its own colour.
SkinImages::Filmstrip syntheticFilmstrip(int frameWidth, int height)
{
    SkinImages::Filmstrip quarters;
    for (int q = 0; q < numQuarters; ++q)
    {
        auto& image = quarters[static_cast<size_t>(q)];
        image = juce::Image(juce::Image::ARGB, frameWidth * framesPerQuarter, height, true,
                            juce::SoftwareImageType());
        // Lays the frames side by side from the left. With frames 4 pixels wide, frame 33 is
        // column 1 of quarter 1 and fills x 4 to 7.
        for (int column = 0; column < framesPerQuarter; ++column)
            image.clear({column * frameWidth, 0, frameWidth, height},
                        frameColour(q * framesPerQuarter + column));
    }
    return quarters;
}

TEST(SkinFilmstripFrame, DrawsTheFrameFromItsQuarterAndColumn)
{
    const auto quarters = syntheticFilmstrip(4, 3);
    // The chosen frames sit on both sides of a quarter's border (31 and 32) and at the two ends,
    // where a wrong division or remainder would pick another colour.
    for (const int frame : {0, 1, 31, 32, 64, 95, 127})
    {
        SCOPED_TRACE(frame);
        auto target = solidImage(40, 30, juce::Colours::transparentBlack);
        {
            juce::Graphics g(target);
            drawFilmstripFrame(g, quarters, frame, {10.0f, 5.0f, 20.0f, 20.0f});
        }
        // The destination covers x 10 to 29 and y 5 to 24. The centre and two points near opposite
        // corners must show one colour, so a neighbouring frame that leaked in while stretching
        // would be noticed.
        EXPECT_EQ(target.getPixelAt(20, 15), frameColour(frame));
        EXPECT_EQ(target.getPixelAt(14, 9), frameColour(frame));
        EXPECT_EQ(target.getPixelAt(26, 21), frameColour(frame));
        // Only the destination is touched.
        for (const auto& outside : {juce::Point<int>(9, 15), juce::Point<int>(30, 15),
                                    juce::Point<int>(20, 4), juce::Point<int>(20, 25)})
            EXPECT_EQ(target.getPixelAt(outside.x, outside.y).getAlpha(), 0) << outside.toString();
    }
}

TEST(SkinFilmstripFrame, MissingQuarterDrawsNothing)
{
    auto quarters = syntheticFilmstrip(2, 2);
    // Frame 70 lies in quarter 2 (70 / 32), so the frame asked for below has no picture, though
    // the other quarters do.
    quarters[2] = {};
    auto target = solidImage(8, 8, juce::Colours::transparentBlack);
    {
        juce::Graphics g(target);
        drawFilmstripFrame(g, quarters, 70, {0.0f, 0.0f, 8.0f, 8.0f});
    }
    EXPECT_EQ(target.getPixelAt(4, 4).getAlpha(), 0);
}

// A software renderer that also notes every image it is asked to draw.
class RecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawImage(const juce::Image& image, const juce::AffineTransform& transform) override
    {
        // Copies of a juce::Image share their pixel data, so its address identifies the picture. A
        // part cut with getClippedImage would have another address, so this recognises only
        // pictures that are drawn whole or through a transform.
        drawn.push_back(image.getPixelData());
        LowLevelGraphicsSoftwareRenderer::drawImage(image, transform);
    }

    // Plain addresses in drawing order; they own nothing and mean something only while the skin
    // still holds its images.
    std::vector<const juce::ImagePixelData*> drawn;
};

// What a recorded address stands for; the quarter counts from 0.
struct Drawn
{
    bool shadow;
    int control;
    int quarter;
};

// A set where every quarter of every control and shadow is its own small image.
struct SyntheticSkin
{
    SyntheticSkin()
    {
        for (int c = 0; c < numControls; ++c)
            for (int q = 0; q < numQuarters; ++q)
            {
                auto& film = skin.filmstrips[static_cast<size_t>(c)][static_cast<size_t>(q)];
                // 32 x 1 is the smallest picture that still holds 32 frames, one pixel each. The
                // skin keeps each image alive, so no address can be used twice in the map.
                film = solidImage(32, 1, juce::Colours::white);
                names[film.getPixelData()] = {false, c, q};
            }
        // Only controls listed in shadowSpecs have a shadow, and its strip is stored under the
        // control's index, not under its place in that list.
        for (const auto& shadow : shadowSpecs)
            for (int q = 0; q < numQuarters; ++q)
            {
                auto& film =
                    skin.shadowFilmstrips[static_cast<size_t>(shadow.controlIndex)][static_cast<size_t>(q)];
                film = solidImage(32, 1, juce::Colours::black);
                names[film.getPixelData()] = {true, shadow.controlIndex, q};
            }
    }

    // Returns what was drawn within the clip, in drawing order. The clip is in target pixels,
    // which equal design units only at the default scale of 1.
    std::vector<Drawn> draw(juce::Rectangle<int> clip, float sx = 1.0f, float sy = 1.0f) const
    {
        juce::Image target(juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType());
        RecordingRenderer renderer(target);
        {
            juce::Graphics g(renderer);
            g.reduceClipRegion(clip);
            skin.drawControls(g, sx, sy);
        }
        std::vector<Drawn> result;
        // at() throws for a picture that is not in the map, so drawing something unknown fails the
        // test instead of adding an entry.
        for (const auto* data : renderer.drawn)
            result.push_back(names.at(data));
        return result;
    }

    SkinImages skin;
    std::map<const juce::ImagePixelData*, Drawn> names;
};

TEST(SkinDrawControls, DrawsShadowsFirstThenControlsAtTheirFrames)
{
    SyntheticSkin synthetic;
    // Steps of 7 spread the controls over the quarters: control 4 is at frame 28 in quarter 0,
    // control 5 at frame 35 in quarter 1.
    for (int c = 0; c < numControls; ++c)
        synthetic.skin.frames[static_cast<size_t>(c)] = (c * 7) % numFilmstripFrames;

    const auto drawn = synthetic.draw({0, 0, 1920, 1080});
    // The exact count shows that nothing is drawn twice or left out, and it keeps the indexing
    // below within the list.
    ASSERT_EQ(drawn.size(), static_cast<size_t>(numShadows + numControls));
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        SCOPED_TRACE(i);
        const bool isShadow = i < static_cast<size_t>(numShadows);
        // The first numShadows entries follow the order of shadowSpecs; after them entry
        // numShadows + c is control c. A shadow uses the frame of its own control, hence one
        // lookup for both.
        const int control = isShadow ? shadowSpecs[i].controlIndex : static_cast<int>(i) - numShadows;
        EXPECT_EQ(drawn[i].shadow, isShadow);
        EXPECT_EQ(drawn[i].control, control);
        EXPECT_EQ(drawn[i].quarter, synthetic.skin.frames[static_cast<size_t>(control)] / framesPerQuarter);
    }
}

TEST(SkinDrawControls, SkipsEverythingOutsideTheClip)
{
    SyntheticSkin synthetic;
    // Frame 127 is in quarter 3, which lets the checks below see that control 0 and its shadow
    // follow the same frame.
    synthetic.skin.frames[0] = 127;

    // Control 0's own rectangle meets the shadows of rows 0 to 2 only.
    const auto drawn = synthetic.draw({215, 348, 345, 24});
    // Three shadows and one control. The list must have this length before its entries are read.
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_TRUE(drawn[0].shadow && drawn[0].control == 0 && drawn[0].quarter == 3);
    EXPECT_TRUE(drawn[1].shadow && drawn[1].control == 1);
    EXPECT_TRUE(drawn[2].shadow && drawn[2].control == 2);
    EXPECT_TRUE(!drawn[3].shadow && drawn[3].control == 0 && drawn[3].quarter == 3);

    // Scaled to half size, a corner that holds nothing draws nothing.
    EXPECT_TRUE(synthetic.draw({0, 0, 20, 20}, 0.5f, 0.5f).empty());
    // A spot inside the middle knob, above the bottom shadows, holds that knob only.
    const auto knob = synthetic.draw({950, 760, 10, 10});
    ASSERT_EQ(knob.size(), 1u);
    EXPECT_FALSE(knob[0].shadow);
    EXPECT_EQ(knob[0].control, 8);
}

TEST(SkinDrawGlow, FollowsTheLevelWithinItsRectangle)
{
    SkinImages skin;
    skin.glow = solidImage(8, 4, juce::Colours::white);

    // Paints the glow alone at half scale on a transparent window, so the alpha read back is the
    // glow's own strength.
    const auto glowAt = [&skin](float level)
    {
        auto target = solidImage(960, 540, juce::Colours::transparentBlack);
        juce::Graphics g(target);
        skin.drawGlow(g, 0.5f, 0.5f, level);
        return target;
    };

    // Levels of zero and below draw nothing, and neither does 0.001, which would come to only 0.26
    // of 255 alpha steps.
    for (const float level : {-1.0f, 0.0f, 0.001f})
        EXPECT_EQ(glowAt(level).getPixelAt(480, 270).getAlpha(), 0) << level;

    // The alpha follows the level in a straight line: 0.01 x 255 is 2.55 and 0.5 x 255 is 127.5,
    // with one step allowed for rounding.
    EXPECT_NEAR(glowAt(0.01f).getPixelAt(480, 270).getAlpha(), 3, 1);
    EXPECT_NEAR(glowAt(0.5f).getPixelAt(480, 270).getAlpha(), 128, 1);

    // A level above 1 counts as 1, so the white picture arrives fully opaque.
    const auto full = glowAt(3.0f);
    EXPECT_EQ(full.getPixelAt(480, 270), juce::Colours::white);
    // The glow rectangle (112, 85, 1696, 931) at half size ends inside the window.
    EXPECT_EQ(full.getPixelAt(58, 45), juce::Colours::white);
    // At half size the rectangle spans x 56 to 904 and y 42.5 to 508. The four points lie two to
    // three pixels beyond its left, top, right and bottom edges.
    EXPECT_EQ(full.getPixelAt(53, 45).getAlpha(), 0);
    EXPECT_EQ(full.getPixelAt(480, 40).getAlpha(), 0);
    EXPECT_EQ(full.getPixelAt(906, 270).getAlpha(), 0);
    EXPECT_EQ(full.getPixelAt(480, 510).getAlpha(), 0);

    // A set without a glow picture must accept the call and leave the window untouched.
    SkinImages noGlow;
    auto target = solidImage(960, 540, juce::Colours::transparentBlack);
    juce::Graphics g(target);
    noGlow.drawGlow(g, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(target.getPixelAt(480, 270).getAlpha(), 0);
}

TEST(SkinImageSet, CopiesShareThePicturesButNotTheFrames)
{
    SkinImages original;
    original.base = solidImage(4, 4, juce::Colours::red);
    original.filmstrips[3][2] = solidImage(32, 1, juce::Colours::blue);
    original.frames[3] = 90;

    const SkinImages copy(original);
    EXPECT_EQ(copy.base.getPixelData(), original.base.getPixelData());
    EXPECT_EQ(copy.filmstrips[3][2].getPixelData(), original.filmstrips[3][2].getPixelData());
    // The frame 90 of the original is not taken over: a copy starts at frame 0, so each holder of
    // the shared pictures keeps its own control positions.
    EXPECT_EQ(copy.frames[3], 0);

    SkinImages assigned;
    assigned.frames[7] = 12;
    assigned = original;
    EXPECT_EQ(assigned.base.getPixelData(), original.base.getPixelData());
    // Assignment replaces the pictures but leaves the target's frames alone: 12 stays, and frame 3
    // does not become 90.
    EXPECT_EQ(assigned.frames[7], 12);
    EXPECT_EQ(assigned.frames[3], 0);
}

TEST(SkinResourcesFolder, PrefersAboveThenBesideThenTheLibraryFolder)
{
    // Which "Resources" folders exist and which folder must be found. "Above" is beside the folder
    // that holds the library, "beside" is next to the library itself; with neither, the library's
    // own folder is the answer.
    const struct
    {
        bool above, beside;
        const char* expected;
    } cases[] = {
        {true, true, "Contents/Resources"},
        {true, false, "Contents/Resources"},
        {false, true, "Contents/x86_64-linux/Resources"},
        {false, false, "Contents/x86_64-linux"},
    };

    for (const auto& c : cases)
    {
        // A new folder for each case, so that directories made for one case cannot decide the
        // next.
        ScratchFolder temp;
        const auto library = temp.root.getChildFile("Contents/x86_64-linux/Vorrel.so");
        // create() also makes the parent folders, so only the optional "Resources" folders remain
        // to be added.
        ASSERT_TRUE(library.create());
        if (c.above)
        {
            ASSERT_TRUE(temp.root.getChildFile("Contents/Resources").createDirectory());
        }
        if (c.beside)
        {
            ASSERT_TRUE(temp.root.getChildFile("Contents/x86_64-linux/Resources").createDirectory());
        }
        EXPECT_EQ(findResourcesFolderFor(library), temp.root.getChildFile(c.expected)) << c.expected;
    }

    // A file called "Resources" is not a folder.
    ScratchFolder temp;
    const auto library = temp.root.getChildFile("lib/Vorrel.so");
    ASSERT_TRUE(library.create());
    ASSERT_TRUE(temp.root.getChildFile("Resources").create());
    // The search passes over the plain file above and ends at the library's own folder.
    EXPECT_EQ(findResourcesFolderFor(library), temp.root.getChildFile("lib"));
}

bool allNull(const SkinImages& skin)
{
    bool any = skin.base.isValid() || skin.glow.isValid();
    for (const auto* strips : {&skin.filmstrips, &skin.shadowFilmstrips})
        for (const auto& strip : *strips)
            for (const auto& image : strip)
                any = any || image.isValid();
    return !any;
}

TEST(SkinLoading, MissingOrBrokenFilesLeaveNullImages)
{
    ScratchFolder temp;
    EXPECT_TRUE(allNull(SkinImages::loadFrom(temp.root.getChildFile("absent"))));
    EXPECT_TRUE(allNull(SkinImages::loadShared(temp.root.getChildFile("absent"))));

    // One good picture, one broken file, the rest absent.
    const auto writePng = [](const juce::Image& image, const juce::File& file)
    {
        juce::FileOutputStream out(file);
        return juce::PNGImageFormat().writeImageToStream(image, out);
    };
    // The folder has to exist before a stream can open a file in it.
    ASSERT_TRUE(temp.root.getChildFile(filmstripsFolderName).createDirectory());
    // A picture 64 wide and 2 high holds 32 frames of 2 x 2. The 2 in the file name is the second
    // quarter, so it has to appear at index 1.
    ASSERT_TRUE(
        writePng(solidImage(64, 2, juce::Colours::green),
                 temp.root.getChildFile(filmstripsFolderName).getChildFile(filmstripFileName(17, 2))));
    // Text in place of a picture must give a null base without stopping the load of the rest.
    ASSERT_TRUE(temp.root.getChildFile(baseFileName).replaceWithText("not a picture"));

    const auto skin = SkinImages::loadFrom(temp.root);
    EXPECT_FALSE(skin.base.isValid());
    EXPECT_FALSE(skin.glow.isValid());
    // The good quarter's frames are cut out of it; nothing else is there.
    ASSERT_NE(skin.cutFrames, nullptr);
    const auto& strip = skin.cutFrames->filmstrips[17];
    EXPECT_TRUE(strip.isCut[1]);
    // The cut frames are indexed over the whole strip, so the second quarter fills 32 to 63; its
    // first and last are checked.
    EXPECT_EQ(strip.frames[32].frameSize, juce::Point<float>(2.0f, 2.0f));
    EXPECT_TRUE(strip.frames[63].pixels.isValid());
    EXPECT_FALSE(strip.isCut[0]);
    EXPECT_FALSE(skin.filmstrips[17][0].isValid());
    // The shadow strip of the same control has no file and must not be filled from the control's
    // own picture.
    EXPECT_FALSE(skin.cutFrames->shadowFilmstrips[17].isCut[1]);
    EXPECT_FALSE(skin.shadowFilmstrips[17][1].isValid());
}

TEST(SkinLoading, ProcessorWorksWithoutPictures)
{
    // The test binary has no "Resources" folder beside or above it.
    PMVorrelAudioProcessor processor;
    // Precondition for the rest of the test: the processor really found no pictures.
    ASSERT_TRUE(allNull(processor.getSkinImages()));

    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    // A quiet sine rather than silence, so that the check for finite samples has a real signal
    // behind it.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample(0, i, 0.25f * std::sin(0.05f * static_cast<float>(i)));
    buffer.copyFrom(1, 0, buffer, 0, 0, buffer.getNumSamples());
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));

    // Painting from an empty set draws nothing and does not fail.
    auto target = solidImage(192, 108, juce::Colours::transparentBlack);
    // The scale of 0.1 matches a 192 x 108 target, so the centre pixel lies where the controls and
    // the glow could reach it.
    juce::Graphics g(target);
    processor.getSkinImages().drawControls(g, 0.1f, 0.1f);
    processor.getSkinImages().drawGlow(g, 0.1f, 0.1f, 1.0f);
    EXPECT_EQ(target.getPixelAt(96, 54).getAlpha(), 0);
}

// The path comes in at compile time, so the tests do not depend on the directory they are run
// from.
const juce::File shippedSkin = juce::File(VORREL_SOURCE_DIR).getChildFile("skin");

// The shipped pictures as their files hold them: whole quarters, nothing cut out.
SkinImages loadWholeQuarters(const juce::File& folder)
{
    SkinImages skin;
    // A file that is missing or cannot be decoded gives a null image, which the tests check before
    // they use the pictures.
    const auto decode = [](const juce::File& file) { return juce::ImageFileFormat::loadFrom(file); };
    skin.base = decode(folder.getChildFile(baseFileName));
    skin.glow = decode(folder.getChildFile(glowFileName));
    const auto filmstrips = folder.getChildFile(filmstripsFolderName);
    for (int c = 0; c < numControls; ++c)
        for (int q = 0; q < numQuarters; ++q)
        {
            skin.filmstrips[static_cast<size_t>(c)][static_cast<size_t>(q)] =
                decode(filmstrips.getChildFile(filmstripFileName(c, q + 1)));
            // Controls without a shadow have no such file, and their entries stay null.
            if (findShadowSpec(c) != nullptr)
                skin.shadowFilmstrips[static_cast<size_t>(c)][static_cast<size_t>(q)] =
                    decode(filmstrips.getChildFile(shadowFilmstripFileName(c, q + 1)));
        }
    return skin;
}

TEST(SkinShippedFiles, EveryPictureExistsWithThirtyTwoEqualFramesPerQuarter)
{
    const auto filmstrips = shippedSkin.getChildFile(filmstripsFolderName);
    EXPECT_TRUE(shippedSkin.getChildFile(baseFileName).existsAsFile());
    EXPECT_TRUE(shippedSkin.getChildFile(glowFileName).existsAsFile());
    for (int c = 0; c < numControls; ++c)
        for (int q = 1; q <= numQuarters; ++q)
        {
            EXPECT_TRUE(filmstrips.getChildFile(filmstripFileName(c, q)).existsAsFile())
                << filmstripFileName(c, q);
            // Compares in both directions: a missing shadow file fails, and so does one for a
            // control that has no shadow.
            EXPECT_EQ(filmstrips.getChildFile(shadowFilmstripFileName(c, q)).existsAsFile(),
                      findShadowSpec(c) != nullptr)
                << shadowFilmstripFileName(c, q);
        }

    const auto skin = loadWholeQuarters(shippedSkin);
    ASSERT_TRUE(skin.base.isValid());
    ASSERT_TRUE(skin.glow.isValid());

    // A failing ASSERT returns from this lambda only, so the remaining strips are still checked.
    const auto checkStrip = [](const SkinImages::Filmstrip& strip, const juce::String& name)
    {
        SCOPED_TRACE(name);
        for (const auto& quarter : strip)
        {
            ASSERT_TRUE(quarter.isValid());
            // A width that 32 does not divide would put the borders between frames inside a pixel.
            // Equal sizes across the quarters keep a control from jumping in size when it passes
            // from one quarter to the next.
            EXPECT_EQ(quarter.getWidth() % framesPerQuarter, 0);
            EXPECT_EQ(quarter.getWidth(), strip[0].getWidth());
            EXPECT_EQ(quarter.getHeight(), strip[0].getHeight());
        }
        // The first and the last frame differ: the control visibly moves.
        const int frameWidth = strip[0].getWidth() / framesPerQuarter;
        const auto first = strip[0].getClippedImage({0, 0, frameWidth, strip[0].getHeight()});
        // Column 31 of quarter 3 is frame 127, the far end of the control's travel.
        const auto last = strip[3].getClippedImage({31 * frameWidth, 0, frameWidth, strip[3].getHeight()});
        bool differs = false;
        for (int y = 0; y < first.getHeight() && !differs; ++y)
            for (int x = 0; x < frameWidth && !differs; ++x)
                differs = first.getPixelAt(x, y) != last.getPixelAt(x, y);
        EXPECT_TRUE(differs);
    };

    for (int c = 0; c < numControls; ++c)
    {
        checkStrip(skin.filmstrips[static_cast<size_t>(c)],
                   getControlSpecs()[static_cast<size_t>(c)].assetName);
        if (findShadowSpec(c) != nullptr)
            checkStrip(skin.shadowFilmstrips[static_cast<size_t>(c)],
                       juce::String(getControlSpecs()[static_cast<size_t>(c)].assetName) + " shadow");
    }
}

// The largest physical windows: the largest size on a normal screen, and the opening size on a
// screen at 200 %. No picture may be stretched more than 1.2 times onto them. The shadows are
// exempt: they are blurred over tens of design units, so stretching them changes nothing one can
// see, and at full size their mostly empty frames would cost seconds of decoding.
TEST(SkinShippedFiles, NoPictureIsStretchedMoreThanOneAndAFifthOntoTheLargestWindows)
{
    // The small allowance absorbs float rounding when a picture is exactly at the limit.
    constexpr float largestStretch = 1.2f + 1e-5f; // exactly 1.2 is allowed
    const auto skin = loadWholeQuarters(shippedSkin);
    ASSERT_TRUE(skin.base.isValid() && skin.glow.isValid());

    for (const auto window : {juce::Point<int>(1920, 1079), juce::Point<int>(2304, 1294)})
    {
        SCOPED_TRACE(window.toString());
        const float sx = static_cast<float>(window.x) / designWidth,
                    sy = static_cast<float>(window.y) / designHeight;
        const auto expectStretchAtMost =
            [&](const DesignRect& r, float pictureWidth, float pictureHeight, const juce::String& name)
        {
            // The design size times the window's scale is the size on screen; divided by the
            // picture's own pixels it gives the stretch, taken separately for width and height.
            EXPECT_LE(r.width * sx / pictureWidth, largestStretch) << name;
            EXPECT_LE(r.height * sy / pictureHeight, largestStretch) << name;
        };
        // The background fills the window, so for 2304 x 1294 it has to be at least 1920 wide and
        // 1079 high: 2304 / 1920 is exactly 1.2.
        expectStretchAtMost({0.0f, 0.0f, designWidth, designHeight}, static_cast<float>(skin.base.getWidth()),
                            static_cast<float>(skin.base.getHeight()), baseFileName);
        expectStretchAtMost(glowDesignBounds, static_cast<float>(skin.glow.getWidth()),
                            static_cast<float>(skin.glow.getHeight()), glowFileName);
        for (int c = 0; c < numControls; ++c)
            for (int q = 0; q < numQuarters; ++q)
            {
                const auto& quarter = skin.filmstrips[static_cast<size_t>(c)][static_cast<size_t>(q)];
                ASSERT_TRUE(quarter.isValid());
                // Each frame is stretched on its own, so the quarter's width is divided by 32
                // before it is compared with the control's bounds.
                expectStretchAtMost(getControlSpecs()[static_cast<size_t>(c)].bounds,
                                    static_cast<float>(quarter.getWidth()) / framesPerQuarter,
                                    static_cast<float>(quarter.getHeight()), filmstripFileName(c, q + 1));
            }
    }
}

TEST(SkinShippedFiles, InstancesFromOneFolderShareOneDecodedSet)
{
    const auto first = SkinImages::loadShared(shippedSkin);
    const auto second = SkinImages::loadShared(shippedSkin);
    ASSERT_TRUE(first.base.isValid());
    ASSERT_NE(first.cutFrames, nullptr);
    // Equal addresses show that the second load reused the decoded pictures; equal contents alone
    // would not.
    EXPECT_EQ(first.base.getPixelData(), second.base.getPixelData());
    EXPECT_EQ(first.cutFrames, second.cutFrames);

    // A set still in use survives the release of unused ones.
    SkinImages::releaseUnusedShared();
    // "first" and "second" still hold the set, so the release has to keep it and a third load has
    // to return the same pictures.
    EXPECT_EQ(SkinImages::loadShared(shippedSkin).glow.getPixelData(), first.glow.getPixelData());
}
} // namespace

namespace
{
TEST(SkinVisibleParts, FindsTheVisiblePixelsWidenedByOne)
{
    juce::Image image(juce::Image::ARGB, 40, 10, true, juce::SoftwareImageType());
    image.setPixelAt(25, 4, juce::Colour(0x01000000)); // faint but visible
    image.setPixelAt(27, 6, juce::Colours::white);

    // The visible pixels span x 25 to 27 and y 4 to 6. Widened by one they span 24 to 28 and 3 to
    // 7, which is 5 x 5 starting at (4, 3) in a region of 10 x 10. The result is in fractions of
    // the region.
    EXPECT_EQ(findVisiblePart(image, {20, 0, 10, 10}), juce::Rectangle<float>(0.4f, 0.3f, 0.5f, 0.5f));
    EXPECT_TRUE(findVisiblePart(image, {0, 0, 20, 10}).isEmpty());
    // Clamped to the region at its edges.
    EXPECT_EQ(findVisiblePart(image, {27, 0, 3, 10}), juce::Rectangle<float>(0.0f, 0.5f, 2.0f / 3.0f, 0.3f));
    // Pictures without alpha are visible everywhere.
    EXPECT_EQ(findVisiblePart(image.convertedToFormat(juce::Image::RGB), {0, 0, 20, 10}),
              juce::Rectangle<float>(0.0f, 0.0f, 1.0f, 1.0f));
}

// JUCE steps its resampling along each clipped span, so a span that starts elsewhere may round a
// pixel one step differently; anything visible that the cut or the clip lost would differ by far
// more, and so would a cut-out drawn one pixel off.
TEST(SkinVisibleParts, CutFramesDrawAsTheWholeQuartersDo)
{
    auto skin = SkinImages::loadFrom(shippedSkin);
    ASSERT_NE(skin.cutFrames, nullptr);
    for (int c = 0; c < numControls; ++c)
    {
        // Once its frames are cut out, the whole quarter is released, so the two sets compared
        // below draw from different pictures.
        EXPECT_FALSE(skin.filmstrips[static_cast<size_t>(c)][0].isValid()) << "quarter kept whole";
        EXPECT_TRUE(skin.cutFrames->filmstrips[static_cast<size_t>(c)].isCut[3]);
    }
    auto whole = loadWholeQuarters(shippedSkin);

    // The frames come from quarters 0, 1 and 3, and the sizes run from a small window to one
    // larger than full HD.
    for (const int frame : {0, 45, 127})
        for (const auto size :
             {juce::Point<int>(1152, 647), juce::Point<int>(768, 431), juce::Point<int>(2304, 1294)})
        {
            SCOPED_TRACE(juce::String(frame) + " at " + size.toString());
            // Frames are not part of what loading provides, so both sets have to be put at the
            // same positions before painting.
            skin.frames.fill(frame);
            whole.frames.fill(frame);
            const float sx = static_cast<float>(size.x) / designWidth,
                        sy = static_cast<float>(size.y) / designHeight;
            const auto paint = [&](const SkinImages& set)
            {
                // The dark blue background is neither black nor white, so a lost piece of a dark
                // shadow shows up as well as one of a bright control.
                auto target = solidImage(size.x, size.y, juce::Colour(0xff102030));
                juce::Graphics g(target);
                set.drawControls(g, sx, sy);
                set.drawGlow(g, sx, sy, 0.7f);
                return target;
            };
            // A difference of up to 2 out of 255 in a channel is taken as resampling rounding.
            EXPECT_LE(editortest::largestDifference(paint(skin), paint(whole)), 2);
        }
}
} // namespace

namespace
{
// The relative luminance of WCAG: 0 for black, 1 for white. The lambda first turns each channel
// back into linear light, since the weights apply to light and not to stored colour values. Alpha
// is not considered.
double relativeLuminance(juce::Colour c)
{
    const auto linear = [](float v)
    { return v <= 0.03928f ? v / 12.92 : std::pow((static_cast<double>(v) + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.getFloatRed()) + 0.7152 * linear(c.getFloatGreen()) +
           0.0722 * linear(c.getFloatBlue());
}

// The order of the two colours does not matter. The result runs from 1 for equal luminance to 21
// for black on white (1.05 / 0.05).
double contrast(juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest contrast between a text colour and any background pixel under a rectangle.
double lowestContrast(const juce::Image& background, juce::Rectangle<int> area, juce::Colour text)
{
    // Starts far above 21, the highest contrast possible, so the first pixel replaces it. An area
    // without pixels would return it unchanged.
    double lowest = 1000.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            lowest = std::min(lowest, contrast(background.getPixelAt(x, y), text));
    return lowest;
}

TEST(SkinShippedFiles, TextDrawnOnTopStaysReadableEvenWithFullGlow)
{
    const auto skin = SkinImages::loadFrom(shippedSkin);
    ASSERT_TRUE(skin.base.isValid());

    // The window at the background's own size with the glow at its brightest.
    auto window = skin.base.convertedToFormat(juce::Image::ARGB);
    // One scale serves both directions, taken from the background's width, so the rectangles below
    // are in that picture's pixels.
    const float k = static_cast<float>(window.getWidth()) / designWidth;
    {
        juce::Graphics g(window);
        // The glow is painted over the background first, because the text has to stay readable
        // against the brightened pixels.
        skin.drawGlow(g, k, k, 1.0f);
    }

    const auto& specs = getControlSpecs();
    for (int i = 0; i < numControls; ++i)
    {
        const auto& spec = specs[static_cast<size_t>(i)];
        const bool linear = spec.isLinear != 0;
        // For a linear control only the last 120 units of the label's width are examined. A label
        // at 100 that is 300 wide would be checked from 280 to 400.
        const float x = linear ? spec.labelX + spec.labelWidth - 120.0f : spec.labelX;
        const auto label =
            toEditorBounds(x, spec.labelY, linear ? 120.0f : spec.labelWidth, labelDesignHeight, k, k);
        // Controls 0 to 4 and 11 to 15 are tested with dark text, the rest with light text. The
        // dark colour has a luminance of about 0.014, so it reaches 4.5 only where the background
        // is at about 0.24 or more.
        const bool onLightPanel = i <= 4 || (i >= 11 && i <= 15);
        const juce::Colour text(onLightPanel ? 0xff202020 : 0xffe6e9ef);
        EXPECT_GE(lowestContrast(window, label, text), 4.5) << spec.assetName;
    }

    // The preset name, white in the taskbar's name field.
    const float kx = 414.0f / 524.4f;
    // With kx at about 0.789 the field starts at 753 + 64.5 + 8 = 825.5 and is about 269.6 wide.
    // The 8 and the 16 leave a margin of 8 units on either side.
    const auto nameField =
        toEditorBounds(753.0f + 81.7f * kx + 8.0f, 113.0f + 8.0f, 361.8f * kx - 16.0f, 21.0f, k, k);
    // A stricter limit than for the labels: white text reaches 7 only where the background's
    // luminance is at most 0.1.
    EXPECT_GE(lowestContrast(window, nameField, juce::Colours::white), 7.0);
}
} // namespace
