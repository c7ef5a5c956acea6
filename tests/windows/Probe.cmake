# The VST3 test host. It carries its own copy of JUCE's hosting code and never links the product
# library; the same source is built natively (to write the reference render) and for Windows.

include(VorrelHostJuce)

add_executable(vorrel_vst3_probe "${CMAKE_CURRENT_LIST_DIR}/Vst3Probe.cpp")
target_include_directories(vorrel_vst3_probe PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(vorrel_vst3_probe PRIVATE vorrel_host_juce ${CMAKE_DL_LIBS})
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_libraries(vorrel_vst3_probe PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
if(WIN32)
    target_link_libraries(vorrel_vst3_probe PRIVATE version)
endif()

# In the Windows build, the vector maths alone, with the product's per-file instruction-set options,
# the helper that holds the plug-in loaded while the installer runs and the one that clicks through
# the installer's pages.
if(WIN32)
    foreach(helper IN ITEMS hold_library:HoldLibrary click_through:ClickThrough)
        string(REPLACE ":" ";" helper "${helper}")
        list(GET helper 0 name)
        list(GET helper 1 source)
        add_executable(vorrel_${name} "${CMAKE_CURRENT_LIST_DIR}/${source}.cpp")
        if(MINGW)
            target_link_options(vorrel_${name} PRIVATE -municode) # wmain
        endif()
        target_link_libraries(vorrel_${name} PRIVATE juce::juce_recommended_warning_flags)
    endforeach()

    add_executable(vorrel_maths_probe "${CMAKE_CURRENT_LIST_DIR}/MathsProbe.cpp"
        "${PROJECT_SOURCE_DIR}/dsp/blocks/VectorMaths.cpp" "${VORREL_AVX2_MATHS_SOURCE}")
    target_include_directories(vorrel_maths_probe PRIVATE "${PROJECT_SOURCE_DIR}")
    if(VORREL_AVX2_MATHS_OPTIONS)
        set_source_files_properties("${VORREL_AVX2_MATHS_SOURCE}" PROPERTIES COMPILE_OPTIONS
            "${VORREL_AVX2_MATHS_OPTIONS}")
        target_compile_definitions(vorrel_maths_probe PRIVATE VORREL_HAS_AVX2_MATHS=1)
    endif()
endif()
