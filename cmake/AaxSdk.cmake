# AAX is built only by JUCE's AAX wrapper, which needs Avid's AAX SDK (-DVORREL_AAX_SDK=/path/to/sdk)
# and a JUCE whose AAX wrapper is enabled (the upstream release; Debian's package ships it
# disabled), on Windows or macOS. Without the SDK no AAX target exists at all.
set(VORREL_AAX_SDK "" CACHE PATH "Avid AAX SDK folder; empty skips the AAX format")

if(NOT (WIN32 OR APPLE))
    if(VORREL_AAX_SDK)
        message(WARNING "AAX format skipped: AAX plug-ins exist for Windows and macOS only; VORREL_AAX_SDK is ignored here")
    else()
        message(STATUS "AAX format skipped: AAX plug-ins exist for Windows and macOS only (there with -DVORREL_AAX_SDK=<path to Avid's AAX SDK>)")
    endif()
elseif(VORREL_AAX_SDK)
    juce_set_aax_sdk_path("${VORREL_AAX_SDK}")
    list(APPEND VORREL_FORMATS AAX)
else()
    message(STATUS "AAX format skipped: it needs Avid's AAX SDK (-DVORREL_AAX_SDK=<path>); hosts load only signed AAX plug-ins")
endif()
