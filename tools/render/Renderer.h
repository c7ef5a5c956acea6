#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class PMVorrelAudioProcessor;

// The command-line renderer: runs audio files (or the built-in demo) through the effect offline
// and writes each result as a WAV file. The logic lives here so the tests can drive it in-process;
// main.cpp only wires it to the terminal.
namespace render
{
enum class SampleFormat
{
    float32,
    pcm24
};

// One `--set ID=VALUE`, checked against the parameter table: index into parameterSpecs() and a
// plain value in the parameter's own units (the index for a choice, 0 or 1 for a switch).
struct ParameterSetting
{
    int index = -1;
    float value = 0.0f;
};

// A host's instance draws the random LFO shape from a generator seeded by the system; a render
// seeds it with this, or with --seed, so the same command gives the same bytes every time.
inline constexpr juce::int64 defaultSeed = 1;

struct Options
{
    juce::File workingDirectory = juce::File::getCurrentWorkingDirectory(); // relative paths start here
    std::vector<juce::File> inputs;                                         // none: the built-in demo
    std::optional<juce::File> output;          // -o, one input only; none: defaultOutputFile()
    std::optional<juce::File> outputDirectory; // --output-dir: every default name in this folder
    int blockSize = 512;
    std::optional<double> tailSeconds; // none: the tail follows the sound (see TailFollower.h)
    std::optional<int> jobs;           // renders side by side; none: one per core
    SampleFormat format = SampleFormat::float32;
    bool highQuality = false;               // --quality high
    std::vector<ParameterSetting> settings; // in command-line order; a later one wins
    bool force = false;
    bool progress = false; // show progress even when stderr is not a terminal
    bool help = false;
    std::optional<int> presetIndex;       // --preset: a factory preset's 0-based list position
    std::optional<juce::File> presetFile; // --preset-file: a user preset file
    bool listPresets = false;
    juce::int64 seed = defaultSeed; // of the random LFO shape's generator, in every render
};

inline constexpr int minimumBlockSize = 1;
inline constexpr int maximumBlockSize = 65536;
inline constexpr double maximumTailSeconds = 600.0;
inline constexpr int maximumJobs = 1024;

// A result or the one-line message that says why there is none.
template <typename T> struct Checked
{
    std::optional<T> value;
    juce::String error;

    static Checked failure(juce::String message) { return {std::nullopt, std::move(message)}; }
    bool ok() const noexcept { return value.has_value(); }
};

// One row of the option table. Parsing, the usage text and later options all derive from it:
// a new option is one row here and, usually, one field in Options.
struct OptionSpec
{
    const char* longName;  // "--set"
    const char* shortName; // "-o", or nullptr
    const char* argument;  // the name of the value it takes, or nullptr for a switch
    const char* help;
    // Stores the value in the options; returns an error message, or an empty string.
    juce::String (*apply)(Options&, const juce::String& argument);
};

std::span<const OptionSpec> optionSpecs();

// Parses the arguments after the program name. Relative paths are taken from `workingDirectory`.
Checked<Options>
parseCommandLine(const juce::StringArray& arguments,
                 const juce::File& workingDirectory = juce::File::getCurrentWorkingDirectory());

// Parses "ID=VALUE": a known parameter ID and a value inside its range. A choice takes its index
// or its name, a switch 0/1, on/off or true/false.
Checked<ParameterSetting> parseSetting(const juce::String& text);

juce::String usageText();

// Sets each parameter through its host-notifying setter, as a host's automation would.
void applySettings(PMVorrelAudioProcessor& processor, const std::vector<ParameterSetting>& settings);

// A path from the command line, taken as it is written: an absolute path, or one relative to the
// working folder. Nothing in it is expanded ("~", "$HOME" and quotes are parts of names); the shell
// has already done whatever expanding the user asked for.
juce::File resolvePath(const juce::File& workingDirectory, const juce::String& path);

// Where an output goes when no -o is given: `folder`, named after the input ("take-vorrel.wav"),
// or "vorrel-demo.wav" for the demo.
juce::File defaultOutputFile(const juce::File& folder, const std::optional<juce::File>& input);

// One render of a command line: what it reads (none: the demo) and where the result goes.
struct RenderJob
{
    std::optional<juce::File> input;
    juce::File output;
};

// The renders the options ask for, one per input, each with its output named; or why the command
// line cannot be carried out as given (several inputs without --output-dir, two renders writing
// one file, a render writing over another one's input).
Checked<std::vector<RenderJob>> planRenders(const Options& options);

// How the tail after the input came to its end.
enum class TailEnd
{
    fixed,        // --tail gave its length
    quiet,        // the output stayed below the quiet level long enough
    reportedTail, // the effect's own reported tail was reached first
    cap           // the longest followed tail was reached first (the sound had not died away)
};

struct RenderReport
{
    juce::File output;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numSamples = 0;
    juce::int64 tailSamples = 0; // of numSamples, those after the input
    TailEnd tailEnd = TailEnd::fixed;
    double reportedTailSeconds = 0.0; // what the effect reported, infinity for an endless tail
    float peak = 0.0f;                // largest magnitude written, before any 24-bit clipping
};

// Called after each block with the share of the render done so far (0 to 1).
using ProgressCallback = std::function<void(double)>;

// Renders one job with the options' settings. Every check that can fail runs before anything is
// written; the file is written beside the target under a temporary name and moved into place only
// when it is complete, so a failure leaves the folder as it was.
Checked<RenderReport> renderFile(const Options& options, const RenderJob& job,
                                 const ProgressCallback& progress = {});

// The same for options that plan exactly one render.
Checked<RenderReport> renderFile(const Options& options, const ProgressCallback& progress = {});

// Runs a whole command line as the executable does: messages to the two streams, the exit code
// as the result (0 done, 1 a render failed, 2 bad command line).
int runCommandLine(const juce::StringArray& arguments, std::ostream& out, std::ostream& err,
                   bool stderrIsTerminal);

inline constexpr int exitOk = 0;
inline constexpr int exitRenderFailed = 1;
inline constexpr int exitBadCommandLine = 2;
} // namespace render
