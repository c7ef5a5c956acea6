#include "EditorTestSupport.h"

#include <cmath>
#include <cstdlib>

// The editor rendered at its initial and its largest size, compared with stored pictures.
// VORREL_UPDATE_EDITOR_PICTURES=1 rewrites the stored pictures (and the README's) on purpose;
// every run keeps its renders beside the test program as artefacts.

namespace
{
const juce::File sourceDir{VORREL_SOURCE_DIR};
const juce::File referenceDir{VORREL_TEST_DATA_DIR};

juce::File artefactDir()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile("editor-pictures");
}

bool updatingReferences()
{
    const auto* flag = std::getenv("VORREL_UPDATE_EDITOR_PICTURES");
    return flag != nullptr && juce::String(flag) == "1";
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

struct PictureDifference
{
    double meanAbsolute = 0.0; // per colour channel, 0...255
    double changedShare = 0.0; // pixels with a channel off by more than changedLevel
};
constexpr int changedLevel = 32;

PictureDifference compare(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    int changed = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = da.getPixelColour(x, y);
            const auto pb = db.getPixelColour(x, y);
            const int dr = std::abs(pa.getRed() - pb.getRed());
            const int dg = std::abs(pa.getGreen() - pb.getGreen());
            const int dbl = std::abs(pa.getBlue() - pb.getBlue());
            sum += dr + dg + dbl;
            changed += std::max({dr, dg, dbl}) > changedLevel ? 1 : 0;
        }
    const auto pixels = static_cast<double>(a.getWidth()) * a.getHeight();
    return {sum / (3.0 * pixels), changed / pixels};
}

// Same-machine renders are identical; this leaves room for another font rasteriser, while a
// moved thumb or a changed value text is still caught.
bool looksTheSame(const PictureDifference& d)
{
    return d.meanAbsolute < 1.5 && d.changedShare < 0.0002;
}

double greyStandardDeviation(const juce::Image& image)
{
    double sum = 0.0, sumSquares = 0.0;
    const auto n = static_cast<double>(image.getWidth()) * image.getHeight();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const double v = image.getPixelAt(x, y).getPerceivedBrightness();
            sum += v;
            sumSquares += v * v;
        }
    const auto mean = sum / n;
    return std::sqrt(std::max(0.0, sumSquares / n - mean * mean));
}

juce::Image renderEditor(PMVorrelAudioProcessor& processor, int width, int height, bool learning = false)
{
    processor.setSkinImages(SkinImages::loadFrom(sourceDir.getChildFile("skin")));
    EXPECT_TRUE(processor.getSkinImages().base.isValid()) << "no skin pictures in " << sourceDir.getFullPathName();

    PMVorrelAudioProcessorEditor editor(processor, processor.apvts);
    editor.setSize(width, height);
    // Music playing at a fixed level: three timer ticks give a fixed, visible glow.
    processor.outputLevel = 0.5f;
    for (int tick = 0; tick < 3; ++tick)
        editor.timerCallback();
    if (learning)
        editor.startMidiLearn();
    return editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
}

struct Look
{
    int width, height;
    bool learning;

    juce::String name() const
    {
        return juce::String(learning ? "editor-learning-" : "editor-") + juce::String(width) + "x" +
               juce::String(height);
    }
};

void PrintTo(const Look& look, std::ostream* out)
{
    *out << look.name();
}

class EditorLooksTest : public testing::TestWithParam<Look>
{
};
} // namespace

TEST_P(EditorLooksTest, RenderMatchesTheStoredPicture)
{
    const auto [width, height, learning] = GetParam();
    const auto name = GetParam().name() + ".png";

    PMVorrelAudioProcessor processor;
    const auto render = renderEditor(processor, width, height, learning);
    ASSERT_EQ(render.getWidth(), width);
    ASSERT_EQ(render.getHeight(), height);
    EXPECT_TRUE(writePng(render, artefactDir().getChildFile(name)));
    EXPECT_GT(greyStandardDeviation(render), 0.05) << "the render is nearly blank";

    const auto reference = referenceDir.getChildFile(name);
    if (updatingReferences())
    {
        ASSERT_TRUE(writePng(render, reference));
        if (width == 1152 && !learning)
        {
            ASSERT_TRUE(writePng(render, sourceDir.getChildFile("docs/editor.png")));
        }
    }

    const auto stored = juce::ImageFileFormat::loadFrom(reference);
    ASSERT_TRUE(stored.isValid()) << "no stored picture " << reference.getFullPathName()
                                  << "; run with VORREL_UPDATE_EDITOR_PICTURES=1 to make it";
    ASSERT_EQ(stored.getWidth(), width);
    ASSERT_EQ(stored.getHeight(), height);
    const auto difference = compare(render, stored);
    EXPECT_TRUE(looksTheSame(difference))
        << "mean difference " << difference.meanAbsolute << ", changed share " << difference.changedShare
        << "; render kept at " << artefactDir().getChildFile(name).getFullPathName();
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorLooksTest,
                         testing::Values(Look{768, 431, false}, Look{1152, 647, false},
                                         Look{1920, 1079, false}, Look{1152, 647, true}),
                         [](const auto& testInfo)
                         { return testInfo.param.name().replaceCharacter('-', '_').toStdString(); });

// The comparison is only worth something if a small visible change fails it.
TEST(EditorLooksComparison, OneMovedControlIsCaught)
{
    PMVorrelAudioProcessor defaults, moved;
    auto& feedback = *moved.apvts.getParameter(ParamID::wavesFeedback);
    feedback.setValueNotifyingHost(0.5f);
    const auto difference = compare(renderEditor(defaults, 1152, 647), renderEditor(moved, 1152, 647));
    EXPECT_FALSE(looksTheSame(difference))
        << "mean difference " << difference.meanAbsolute << ", changed share " << difference.changedShare;
    EXPECT_TRUE(looksTheSame(compare(renderEditor(defaults, 1152, 647), renderEditor(defaults, 1152, 647))));
}

// The window composes only the areas whose frames changed; what it then shows must be what a
// freshly opened window shows for the same values, through value changes, glow and resizes.
TEST(EditorLooksComparison, ChangedFramesAndResizesShowWhatAFreshWindowShows)
{
    PMVorrelAudioProcessor processor;
    processor.setSkinImages(SkinImages::loadFrom(sourceDir.getChildFile("skin")));
    ASSERT_TRUE(processor.getSkinImages().base.isValid());

    PMVorrelAudioProcessorEditor editor(processor, processor.apvts);
    const auto snapshot = [](PMVorrelAudioProcessorEditor& e)
    { return e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f); };
    snapshot(editor); // the first paint composes everything

    processor.outputLevel = 1.0f;
    for (const auto* id : {ParamID::wavesFeedback, ParamID::depth, ParamID::mix, ParamID::lfoRate})
        processor.apvts.getParameter(id)->setValueNotifyingHost(0.9f);
    editor.getSlider(2).setValue(editor.getSlider(2).getMinimum(), juce::sendNotificationSync);
    editor.timerCallback();

    for (const auto& size :
         {juce::Point<int>(1152, 647), juce::Point<int>(1536, 863), juce::Point<int>(768, 431)})
    {
        editor.setSize(size.x, size.y);
        const auto shown = snapshot(editor);

        PMVorrelAudioProcessorEditor fresh(processor, processor.apvts);
        fresh.setSize(size.x, size.y);
        fresh.timerCallback(); // one tick, as the first window had: the same glow
        ASSERT_FLOAT_EQ(fresh.getGlowLevel(), editor.getGlowLevel());

        const auto difference = compare(shown, snapshot(fresh));
        EXPECT_EQ(difference.changedShare, 0.0) << size.x << " x " << size.y;
        EXPECT_LT(difference.meanAbsolute, 0.01) << size.x << " x " << size.y;
    }
}
