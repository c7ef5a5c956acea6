/*
 * Turns a command line into finished WAV files. parseCommandLine fills an Options through the
 * option table, planRenders makes jobs from it, and renderAll hands each job to renderFile. That
 * opens the input, prepares a processor and streams blocks through it into a temporary file, which
 * takes the target's place once it has been read back. Expected failures travel as Checked values
 * or non-empty message strings, and runCommandLine turns them into lines on the error stream and
 * an exit status. Each render has its own reader, processor and writer, so several can run at
 * once.
 */
#include "Renderer.h"

#include "BatchRender.h"
#include "DemoSong.h"
#include "RenderPresets.h"
#include "TailFollower.h"
#include "plugin/NumberText.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>

namespace render
{
namespace
{
constexpr const char* programName = "vorrel-render";
constexpr const char* demoOutputName = "vorrel-demo.wav";
constexpr const char* outputSuffix = "-vorrel";
// Separated by semicolons, the form juce::File::hasFileExtension takes for a list.
constexpr const char* wavExtensions = "wav;wave";
constexpr int usageWidth = 100;
constexpr int helpColumn = 26;
constexpr double quietProgressSeconds = 0.5; // on a terminal, renders shorter than this stay silent

juce::String quoted(const juce::String& text)
{
    return "'" + text + "'";
}

juce::String quoted(const juce::File& file)
{
    return quoted(file.getFullPathName());
}

// A finite number and nothing else; a leading '+' is allowed, and a decimal comma reads as a point.
std::optional<double> parseNumber(const juce::String& text)
{
    const std::string utf8 = withDecimalPoint(text.trim()).toStdString();
    std::string_view view{utf8};
    // std::from_chars does not take a leading '+', so one is removed by hand. The check that
    // follows refuses a second one, as in "++5", and an empty text.
    if (view.starts_with('+'))
        view.remove_prefix(1);
    if (view.empty() || view.starts_with('+'))
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    // The end check refuses trailing text, so "5 dB" is not read as 5. from_chars also reads "inf"
    // and "nan", which is why the value must be finite as well.
    if (error != std::errc{} || end != view.data() + view.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> parseWholeNumber(const juce::String& text)
{
    // Goes by the value and not the spelling, so "2.0" counts as 2. The bound of 1.0e9 comes
    // before the cast, which has no defined result for a double that does not fit an int.
    const auto value = parseNumber(text);
    if (!value || *value != std::floor(*value) || std::abs(*value) > 1.0e9)
        return std::nullopt;
    return static_cast<int>(*value);
}

// The unit a parameter's plain values are in, read off its text function.
const char* unitOf(const ParameterSpec& spec)
{
    // Compares function addresses. A parameter with a text function not named here is listed
    // without a unit, so a new function with a unit needs its own line.
    if (spec.toText == dbToText)
        return " dB";
    if (spec.toText == percentToText)
        return " %";
    if (spec.toText == frequencyToText)
        return " Hz";
    if (spec.toText == timeToText)
        return " ms";
    return "";
}

juce::String choiceList(const ParameterSpec& spec)
{
    juce::StringArray names;
    for (const auto* choice : spec.choices)
        names.add(choice);
    return names.joinIntoString(", ");
}

juce::String knownParameterIDs()
{
    juce::StringArray ids;
    for (const auto* id : parameterIDs)
        ids.add(id);
    return ids.joinIntoString(", ");
}

// Breaks text into lines of at most `width` characters, every line after the first indented.
juce::String wrapped(const juce::String& text, int indent, int width)
{
    juce::StringArray words;
    words.addTokens(text, " ", "");
    juce::String result, line;
    for (const auto& word : words)
    {
        // The indent counts towards the width: with indent 26 and width 100 a line holds up to 74
        // characters. A single word longer than that gets a line to itself and is not split.
        if (line.isNotEmpty() && indent + line.length() + 1 + word.length() > width)
        {
            result << line << "\n" << juce::String::repeatedString(" ", indent);
            line.clear();
        }
        line << (line.isEmpty() ? "" : " ") << word;
    }
    return result + line;
}

juce::String optionName(const OptionSpec& option)
{
    // Four blanks take the place of a short name such as "-o, ", so the long names line up in the
    // usage text.
    juce::String name = option.shortName != nullptr ? juce::String(option.shortName) + ", " : "    ";
    name << option.longName;
    if (option.argument != nullptr)
        name << " " << option.argument;
    return name;
}

// --- The option table ---------------------------------------------------------------------------

juce::String applyOutput(Options& options, const juce::String& argument)
{
    // The apply functions from here on share one contract: store the value in options and return
    // an empty string, or return a message and leave options as it was. parseCommandLine takes a
    // non-empty return as failure.
    if (argument.isEmpty())
        return "--output needs a file name";
    options.output = resolvePath(options.workingDirectory, argument);
    return {};
}

juce::String applyOutputDirectory(Options& options, const juce::String& argument)
{
    if (argument.isEmpty())
        return "--output-dir needs a folder name";
    options.outputDirectory = resolvePath(options.workingDirectory, argument);
    return {};
}

juce::String applyJobs(Options& options, const juce::String& argument)
{
    const auto jobs = parseWholeNumber(argument);
    if (!jobs || *jobs < 1 || *jobs > maximumJobs)
        return "jobs " + quoted(argument) + " is not a whole number from 1 to " + juce::String(maximumJobs);
    options.jobs = *jobs;
    return {};
}

juce::String applySet(Options& options, const juce::String& argument)
{
    auto setting = parseSetting(argument);
    if (!setting.ok())
        return setting.error;
    // Appended, not replaced: applySettings goes through the list in order, which is what makes a
    // later value for the same parameter win.
    options.settings.push_back(*setting.value);
    return {};
}

juce::String applyBlockSize(Options& options, const juce::String& argument)
{
    const auto size = parseWholeNumber(argument);
    if (!size || *size < minimumBlockSize || *size > maximumBlockSize)
        return "block size " + quoted(argument) + " is not a whole number from " +
               juce::String(minimumBlockSize) + " to " + juce::String(maximumBlockSize);
    options.blockSize = *size;
    return {};
}

juce::String applyTail(Options& options, const juce::String& argument)
{
    // Zero is a valid value and differs from giving no --tail: it asks for a fixed tail of no
    // samples, while an empty tailSeconds makes the tail follow the sound.
    const auto seconds = parseNumber(argument);
    if (!seconds || *seconds < 0.0 || *seconds > maximumTailSeconds)
        return "tail " + quoted(argument) + " is not a number of seconds from 0 to " +
               generalText(maximumTailSeconds);
    options.tailSeconds = *seconds;
    return {};
}

juce::String applySeed(Options& options, const juce::String& argument)
{
    // Parsed straight into 64 bits, not through parseWholeNumber: that one stops at 1.0e9 and goes
    // through a double, which cannot hold every whole number above 2^53. A seed must arrive digit
    // for digit to give the same render again.
    const auto text = argument.trim().toStdString();
    juce::int64 seed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return "seed " + quoted(argument) + " is not a whole number";
    options.seed = seed;
    return {};
}

// Makes one apply function for each bool member named in the table, so a plain flag needs no
// function of its own. The unnamed argument is the empty string parseCommandLine passes for
// options without a value.
template <bool Options::*flag> juce::String setFlag(Options& options, const juce::String&)
{
    options.*flag = true;
    return {};
}

juce::String applyFormat(Options& options, const juce::String& argument)
{
    // "32" is a second spelling of "float". The comparison minds letter case, so "Float" is
    // refused.
    if (argument == "float" || argument == "32")
        options.format = SampleFormat::float32;
    else if (argument == "24")
        options.format = SampleFormat::pcm24;
    else
        return "format " + quoted(argument) + " is not one of: float, 24";
    return {};
}

juce::String applyQuality(Options& options, const juce::String& argument)
{
    if (argument != "standard" && argument != "high")
        return "quality " + quoted(argument) + " is not one of: standard, high";
    // Assigns both ways, so a later "--quality standard" takes back an earlier "--quality high".
    options.highQuality = argument == "high";
    return {};
}

// The parser, the usage text and optionSpecs read this one table, so a new row is enough to add an
// option. A null argument name marks a flag that takes no value; a null short name means there is
// just the long one. Ranges and defaults inside the help strings are plain text, so change them
// together with the constants the apply functions check.
constexpr OptionSpec optionTable[]{
    {"--output", "-o", "FILE",
     "write the result to FILE, a .wav name (default: INPUT's name with \"-vorrel\", or \"vorrel-demo.wav\", "
     "in the current folder); one INPUT only",
     applyOutput},
    {"--output-dir", nullptr, "DIR",
     "write each result into the folder DIR under its default name; needed with more than one INPUT",
     applyOutputDirectory},
    {"--jobs", nullptr, "N", "render N files side by side (default: one per core)", applyJobs},
    {"--set", nullptr, "ID=VALUE",
     "set a parameter to a plain value in its own units; repeatable, a later one wins; a choice takes its "
     "index or its name, the switch \"on\" 0/1 or off/on",
     applySet},
    {"--block-size", nullptr, "N", "samples per processing block, 1 to 65536 (default 512)", applyBlockSize},
    {"--tail", nullptr, "SECONDS",
     "render exactly SECONDS after the input, 0 to 600 (default: until the output has stayed below -96 dBFS "
     "for half a second, at most the effect's own tail and never more than 60 s)",
     applyTail},
    {"--format", nullptr, "float|24", "32-bit float (default) or 24-bit integer WAV", applyFormat},
    {"--quality", nullptr, "MODE",
     "standard (default) or high: the saturating stages oversampled, far less aliasing, more CPU; the "
     "latency High adds is taken out, so the output lines up with the input",
     applyQuality},
    {"--force", nullptr, nullptr,
     "replace an existing output file (never the input or the preset file, nor a link, pipe or device)",
     setFlag<&Options::force>},
    {"--progress", nullptr, nullptr, "show progress on stderr even when it is not a terminal",
     setFlag<&Options::progress>},
    {"--preset", nullptr, "N|NAME",
     "start from factory preset N (1 to 250) or the one named NAME, for example \"Vorrel's Lair\"; --set "
     "values apply on top",
     applyPresetOption},
    {"--preset-file", nullptr, "FILE", "start from the user preset FILE (.vrln); --set values apply on top",
     applyPresetFileOption},
    {"--seed", nullptr, "N",
     "seed the random LFO shape with the whole number N (default 1): the same command always writes the "
     "same bytes, another seed draws other values",
     applySeed},
    {"--list-presets", nullptr, nullptr, "list the factory presets and exit", setFlag<&Options::listPresets>},
    {"--help", "-h", nullptr, "show this text and exit", setFlag<&Options::help>},
};

const OptionSpec* findOption(const juce::String& name)
{
    // Names must match whole and in the same letter case, so "--out" does not find "--output". The
    // returned pointer leads into the static table and stays valid for the whole run.
    for (const auto& option : optionTable)
        if (name == option.longName || (option.shortName != nullptr && name == option.shortName))
            return &option;
    return nullptr;
}

// --- Files ----------------------------------------------------------------------------------------

std::filesystem::path toPath(const juce::File& file)
{
    const auto* utf8 = file.getFullPathName().toRawUTF8();
    // The char8_t string makes std::filesystem read the bytes as UTF-8. From plain char they would
    // be read in the system's narrow encoding, which on Windows can turn an accented name into
    // another one.
    return std::filesystem::path{std::u8string{reinterpret_cast<const char8_t*>(utf8)}};
}

// A file's name with "..", "." and symbolic links resolved as far as they exist.
std::filesystem::path comparablePath(const juce::File& file)
{
    // weakly_canonical accepts a path whose last parts do not exist yet, which an output usually
    // does not. If resolving fails, the unresolved path is returned, so callers still have
    // something to compare.
    std::error_code error;
    auto path = std::filesystem::weakly_canonical(toPath(file), error);
    return error ? toPath(file) : path;
}

// True when both names lead to the same file: through "..", symbolic links or hard links.
bool isSameFile(const juce::File& a, const juce::File& b)
{
    std::error_code error;
    // equivalent recognises hard links but needs files that exist; with the error overload a
    // missing target does not throw. The comparison of resolved names then decides for an output
    // not yet written.
    return std::filesystem::equivalent(toPath(a), toPath(b), error) || comparablePath(a) == comparablePath(b);
}

// Where the audio comes from: a file's reader or the demo in memory, read block by block.
struct Source
{
    double sampleRate = 0.0;
    int numChannels = 0;
    // Counted per channel: 8 s at 48000 Hz is 384000 for mono and stereo alike. Positions in the
    // render loop use the same count.
    juce::int64 length = 0;
    // Fills the first `count` samples of the block from position `start` on; false if it cannot.
    std::function<bool(juce::AudioBuffer<float>& block, juce::int64 start, int count)> read;
};

Checked<Source> openInput(const juce::File& file)
{
    if (file.isDirectory())
        return Checked<Source>::failure("input " + quoted(file) + " is a folder, not an audio file");
    if (!file.existsAsFile())
        return Checked<Source>::failure("input file " + quoted(file) + " does not exist");

    // Opened once just to learn the system's reason. createReaderFor returns null for an
    // unreadable file and for an unknown format alike, so without this probe a missing permission
    // would be reported as a wrong file type.
    if (juce::FileInputStream probe{file}; probe.failedToOpen())
        return Checked<Source>::failure("cannot read input " + quoted(file) + ": " +
                                        probe.getStatus().getErrorMessage());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::shared_ptr<juce::AudioFormatReader> reader{formats.createReaderFor(file)};
    if (reader == nullptr)
    {
        juce::StringArray names;
        // Keeps the first word of each format name, so "WAV file" adds "WAV" to the message.
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
            names.add(formats.getKnownFormat(i)->getFormatName().upToFirstOccurrenceOf(" ", false, false));
        return Checked<Source>::failure("input " + quoted(file) + " is not a " +
                                        names.joinIntoString(" or ") + " file this tool can read");
    }

    const auto channels = static_cast<int>(reader->numChannels);
    if (channels < 1 || channels > 2)
        return Checked<Source>::failure("input " + quoted(file) + " has " + juce::String(channels) +
                                        " channels; only mono and stereo files can be rendered");
    // Written as not-greater so that a NaN rate is refused too; a test for "<= 0.0" would let it
    // through. A length of zero is accepted, and such a render consists of the tail alone.
    if (!(reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        return Checked<Source>::failure("input " + quoted(file) + " has no valid sample rate or length");

    // Readers fill whatever a cut-off file lacks with silence; refuse a file shorter than its header
    // says rather than render that silence. (Both formats here store uncompressed samples.)
    const auto dataBytes =
        reader->lengthInSamples * channels * static_cast<juce::int64>(reader->bitsPerSample / 8);
    // One second of 24-bit stereo at 48000 Hz, for example, needs 48000 * 2 * 3 = 288000 bytes.
    if (file.getSize() < dataBytes)
        return Checked<Source>::failure(
            "input " + quoted(file) + " is cut off: its header promises " +
            generalText(static_cast<double>(reader->lengthInSamples) / reader->sampleRate) +
            " s that the file does not hold");

    Source source{reader->sampleRate, channels, reader->lengthInSamples, {}};
    // The lambda shares ownership of the reader, which lives as long as any copy of the Source's
    // read function. std::function needs a copyable target, so a unique_ptr could not be captured
    // here.
    source.read = [reader](juce::AudioBuffer<float>& block, juce::int64 start, int count)
    { return reader->read(&block, 0, count, start, true, true); };
    return {std::move(source), {}};
}

Source demoSource()
{
    auto song = std::make_shared<juce::AudioBuffer<float>>(makeDemoSong());
    Source source{demoSampleRate, song->getNumChannels(), song->getNumSamples(), {}};
    // Relies on the caller to ask for no range beyond length, which also keeps start within int,
    // and to pass a block with as many channels as the song. renderFile does both: it builds its
    // blocks from this Source's channel count and limits count to what is left.
    source.read = [song](juce::AudioBuffer<float>& block, juce::int64 start, int count)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.copyFrom(ch, 0, *song, ch, static_cast<int>(start), count);
        return true;
    };
    return source;
}

// Why the output path cannot be replaced by a finished render, or an empty string. Only a regular
// file is ever replaced: the result is moved onto the path itself, and a link, a device or a pipe
// standing there would make that mean something else than writing a file at that name.
juce::String notReplaceable(const juce::File& target)
{
    std::error_code error;
    // symlink_status looks at the name itself. Plain status would follow a link and report the
    // regular file behind it, and the link would go unnoticed.
    const auto status = std::filesystem::symlink_status(toPath(target), error);
    if (error || status.type() == std::filesystem::file_type::not_found ||
        status.type() == std::filesystem::file_type::regular)
        return {};
    if (status.type() == std::filesystem::file_type::symlink)
        return "output " + quoted(target) + " is a symbolic link; give the path of a file, not of a link";
    if (status.type() == std::filesystem::file_type::directory)
        return "output " + quoted(target) + " is a folder; give a file name";
    return "output " + quoted(target) + " is not a regular file (a device, pipe or socket); give a file name";
}

Checked<juce::File> checkOutput(const Options& options, const RenderJob& job)
{
    using Result = Checked<juce::File>;
    const auto& target = job.output;

    if (target.isDirectory())
        return Result::failure("output " + quoted(target) + " is a folder; give a file name");
    if (!target.hasFileExtension(wavExtensions))
        return Result::failure("output " + quoted(target) +
                               " must have a .wav name: the result is a WAV file");
    // These two comparisons stand before the --force test, so that option cannot lift them. Both
    // go through isSameFile, so an output that reaches the input by another name is found as well.
    if (job.input && isSameFile(*job.input, target))
        return Result::failure("output " + quoted(target) + " is the input file; choose another output name");
    if (options.presetFile && isSameFile(*options.presetFile, target))
        return Result::failure("output " + quoted(target) +
                               " is the preset file; choose another output name");
    if (const auto error = notReplaceable(target); error.isNotEmpty())
        return Result::failure(error);
    // The one refusal --force lifts; whatever the checks above turned down stays refused.
    if (target.exists() && !options.force)
        return Result::failure("output " + quoted(target) + " already exists; add --force to replace it");

    const auto folder = target.getParentDirectory();
    // The folder must exist already, as none is created. A mistyped folder name therefore ends in
    // a message and not in a new folder.
    if (!folder.isDirectory())
        return Result::failure("cannot write " + quoted(target) + ": " + quoted(folder) +
                               (folder.exists() ? " is not a folder" : " does not exist"));
    return {target, {}};
}

// The order of the steps counts: channel layout, parameter values, prepareToPlay, then the seed.
// The processor returned is ready for its first block, and the caller must keep blocks within
// options.blockSize, the size it was prepared for.
Checked<std::unique_ptr<PMVorrelAudioProcessor>> makeProcessor(const Source& source, const Options& options)
{
    using Result = Checked<std::unique_ptr<PMVorrelAudioProcessor>>;
    auto processor = std::make_unique<PMVorrelAudioProcessor>();

    const auto set =
        source.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (!processor->setBusesLayout(layout))
        return Result::failure("the effect cannot process " + juce::String(source.numChannels) + " channels");

    // Parameters first: prepareToPlay starts the on/off crossfade where the switch already is.
    // A preset is the starting point; --set values change it.
    if (const auto error = applyPreset(*processor, options); error.isNotEmpty())
        return Result::failure(error);
    applySettings(*processor, options.settings);
    // Comes after the preset and the --set values, so "--quality high" has the last word over
    // both. The 1.0f is on the 0 to 1 scale that host parameters use, where it means the top of
    // the range. Without the option, the value they left stays.
    if (options.highQuality)
        if (auto* quality = processor->apvts.getParameter(ParamID::quality))
            quality->setValueNotifyingHost(1.0f);
    processor->setNonRealtime(true);
    // prepareToPlay called directly does not update the rate and block size the base class reports
    // through getSampleRate and getBlockSize, so they are set first. The offline flag is also set
    // by then, for a processor that looks at it while preparing.
    processor->setRateAndBufferSizeDetails(source.sampleRate, options.blockSize);
    processor->prepareToPlay(source.sampleRate, options.blockSize);
    // Before the first block: the only thing in a render that would otherwise come from the system.
    processor->getEngine().seedRandom(options.seed);
    return {std::move(processor), {}};
}

// The position of the first NaN or infinity in the block, or -1.
int firstNonFinite(const juce::AudioBuffer<float>& block)
{
    int first = -1;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* samples = block.getReadPointer(ch);
        // Keeps the earliest position across the channels: with a NaN at 40 on the left and one at
        // 12 on the right, the result is 12.
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (!std::isfinite(samples[i]) && (first < 0 || i < first))
                first = i;
    }
    return first;
}

// Reads the written file back: a short or damaged file never replaces the target.
bool isComplete(const juce::File& file, const Source& source, juce::int64 expectedLength)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, hence the release(); the `true` has the stream deleted
    // when no reader can be made. The writer must be closed before this runs, since the WAV header
    // is complete only then.
    const std::unique_ptr<juce::AudioFormatReader> reader{
        wav.createReaderFor(file.createInputStream().release(), true)};
    return reader != nullptr && reader->lengthInSamples == expectedLength &&
           static_cast<int>(reader->numChannels) == source.numChannels &&
           reader->sampleRate == source.sampleRate;
}

// A tail of the length --tail gives, or one that follows the sound: it ends once the output has
// stayed quiet long enough, at the latest where the effect's own reported tail ends (60 dB below
// the level it rang from) and never after the longest followed tail. An endless tail takes that.
TailFollower makeTailFollower(const Options& options, double reportedTailSeconds, double sampleRate)
{
    // Rounds to the nearest sample, so a product that lands just under a whole number through
    // floating-point error is not cut to one sample less.
    const auto samplesOf = [sampleRate](double seconds)
    { return static_cast<juce::int64>(std::llround(seconds * sampleRate)); };
    if (options.tailSeconds)
        return TailFollower::fixed(samplesOf(*options.tailSeconds));
    // std::min brings an endless, infinite tail down to the longest followed one before samplesOf
    // sees it; llround has no defined result for infinity. A tail reported as 2 s at 48000 Hz
    // gives a limit of 96000 samples, if the longest followed tail is not shorter.
    return {samplesOf(std::min(reportedTailSeconds, longestFollowedTailSeconds)), samplesOf(quietSeconds),
            juce::Decibels::decibelsToGain(static_cast<float>(quietLevelDb))};
}

// Says why the tail ended, in order of precedence: a length asked for, then quiet, then one of the
// two limits. The last comparison is strict, so a reported tail exactly as long as the cap counts
// as run to its end, and runCommandLine prints no note about a cut.
TailEnd tailEndOf(const Options& options, const TailFollower& tail, double reportedTailSeconds)
{
    if (options.tailSeconds)
        return TailEnd::fixed;
    if (tail.endedQuietly())
        return TailEnd::quiet;
    return reportedTailSeconds > longestFollowedTailSeconds ? TailEnd::cap : TailEnd::reportedTail;
}

// On a terminal, "rendering  42%" rewritten in place once per percent; unless asked for with
// --progress it waits until the render has taken a moment, so short renders stay quiet. Elsewhere
// (a log file) one line per tenth. A batch adds how many files are done.
class ProgressPrinter
{
public:
    // Holds a reference to the stream, which must outlive the printer. There is no lock in here:
    // calls must not overlap, which renderAll ensures by making its callbacks one at a time. The
    // quiet delay counts from construction.
    ProgressPrinter(std::ostream& stream, bool showAlways, bool onTerminal)
        : err(stream)
        , always(showAlways)
        , inPlace(onTerminal)
    {
    }

    void update(double fraction, const juce::String& note = {})
    {
        const int step = inPlace ? 1 : 10;
        // Rounds down to the step: 0.475 gives 47 on a terminal and 47 / 10 * 10 = 40 in a log.
        const int percent = static_cast<int>(fraction * 100.0) / step * step;
        // A call that changes just the note prints nothing; the new note appears with the next
        // step of the percentage.
        if (percent == lastPercent)
            return;
        // Returns before lastPercent is set, so a step held back here is not lost: the first
        // update after the delay prints where the render stands.
        if (!always && !shown && std::chrono::steady_clock::now() - start < quietDelay)
            return;
        lastPercent = percent;
        shown = true;
        // Padding the number to three places keeps the line from shrinking as the percentage
        // changes, so a rewritten line covers the one before it. makeRoom needs the length to wipe
        // it.
        const auto line = "rendering " + juce::String(percent).paddedLeft(' ', 3) + "%" + note;
        lineLength = line.length();
        err << (inPlace ? "\r" : "") << line << (inPlace ? "" : "\n") << std::flush;
    }

    // Before another message: a line rewritten in place is wiped, and drawn again at the next update.
    void makeRoom()
    {
        if (shown && inPlace)
        {
            err << "\r" << juce::String::repeatedString(" ", lineLength) << "\r" << std::flush;
            // Both are reset for a reason. With lastPercent at -1 even an update at the same
            // percentage draws the line again, and with shown false finish adds no newline after a
            // line already wiped.
            shown = false;
            lastPercent = -1;
        }
    }

    void finish()
    {
        // Ends the line rewritten in place, so that the next output starts on a fresh one. In a
        // log each line has brought its own newline already.
        if (shown && inPlace)
            err << "\n" << std::flush;
        shown = false;
    }

private:
    std::ostream& err;
    bool always, inPlace;
    bool shown = false;
    int lastPercent = -1, lineLength = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::duration<double> quietDelay{quietProgressSeconds};
};
} // namespace

std::span<const OptionSpec> optionSpecs()
{
    return optionTable;
}

// Splits the text at its first '=' and checks the value against the parameter's kind.
// applySettings therefore gets an index that exists and a value in plain units, with on/off and
// choice names already turned into numbers.
Checked<ParameterSetting> parseSetting(const juce::String& text)
{
    using Result = Checked<ParameterSetting>;
    const int equals = text.indexOfChar('=');
    // Covers two cases at once: -1 when there is no '=', and 0 when nothing stands before it.
    if (equals <= 0)
        return Result::failure("--set takes ID=VALUE, for example depth=60, not " + quoted(text));

    const auto id = text.substring(0, equals).trim();
    const auto valueText = text.substring(equals + 1).trim();
    const int index = parameterIndex(id.toStdString());
    if (index < 0)
        return Result::failure("unknown parameter " + quoted(id) + "; the IDs are: " + knownParameterIDs());

    // The same index picks the spec here and the ID in applySettings, so both tables must keep the
    // same order.
    const auto& spec = parameterSpecs()[static_cast<size_t>(index)];
    if (valueText.isEmpty())
        return Result::failure("no value given for " + quoted(id));

    const auto accept = [index](double value) {
        return Result{ParameterSetting{index, static_cast<float>(value)}, {}};
    };

    switch (spec.kind)
    {
        case ParameterSpec::Kind::boolean:
        {
            if (valueText.equalsIgnoreCase("on") || valueText.equalsIgnoreCase("true"))
                return accept(1.0);
            if (valueText.equalsIgnoreCase("off") || valueText.equalsIgnoreCase("false"))
                return accept(0.0);
            // Spellings such as "1.0" and "+1" pass, but nothing between the two values does: 0.5
            // is refused, not rounded.
            if (const auto value = parseNumber(valueText); value && (*value == 0.0 || *value == 1.0))
                return accept(*value);
            return Result::failure("value " + quoted(valueText) + " for " + quoted(id) +
                                   " is not 0 or 1 (or off/on)");
        }

        case ParameterSpec::Kind::choice:
        {
            // Names are tried before numbers, so a choice that is itself called "2" is found by
            // its name even when it stands at another index.
            int position = 0;
            for (const auto* choice : spec.choices)
            {
                if (valueText.equalsIgnoreCase(choice))
                    return accept(position);
                ++position;
            }
            const auto last = static_cast<int>(spec.choices.size()) - 1;
            if (const auto value = parseWholeNumber(valueText); value && *value >= 0 && *value <= last)
                return accept(*value);
            return Result::failure("value " + quoted(valueText) + " for " + quoted(id) +
                                   " is not an index 0 to " + juce::String(last) +
                                   " or one of: " + choiceList(spec));
        }

        case ParameterSpec::Kind::floating:
        {
            const auto value = parseNumber(valueText);
            if (!value)
                return Result::failure("value " + quoted(valueText) + " for " + quoted(id) +
                                       " is not a number");
            // Both limits are allowed values. Anything outside is refused, not moved to the
            // nearest limit, so a mistyped number cannot quietly render with another setting.
            if (*value < spec.minimum || *value > spec.maximum)
                return Result::failure("value " + valueText + " for " + quoted(id) + " is out of range (" +
                                       generalText(spec.minimum) + " to " + generalText(spec.maximum) +
                                       unitOf(spec) + ")");
            return accept(*value);
        }
    }
    // Reached when kind holds none of the three values above. The switch has no default, so a
    // compiler can warn when a kind is added and not handled.
    return Result::failure("parameter " + quoted(id) + " cannot be set");
}

// Goes through the arguments once, from left to right, and stops at the first error, even when
// --help is among them. It checks each option by itself; whether options fit together is for
// planRenders to say.
Checked<Options> parseCommandLine(const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    using Result = Checked<Options>;
    Options options;
    // Set before the loop, because applyOutput and applyOutputDirectory resolve their names
    // against it as soon as they are called.
    options.workingDirectory = workingDirectory;
    bool onlyFiles = false; // after "--" every argument is a file name

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // A lone "-" counts as a file name here, and so does a name such as "-take.wav" once "--"
        // has been seen.
        if (onlyFiles || !argument.startsWith("-") || argument == "-")
        {
            options.inputs.push_back(resolvePath(workingDirectory, argument));
            continue;
        }
        if (argument == "--")
        {
            onlyFiles = true;
            continue;
        }

        // "--name=value" or "--name value".
        auto name = argument;
        std::optional<juce::String> value;
        // Splits at the first '=' only: "--set=depth=60" gives the name "--set" and the value
        // "depth=60". A short option is not split, so "-o=x.wav" is looked up whole and not found.
        if (argument.startsWith("--") && argument.containsChar('='))
        {
            name = argument.upToFirstOccurrenceOf("=", false, false);
            value = argument.fromFirstOccurrenceOf("=", false, false);
        }

        const auto* option = findOption(name);
        if (option == nullptr)
            return Result::failure("unknown option " + quoted(name));

        if (option->argument == nullptr)
        {
            if (value)
                return Result::failure("option " + juce::String(option->longName) + " takes no value");
            // Gives a flag an empty value, so the dereference in the call to apply holds on every
            // path.
            value = juce::String();
        }
        else if (!value)
        {
            if (i + 1 >= arguments.size())
                return Result::failure("option " + juce::String(option->longName) +
                                       " needs a value: " + option->argument);
            // Takes the next argument as it stands, even one that starts with '-', so "--output
            // -take.wav" names a file. Raising i keeps the loop from reading that argument again
            // as an option or input.
            value = arguments[++i];
        }

        if (const auto error = option->apply(options, *value); error.isNotEmpty())
            return Result::failure(error);
    }

    return {std::move(options), {}};
}

// Builds both lists from the tables the parser uses, so a new option or parameter shows up without
// a change here.
juce::String usageText()
{
    juce::String text;
    text
        << "Usage: " << programName << " [options] [INPUT...]\n\n"
        << "Renders each INPUT (a WAV or AIFF file) through the Vorrel effect at the file's own sample rate\n"
        << "and writes a WAV file, going on after the input until the reverb has rung out. With no INPUT\n"
        << "it renders a built-in " << generalText(demoSeconds) << "-second demo (drums and chords, "
        << generalText(demoSampleRate / 1000.0) << " kHz stereo) to \"" << demoOutputName << "\".\n"
        << "Several INPUTs are rendered side by side with the same options, each into --output-dir under\n"
        << "its default name; one that fails is named and the others carry on.\n\n"
        << "Options:\n";

    // Two leading blanks plus a name padded to 24 characters bring the help text to column 26, the
    // same indent that wrapped gives the lines after the first.
    for (const auto& option : optionTable)
        text << "  " << optionName(option).paddedRight(' ', helpColumn - 2)
             << wrapped(option.help, helpColumn, usageWidth) << "\n";

    text << "\nParameters (ID: plain values, default):\n";
    for (const auto& spec : parameterSpecs())
    {
        juce::String line;
        line << juce::String(spec.id).paddedRight(' ', 15);
        switch (spec.kind)
        {
            case ParameterSpec::Kind::boolean:
                line << "0 or 1 (off/on), default " << generalText(spec.defaultValue);
                break;
            case ParameterSpec::Kind::choice:
                // The default of a choice is stored as an index, so 2 prints the third name.
                line << "0 to " << static_cast<int>(spec.choices.size()) - 1 << " or a name ("
                     << choiceList(spec) << "), default "
                     << spec.choices.begin()[static_cast<int>(spec.defaultValue)];
                break;
            case ParameterSpec::Kind::floating:
                line << generalText(spec.minimum) << " to " << generalText(spec.maximum) << unitOf(spec)
                     << ", default " << generalText(spec.defaultValue);
                break;
        }
        text << "  " << line << "\n";
    }

    text << "\nThe output is written under a temporary name beside it and moved into place when complete.\n"
         << "Exit status: 0 done, 1 a render failed (nothing written for it), 2 bad command line.\n";
    return text;
}

// Works in list order, so of two settings for the same parameter the later one stays.
void applySettings(PMVorrelAudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
    {
        auto* parameter = processor.apvts.getParameter(parameterIDs[static_cast<size_t>(setting.index)]);
        // jassert does its check in debug builds only. The dereference below rests on every entry
        // of parameterIDs being registered with the processor under that ID.
        jassert(parameter != nullptr);
        // Settings hold plain units, while the host's side of a parameter runs from 0 to 1. On an
        // even range from 0 to 100, for example, 60 is passed on as 0.6.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(setting.value));
    }
}

juce::File resolvePath(const juce::File& workingDirectory, const juce::String& path)
{
    // JUCE reads a leading "~" as a home folder; here only an absolute path stands on its own.
    if (juce::File::isAbsolutePath(path) && !path.startsWithChar('~'))
        return juce::File(path);
    // Joined as text and not with getChildFile, which would again treat a leading "~" as the start
    // of an absolute path. In /work, "~take.wav" becomes /work/~take.wav.
    return juce::File(juce::File::addTrailingSeparator(workingDirectory.getFullPathName()) + path);
}

// "song.aiff" becomes "song-vorrel.wav", and "song.wav" does too. Inputs that differ only in
// folder or extension thus share one name, which planRenders looks for.
juce::File defaultOutputFile(const juce::File& folder, const std::optional<juce::File>& input)
{
    if (!input)
        return resolvePath(folder, demoOutputName);
    return resolvePath(folder, input->getFileNameWithoutExtension() + outputSuffix + ".wav");
}

// Makes one job for each input, or a single job without input for the demo. Conflicts between
// options are found here, before a render starts, so they count as a bad command line; problems
// with one file are left to renderFile, where they cost just that render.
Checked<std::vector<RenderJob>> planRenders(const Options& options)
{
    using Result = Checked<std::vector<RenderJob>>;
    if (options.output && options.outputDirectory)
        return Result::failure("give either --output or --output-dir, not both");
    if (options.inputs.size() > 1 && options.output)
        return Result::failure("--output names the result of one input; with " +
                               juce::String(options.inputs.size()) + " inputs give --output-dir DIR");
    if (options.inputs.size() > 1 && !options.outputDirectory)
        return Result::failure("with " + juce::String(options.inputs.size()) +
                               " inputs, give --output-dir DIR for their results");
    if (options.outputDirectory && !options.outputDirectory->isDirectory())
        return Result::failure("output folder " + quoted(*options.outputDirectory) +
                               (options.outputDirectory->exists() ? " is not a folder" : " does not exist"));

    const auto folder = options.outputDirectory.value_or(options.workingDirectory);
    std::vector<RenderJob> jobs;
    const auto add = [&](std::optional<juce::File> input)
    {
        // options.output can be set here only with one input or none, as the checks above have
        // refused the rest, so no two jobs get the same path from it.
        auto output = options.output.value_or(defaultOutputFile(folder, input));
        jobs.push_back({std::move(input), std::move(output)});
    };
    if (options.inputs.empty())
        add(std::nullopt);
    for (const auto& input : options.inputs)
        add(input);

    // Renders run side by side: none may write what another writes or reads. Names are compared
    // through links and ".." (each render checks its own input for hard links too).
    if (jobs.size() > 1)
    {
        // With more than one job each has an input, since the demo is planned only by itself; the
        // dereferences below rely on that. All inputs are entered before the first output is
        // looked up, so an output that would hit a later input is found too.
        std::map<std::filesystem::path, std::size_t> inputs, outputs;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            inputs.emplace(comparablePath(*jobs[i].input), i);
        for (std::size_t i = 0; i < jobs.size(); ++i)
        {
            const auto key = comparablePath(jobs[i].output);
            // For example, "song.wav" and "song.aiff" both lead to "song-vorrel.wav". emplace
            // leaves the first entry in place, so the message can name both inputs.
            if (const auto [first, added] = outputs.emplace(key, i); !added)
                return Result::failure("inputs " + quoted(*jobs[first->second].input) + " and " +
                                       quoted(*jobs[i].input) + " would both be written to " +
                                       quoted(jobs[i].output));
            // Takes effect when, say, "song.wav" and "song-vorrel.wav" are both inputs and the
            // output folder is their own. A job whose result would hit its own input is let
            // through here, because checkOutput refuses it with a message of its own.
            if (const auto other = inputs.find(key); other != inputs.end() && other->second != i)
                return Result::failure("the result of " + quoted(*jobs[i].input) +
                                       " would be written over the input " +
                                       quoted(*jobs[other->second].input));
        }
    }
    return {std::move(jobs), {}};
}

// Renders one job on the calling thread, from opening the input to moving the result into place.
// Reader, processor, temporary file and writer are all local, so an early return cleans up by
// itself: the temporary file is deleted and the target stays as it was.
Checked<RenderReport> renderFile(const Options& options, const RenderJob& job,
                                 const ProgressCallback& progress)
{
    using Result = Checked<RenderReport>;

    auto opened = job.input ? openInput(*job.input) : Checked<Source>{demoSource(), {}};
    if (!opened.ok())
        return Result::failure(opened.error);
    // A reference into opened, as target and processor below refer into their own Checked values.
    // Those must stay alive and unmoved until the function returns.
    const auto& source = *opened.value;

    const auto checkedTarget = checkOutput(options, job);
    if (!checkedTarget.ok())
        return Result::failure(checkedTarget.error);
    const auto& target = *checkedTarget.value;

    const auto made = makeProcessor(source, options);
    if (!made.ok())
        return Result::failure(made.error);
    const auto& processor = *made.value;

    // The temporary file is declared before the writer, so the writer closes it before it goes.
    const juce::TemporaryFile temporary{target, juce::TemporaryFile::useHiddenFile};
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (stream->failedToOpen())
            return Result::failure("cannot write " + quoted(target) + ": " +
                                   stream->getStatus().getErrorMessage());
        const int bits = options.format == SampleFormat::float32 ? 32 : 24;
        // createWriterFor takes over the stream only when it returns a writer. Until then the
        // unique_ptr keeps it: releasing it sooner would leak it on failure, and not releasing it
        // afterwards would delete it twice.
        writer.reset(juce::WavAudioFormat().createWriterFor(
            stream.get(), source.sampleRate, static_cast<unsigned int>(source.numChannels), bits, {}, 0));
        if (writer == nullptr)
            return Result::failure("cannot write a WAV file at " + generalText(source.sampleRate) + " Hz");
        stream.release(); // the writer owns it now
    }

    // Asked after makeProcessor, because tail and latency may depend on the parameters and the
    // quality set there.
    const double reportedTail = processor->getTailLengthSeconds();
    auto tail = makeTailFollower(options, reportedTail, source.sampleRate);
    // The output comes this many samples late (High quality's filters): as a host compensates it,
    // the render plays that much silence after the input and leaves out as much at the start, so
    // the output lines up with the input sample for sample.
    const int latency = processor->getLatencySamples();
    // For example, an input of 48000 samples, a latency of 100 and a tail limit of 24000 give an
    // inputLength of 48100 and a plannedLength of 72100. With the first 100 left out, at most
    // 72000 samples are written.
    const auto inputLength = source.length + latency;
    const auto plannedLength = inputLength + tail.limitSamples();

    juce::AudioBuffer<float> buffer{source.numChannels, options.blockSize};
    juce::MidiBuffer midi;
    float peak = 0.0f;
    const auto secondsAt = [&](juce::int64 sample)
    { return generalText(static_cast<double>(sample) / source.sampleRate) + " s"; };

    // Blocks run on from the input into the tail, as a host's would; the tail's share of a block is
    // handed to the follower, which says how much of it still belongs to the render.
    juce::int64 position = 0, toLeaveOut = latency;
    while (position < inputLength || !tail.finished())
    {
        const auto count =
            static_cast<int>(std::min<juce::int64>(options.blockSize, plannedLength - position));
        // Take a source of 1000 samples, a latency of 60 and blocks of 512. At position 512 the
        // whole block belongs to the input and 488 samples come from the source. At 1024 nothing
        // is left to read, and the first 36 samples still count as input, as silence that pushes
        // the last sound out.
        const auto fromInput = static_cast<int>(std::clamp<juce::int64>(inputLength - position, 0, count));
        const auto fromSource = static_cast<int>(std::clamp<juce::int64>(source.length - position, 0, count));
        juce::AudioBuffer<float> block{buffer.getArrayOfWritePointers(), source.numChannels, count};
        // The block borrows the memory of buffer, which still holds the previous output. Clearing
        // it makes whatever the source does not fill silent; otherwise old output would be fed
        // back into the effect.
        block.clear();
        if (fromSource > 0)
        {
            if (!source.read(block, position, fromSource))
                return Result::failure("cannot read the input at " + secondsAt(position) +
                                       "; nothing was written");
            // Looked at before processing, so that a bad input is not blamed on the effect. The
            // samples after fromSource are zero, so a position found here lies within the source.
            if (const auto bad = firstNonFinite(block); bad >= 0)
                return Result::failure("input has a non-finite sample at " + secondsAt(position + bad) +
                                       "; nothing was written");
        }

        midi.clear();
        processor->processBlock(block, midi);

        // The position in the message is given in output time, hence the minus latency. A bad
        // sample in the part that is left out would come out negative and is reported as 0.
        if (const auto bad = firstNonFinite(block); bad >= 0)
            return Result::failure("the effect produced a non-finite sample at " +
                                   secondsAt(std::max<juce::int64>(0, position + bad - latency)) +
                                   "; nothing was written");

        // A block that lies wholly in the input gives the follower zero samples. In the block that
        // crosses the end, only the samples from fromInput on are judged as tail, and whatever
        // lies past kept is dropped.
        const int kept = fromInput + tail.take(block, fromInput, count - fromInput);
        // The latency may span several blocks: with 600 samples to leave out and blocks of 512,
        // the first block writes nothing and the second is written from sample 88 on.
        const auto late = static_cast<int>(std::min<juce::int64>(toLeaveOut, kept));
        toLeaveOut -= late;
        // Measured on the samples that go into the file and no others, since the clipping warning
        // in runCommandLine is drawn from it.
        peak = juce::jmax(peak, block.getMagnitude(late, kept - late));
        if (!writer->writeFromAudioSampleBuffer(block, late, kept - late))
            return Result::failure("writing " + quoted(target) +
                                   " failed (is the disk full?); nothing was written");

        position += kept;
        // plannedLength includes the longest tail allowed, so a tail that falls quiet early would
        // leave the share short of 1.0; the first case closes that gap.
        if (progress)
            progress(tail.finished() ? 1.0
                                     : static_cast<double>(position) / static_cast<double>(plannedLength));
    }

    processor->releaseResources();
    writer.reset(); // completes the header and closes the file

    const auto written = position - latency;
    if (!isComplete(temporary.getFile(), source, written))
        return Result::failure("writing " + quoted(target) +
                               " failed (is the disk full?); nothing was written");
    // Whatever took the output's place while the render ran is not replaced either.
    if (const auto error = notReplaceable(target); error.isNotEmpty())
        return Result::failure(error + "; nothing was written");
    // The first step that touches the target. Everything before it works on the temporary file, so
    // a failure up to here leaves an existing output unchanged.
    if (!temporary.overwriteTargetFileWithTemporary())
        return Result::failure("cannot move the result into place at " + quoted(target) +
                               "; nothing was written");

    return {RenderReport{target, source.sampleRate, source.numChannels, written, tail.samples(),
                         tailEndOf(options, tail, reportedTail), reportedTail, peak},
            {}};
}

// Plans just as the command line does, then insists on a single job. planRenders returns at least
// one, the demo, when it succeeds, so what is refused here is several inputs.
Checked<RenderReport> renderFile(const Options& options, const ProgressCallback& progress)
{
    const auto planned = planRenders(options);
    if (!planned.ok())
        return Checked<RenderReport>::failure(planned.error);
    if (planned.value->size() != 1)
        return Checked<RenderReport>::failure("the options name " + juce::String(planned.value->size()) +
                                              " renders, not one");
    return renderFile(options, planned.value->front(), progress);
}

// Returns the exit status and leaves ending the process to the caller. Results go to out, messages
// and progress to err, so the two can be redirected separately. Errors in parsing or planning stop
// everything before the first render; a render that fails does not stop the others.
int runCommandLine(const juce::StringArray& arguments, std::ostream& out, std::ostream& err,
                   bool stderrIsTerminal)
{
    const auto parsed = parseCommandLine(arguments);
    if (!parsed.ok())
    {
        err << programName << ": " << parsed.error << " (see --help)\n";
        return exitBadCommandLine;
    }

    const auto& options = *parsed.value;
    // Help and the preset list are answered before planRenders, so they work even beside options
    // that do not fit together.
    if (options.help)
    {
        out << usageText();
        return exitOk;
    }
    if (options.listPresets)
    {
        out << presetListText();
        return exitOk;
    }

    const auto planned = planRenders(options);
    if (!planned.ok())
    {
        err << programName << ": " << planned.error << " (see --help)\n";
        return exitBadCommandLine;
    }
    const auto& jobs = *planned.value;
    const bool batch = jobs.size() > 1;

    // Everything below runs under the batch's lock, in whichever render thread calls it.
    ProgressPrinter printer{err, options.progress, stderrIsTerminal};
    // Plain counters are enough: they change only inside callbacks, which run one at a time, and
    // failed is read again after renderAll has joined its threads.
    std::size_t done = 0, failed = 0;
    const auto filesDone = [&]
    {
        return batch ? " (" + juce::String(done) + " of " + juce::String(jobs.size()) + " files)"
                     : juce::String();
    };

    BatchCallbacks callbacks;
    // Left empty when nobody would see it. renderAll then passes no progress function on, and the
    // renders do not take the shared lock after each block.
    if (options.progress || stderrIsTerminal)
        callbacks.progress = [&](double fraction) { printer.update(fraction, filesDone()); };
    callbacks.finished = [&](std::size_t index, const Checked<RenderReport>& rendered)
    {
        printer.makeRoom();
        ++done;
        // In a batch every message names the input it is about.
        const auto prefix = juce::String(programName) + ": " +
                            (batch ? jobs[index].input->getFullPathName() + ": " : juce::String());
        if (!rendered.ok())
        {
            ++failed;
            err << prefix << rendered.error << "\n" << std::flush;
            return;
        }

        const auto& report = *rendered.value;
        // Samples beyond full scale survive in a float file, so the warning concerns 24-bit output
        // alone. A peak of 2.0 is reported as about +6.0 dBFS.
        if (options.format == SampleFormat::pcm24 && report.peak > 1.0f)
            err << prefix << "warning: the output peaks at +"
                << fixedText(juce::Decibels::gainToDecibels(report.peak), 1)
                << " dBFS and is clipped in the 24-bit file; use --format float or lower the output\n";
        // Printed for the cap alone: a tail that fell quiet, ran to its reported end or had its
        // length set with --tail was not cut short by it. An endless tail is infinite here and
        // gets a word in place of a number.
        if (report.tailEnd == TailEnd::cap)
            err << prefix << "note: the tail was cut at " << generalText(longestFollowedTailSeconds)
                << " s, before the sound had died away (the effect's own tail is "
                << (std::isfinite(report.reportedTailSeconds) ? generalText(report.reportedTailSeconds) + " s"
                                                              : juce::String("endless"))
                << "); use --tail SECONDS for a longer one\n";

        const auto secondsOf = [&report](juce::int64 samples)
        { return generalText(static_cast<double>(samples) / report.sampleRate) + " s"; };
        out << "Wrote " << report.output.getFullPathName() << " (" << secondsOf(report.numSamples)
            << " with a tail of " << secondsOf(report.tailSamples) << ", " << generalText(report.sampleRate)
            << " Hz, " << (report.numChannels == 1 ? "mono" : "stereo") << ", "
            << (options.format == SampleFormat::float32 ? "32-bit float" : "24-bit") << ")\n"
            << std::flush;
    };

    // hardware_concurrency may return 0 when the number is unknown, hence the max with 1.
    // renderAll limits the count to the number of jobs: 16 cores and 3 files make two helpers
    // beside the calling thread.
    const auto threads =
        options.jobs.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    // The returned results are not needed, as the finished callback has already reported each one.
    renderAll(options, jobs, threads, callbacks);
    printer.finish();

    // A single render has already printed its own error, so the summary is for batches. One
    // failure is enough for the failing exit status, even when the other files were written.
    if (batch && failed > 0)
        err << programName << ": " << failed << " of " << jobs.size() << " renders failed\n";
    return failed > 0 ? exitRenderFailed : exitOk;
}
} // namespace render
