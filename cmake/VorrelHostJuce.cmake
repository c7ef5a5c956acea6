# The test hosts' own copy of JUCE's hosting code. A host loads the built plug-in from disk as a
# DAW does, so it must never link the product library (two JUCE copies in one process). On Linux it
# also hosts LV2 (JUCE's bundled lilv), for the side-by-side benchmark against other plug-ins.
if(TARGET vorrel_host_juce)
    return()
endif()

add_library(vorrel_host_juce STATIC)
# The hosts' own sources get the project's warning flags; JUCE's module sources here do not.
target_link_libraries(vorrel_host_juce
    PRIVATE juce::juce_audio_processors juce::juce_audio_formats
    PUBLIC juce::juce_recommended_config_flags $<$<PLATFORM_ID:Linux>:juce::pkgconfig_JUCE_IMG_LINUX_DEPS>
    INTERFACE juce::juce_recommended_warning_flags)
target_compile_definitions(vorrel_host_juce PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=$<BOOL:$<PLATFORM_ID:Linux>>
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0)
target_include_directories(vorrel_host_juce INTERFACE $<TARGET_PROPERTY:vorrel_host_juce,INCLUDE_DIRECTORIES>)
# Hosts that talk VST3 themselves include Steinberg's headers, which are not ours to keep free of warnings.
target_include_directories(vorrel_host_juce SYSTEM INTERFACE
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_compile_definitions(vorrel_host_juce INTERFACE $<TARGET_PROPERTY:vorrel_host_juce,COMPILE_DEFINITIONS>)
if(COMMAND vorrel_link_windows_image_libs)
    vorrel_link_windows_image_libs(vorrel_host_juce)
endif()
