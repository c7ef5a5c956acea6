#pragma once

// The seven entry points through which an AAX host reaches this library, and the plain data they
// hand over. With Avid's SDK, JUCE's AAX wrapper provides these instead; this layer carries the
// same identity and the same processor so the deliverable can be built and tested without it.

#include <cstdint>

#if defined(_WIN32)
#define VORREL_AAX_API extern "C" __declspec(dllexport)
#else
#define VORREL_AAX_API extern "C" __attribute__((visibility("default")))
#endif

extern "C"
{
    using VorrelAaxResult = std::int32_t;

    enum : VorrelAaxResult
    {
        vorrelAaxSuccess = 0,
        vorrelAaxErrorNullArgument = -1,
        vorrelAaxErrorUnknownIndex = -2,
        vorrelAaxErrorUnknownPlugIn = -3,
        vorrelAaxErrorNotPrepared = -4,
        vorrelAaxErrorBadState = -5,
        vorrelAaxErrorBusy = -6,
        vorrelAaxErrorTooSmall = -7
    };

    // Stem formats, named by their channel count.
    enum : std::int32_t
    {
        vorrelAaxStemMono = 1,
        vorrelAaxStemStereo = 2
    };

    // The version of this entry layer, reported by ACFGetSDKVersion: major in the upper 32 bits.
    inline constexpr std::uint64_t vorrelAaxLayerVersion = std::uint64_t{1} << 32;

    // One supported pair of input and output stem formats, with its plug-in IDs.
    struct VorrelAaxComponent
    {
        std::int32_t inputStemFormat;
        std::int32_t outputStemFormat;
        std::uint32_t manufacturerId;
        std::uint32_t productId;
        std::uint32_t plugInIdNative;
        std::uint32_t plugInIdAudioSuite;
    };

    // The package and its one effect, as the host lists them.
    struct VorrelAaxPlugInDescription
    {
        const char* effectIdentifier;
        const char* manufacturerName;
        const char* const* packageNames;
        std::uint32_t numPackageNames;
        std::uint32_t packageVersion;
        const char* const* effectNames;
        std::uint32_t numEffectNames;
        std::uint32_t category;
        std::uint32_t numComponents;
    };

    // Creates and runs effect instances. An instance is made for one plug-in ID (native or
    // AudioSuite) and so for one stem-format pair. `process` works in place on the host's channels;
    // while `bypassed` is set the audio passes through as the host's master bypass demands.
    struct VorrelAaxEffectFactory
    {
        void* (*create)(std::uint32_t plugInId);
        void (*destroy)(void* instance);
        VorrelAaxResult (*prepare)(void* instance, double sampleRate, std::int32_t maximumBlockSize);
        VorrelAaxResult (*process)(void* instance, float* const* channels, std::int32_t numChannels,
                                   std::int32_t numSamples, std::int32_t bypassed);
        VorrelAaxResult (*getState)(void* instance, void* destination, std::uint32_t capacity,
                                    std::uint32_t* size);
        VorrelAaxResult (*setState)(void* instance, const void* data, std::uint32_t size);
    };

    using VorrelAaxStartup = VorrelAaxResult (*)(void* host);
    using VorrelAaxShutdown = VorrelAaxResult (*)(void* host);
    using VorrelAaxCanUnloadNow = VorrelAaxResult (*)(void* host);
    using VorrelAaxGetSDKVersion = VorrelAaxResult (*)(std::uint64_t* version);
    using VorrelAaxRegisterPlugin = VorrelAaxResult (*)(void* host,
                                                        const VorrelAaxPlugInDescription** description);
    using VorrelAaxRegisterComponent = VorrelAaxResult (*)(void* host, std::uint32_t index,
                                                           const VorrelAaxComponent** component);
    using VorrelAaxGetClassFactory = VorrelAaxResult (*)(void* host, std::uint32_t plugInId,
                                                         const VorrelAaxEffectFactory** factory);
}
