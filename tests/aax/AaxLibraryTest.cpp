#include "plugin/aax/AaxEntryPoints.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#define NOMINMAX
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
// Four-character codes, first character in the top byte.
constexpr std::uint32_t fourCC(const char (&c)[5])
{
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// The library under test: VORREL_AAX_LIBRARY in the environment (a Windows path under Wine), else
// the one this test was built with.
const char* libraryPath()
{
    const char* fromEnvironment = std::getenv("VORREL_AAX_LIBRARY");
    return fromEnvironment != nullptr ? fromEnvironment : VORREL_AAX_LIBRARY;
}

#if defined(_WIN32)
void* openLibrary(const char* path)
{
    return LoadLibraryA(path);
}
void* findSymbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
std::string lastError()
{
    return "error " + std::to_string(GetLastError());
}
#else
void* openLibrary(const char* path)
{
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
void* findSymbol(void* handle, const char* name)
{
    return dlsym(handle, name);
}
std::string lastError()
{
    return dlerror();
}
#endif

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

struct Library
{
    void* handle = nullptr;
    VorrelAaxStartup startup = nullptr;
    VorrelAaxShutdown shutdown = nullptr;
    VorrelAaxCanUnloadNow canUnloadNow = nullptr;
    VorrelAaxGetSDKVersion getSDKVersion = nullptr;
    VorrelAaxRegisterPlugin registerPlugin = nullptr;
    VorrelAaxRegisterComponent registerComponent = nullptr;
    VorrelAaxGetClassFactory getClassFactory = nullptr;

    template <typename Function> void resolve(Function& f, const char* name)
    {
        f = reinterpret_cast<Function>(findSymbol(handle, name));
    }
};

class AaxLibrary : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        lib.handle = openLibrary(libraryPath());
        ASSERT_NE(lib.handle, nullptr) << libraryPath() << ": " << lastError();
        lib.resolve(lib.startup, "ACFStartup");
        lib.resolve(lib.shutdown, "ACFShutdown");
        lib.resolve(lib.canUnloadNow, "ACFCanUnloadNow");
        lib.resolve(lib.getSDKVersion, "ACFGetSDKVersion");
        lib.resolve(lib.registerPlugin, "ACFRegisterPlugin");
        lib.resolve(lib.registerComponent, "ACFRegisterComponent");
        lib.resolve(lib.getClassFactory, "ACFGetClassFactory");
        ASSERT_NE(lib.startup, nullptr);
        ASSERT_EQ(lib.startup(nullptr), vorrelAaxSuccess);
    }

    static void TearDownTestSuite()
    {
        if (lib.shutdown != nullptr)
            lib.shutdown(nullptr);
    }

    void SetUp() override
    {
        for (const void* entry :
             {(void*)lib.shutdown, (void*)lib.canUnloadNow, (void*)lib.getSDKVersion,
              (void*)lib.registerPlugin, (void*)lib.registerComponent, (void*)lib.getClassFactory})
            ASSERT_NE(entry, nullptr);
    }

    static const VorrelAaxEffectFactory& factoryFor(std::uint32_t id)
    {
        const VorrelAaxEffectFactory* factory = nullptr;
        EXPECT_EQ(lib.getClassFactory(nullptr, id, &factory), vorrelAaxSuccess);
        return *factory;
    }

    static inline Library lib;
};

// A block-wise render of a fixed noise signal through one instance.
std::vector<std::vector<float>> render(const VorrelAaxEffectFactory& factory, void* instance, int channels,
                                       bool bypassed = false)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> audio(static_cast<size_t>(channels), std::vector<float>(8 * blockSize));
    for (auto& channel : audio)
        for (auto& sample : channel)
            sample = noise(random);

    for (int start = 0; start < 8 * blockSize; start += blockSize)
    {
        std::vector<float*> pointers;
        for (auto& channel : audio)
            pointers.push_back(channel.data() + start);
        EXPECT_EQ(factory.process(instance, pointers.data(), channels, blockSize, bypassed ? 1 : 0),
                  vorrelAaxSuccess);
    }
    return audio;
}

std::vector<char> stateOf(const VorrelAaxEffectFactory& factory, void* instance)
{
    std::uint32_t size = 0;
    EXPECT_EQ(factory.getState(instance, nullptr, 0, &size), vorrelAaxSuccess);
    std::vector<char> state(size);
    EXPECT_EQ(factory.getState(instance, state.data(), size, &size), vorrelAaxSuccess);
    return state;
}

// The state blob is JUCE's binary-wrapped XML: a magic number, the text size, then the text.
std::vector<char> withOutputGain(const std::vector<char>& state, const std::string& decibels)
{
    std::string xml(state.begin() + 8, state.end());
    xml = xml.substr(0, xml.find('\0'));
    const std::string key = "<PARAM id=\"output\" value=\"";
    const auto at = xml.find(key);
    EXPECT_NE(at, std::string::npos) << xml;
    const auto end = xml.find('"', at + key.size());
    xml.replace(at + key.size(), end - at - key.size(), decibels);

    std::vector<char> result(state.begin(), state.begin() + 4);
    const auto size = static_cast<std::uint32_t>(xml.size() + 1);
    for (int i = 0; i < 4; ++i)
        result.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
    result.insert(result.end(), xml.begin(), xml.end());
    result.push_back('\0');
    return result;
}
} // namespace

TEST_F(AaxLibrary, DescribesThePackageAndTheEffect)
{
    const VorrelAaxPlugInDescription* d = nullptr;
    ASSERT_EQ(lib.registerPlugin(nullptr, &d), vorrelAaxSuccess);
    ASSERT_NE(d, nullptr);

    EXPECT_STREQ(d->effectIdentifier, "com.pellumar.vorrel");
    EXPECT_STREQ(d->manufacturerName, "Pellumar");
    ASSERT_EQ(d->numPackageNames, 2u);
    EXPECT_STREQ(d->packageNames[0], "Vorrel"); // the description
    EXPECT_STREQ(d->packageNames[1], "Vorrel"); // the name
    EXPECT_EQ(d->packageVersion, 0x10201u);
    ASSERT_EQ(d->numEffectNames, 1u);
    EXPECT_STREQ(d->effectNames[0], "Vorrel");
    EXPECT_EQ(d->category, 0x2000u);
    EXPECT_EQ(d->numComponents, 2u);

    std::uint64_t version = 0;
    EXPECT_EQ(lib.getSDKVersion(&version), vorrelAaxSuccess);
    EXPECT_EQ(version, vorrelAaxLayerVersion);

    EXPECT_EQ(lib.registerPlugin(nullptr, nullptr), vorrelAaxErrorNullArgument);
    EXPECT_EQ(lib.getSDKVersion(nullptr), vorrelAaxErrorNullArgument);
}

TEST_F(AaxLibrary, OffersMonoAndStereoWithJucesPlugInIds)
{
    struct Expected
    {
        std::int32_t in, out;
        std::uint32_t native, audioSuite;
    };
    // 'jcaa' / 'jyaa' plus one byte per direction holding the format's index (mono 1, stereo 2).
    const Expected expected[] = {
        {vorrelAaxStemMono, vorrelAaxStemMono, fourCC("jcbb"), fourCC("jybb")},
        {vorrelAaxStemStereo, vorrelAaxStemStereo, fourCC("jccc"), fourCC("jycc")},
    };

    for (std::uint32_t i = 0; i < 2; ++i)
    {
        const VorrelAaxComponent* c = nullptr;
        ASSERT_EQ(lib.registerComponent(nullptr, i, &c), vorrelAaxSuccess);
        EXPECT_EQ(c->inputStemFormat, expected[i].in) << i;
        EXPECT_EQ(c->outputStemFormat, expected[i].out) << i;
        EXPECT_EQ(c->manufacturerId, 0x50656C6Du);
        EXPECT_EQ(c->productId, 0x566F726Cu);
        EXPECT_EQ(c->plugInIdNative, expected[i].native) << i;
        EXPECT_EQ(c->plugInIdAudioSuite, expected[i].audioSuite) << i;
    }

    const VorrelAaxComponent* none = nullptr;
    EXPECT_EQ(lib.registerComponent(nullptr, 2, &none), vorrelAaxErrorUnknownIndex);
    EXPECT_EQ(none, nullptr);

    const VorrelAaxEffectFactory* factory = nullptr;
    EXPECT_EQ(lib.getClassFactory(nullptr, fourCC("jcbc"), &factory),
              vorrelAaxErrorUnknownPlugIn); // mono in, stereo out
    EXPECT_EQ(factory, nullptr);
}

TEST_F(AaxLibrary, ProcessesThroughTheProcessorForEveryPlugInId)
{
    for (const auto [id, channels] : {std::pair{fourCC("jcbb"), 1}, std::pair{fourCC("jybb"), 1},
                                      std::pair{fourCC("jccc"), 2}, std::pair{fourCC("jycc"), 2}})
    {
        const auto& factory = factoryFor(id);
        void* instance = factory.create(id);
        ASSERT_NE(instance, nullptr) << id;

        float silence[blockSize]{};
        float* one[] = {silence, silence};
        EXPECT_EQ(factory.process(instance, one, channels, blockSize, 0), vorrelAaxErrorNotPrepared);
        ASSERT_EQ(factory.prepare(instance, sampleRate, blockSize), vorrelAaxSuccess);
        EXPECT_EQ(factory.process(instance, one, channels + 1, blockSize, 0), vorrelAaxErrorBadState);

        const auto audio = render(factory, instance, channels);
        for (const auto& channel : audio)
            for (const float sample : channel)
                ASSERT_TRUE(std::isfinite(sample)) << id;

        EXPECT_EQ(lib.canUnloadNow(nullptr), vorrelAaxErrorBusy);
        factory.destroy(instance);
    }
    EXPECT_EQ(lib.canUnloadNow(nullptr), vorrelAaxSuccess);
}

TEST_F(AaxLibrary, StateReachesTheProcessorAndTheHostBypassPassesAudioThrough)
{
    const auto id = fourCC("jccc");
    const auto& factory = factoryFor(id);

    const auto renderWith = [&](const std::vector<char>* state, bool bypassed)
    {
        void* instance = factory.create(id);
        if (state != nullptr)
            EXPECT_EQ(factory.setState(instance, state->data(), static_cast<std::uint32_t>(state->size())),
                      vorrelAaxSuccess);
        factory.prepare(instance, sampleRate, blockSize);
        auto audio = render(factory, instance, 2, bypassed);
        auto saved = stateOf(factory, instance);
        factory.destroy(instance);
        return std::pair{audio, saved};
    };

    const auto [plain, defaultState] = renderWith(nullptr, false);
    ASSERT_GT(defaultState.size(), 8u);

    // The output gain sits after the engine, so -12 dB scales the whole render.
    const auto quieter = withOutputGain(defaultState, "-12.0");
    const auto [scaled, savedState] = renderWith(&quieter, false);
    const std::string savedText(savedState.begin() + 8, savedState.end());
    EXPECT_NE(savedText.find("<PARAM id=\"output\" value=\"-12"), std::string::npos) << savedText;

    const float gain = std::pow(10.0f, -12.0f / 20.0f);
    double energy = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < plain[0].size(); ++i)
        {
            ASSERT_NEAR(scaled[ch][i], gain * plain[ch][i], 1.0e-5f) << ch << ":" << i;
            energy += double(plain[ch][i]) * plain[ch][i];
        }
    EXPECT_GT(energy, 1.0);

    // Bypassed, the same input comes back untouched.
    const auto [bypassed, unused] = renderWith(&quieter, true);
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < bypassed[0].size(); ++i)
            ASSERT_EQ(bypassed[ch][i], noise(random)) << ch << ":" << i;

    // A blob that is not a state changes nothing.
    const std::vector<char> junk{'n', 'o', 'p', 'e'};
    const auto [afterJunk, junkState] = renderWith(&junk, false);
    EXPECT_EQ(junkState, defaultState);
}
