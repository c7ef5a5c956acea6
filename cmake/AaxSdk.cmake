# With Avid's AAX SDK (-DVORREL_AAX_SDK=/path/to/sdk) the AAX deliverable is JUCE's own AAX
# wrapper around the shared code, like the VST3. Needs a JUCE whose AAX wrapper is enabled (the
# upstream release; Debian's package ships it disabled) and a Windows or macOS build. Without the
# SDK, cmake/Aax.cmake builds the AAX library on this project's own entry layer.
set(VORREL_AAX_SDK "" CACHE PATH "Avid AAX SDK folder; empty builds the AAX library on the project's own entry layer")

if(VORREL_AAX_SDK AND NOT (WIN32 OR APPLE))
    message(WARNING "AAX plug-ins exist for Windows and macOS only: VORREL_AAX_SDK is ignored here")
elseif(VORREL_AAX_SDK)
    juce_set_aax_sdk_path("${VORREL_AAX_SDK}")
    list(APPEND VORREL_FORMATS AAX)
endif()
