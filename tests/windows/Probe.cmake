# The VST3 test host. It carries its own copy of JUCE's hosting code and never links the product
# library; the same source is built natively (to write the reference render) and for Windows.

include(VorrelHostJuce)

add_executable(vorrel_vst3_probe "${CMAKE_CURRENT_LIST_DIR}/Vst3Probe.cpp")
target_include_directories(vorrel_vst3_probe PRIVATE "${PROJECT_SOURCE_DIR}"
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_link_libraries(vorrel_vst3_probe PRIVATE vorrel_host_juce ${CMAKE_DL_LIBS})
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_libraries(vorrel_vst3_probe PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
if(WIN32)
    target_link_libraries(vorrel_vst3_probe PRIVATE version)
endif()
