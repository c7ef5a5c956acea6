# What each deliverable shows the outside world: its export list, the LV2 metadata, the AAX
# identity, and on Windows the image libraries and the cross-built test host.

# A plug-in's dynamic table holds its entry points and nothing else; without a version script the
# statically linked JUCE and libstdc++ leak weak template symbols into it.
function(vorrel_restrict_exports target map)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TARGET ${target})
        target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
        if(VORREL_SANITIZERS)
            # An instrumented plug-in leaves the sanitizer runtime to the host executable.
            target_link_options(${target} PRIVATE "LINKER:-z,undefs")
        endif()
    endif()
endfunction()

vorrel_restrict_exports(vorrel_VST3 "${CMAKE_CURRENT_LIST_DIR}/exports/vst3-linux.map")
vorrel_restrict_exports(vorrel_LV2 "${CMAKE_CURRENT_LIST_DIR}/exports/lv2-linux.map")

if(WIN32)
    vorrel_link_windows_image_libs(vorrel)
    vorrel_add_version_resource(vorrel_VST3 "${VORREL_PRODUCT_NAME}.vst3")
endif()

include(Lv2Metadata)
include(Aax)

# The Windows test host, built only inside the cross build that tests/windows drives.
option(VORREL_BUILD_WINDOWS_PROBE "Build the VST3 test host along with a Windows build" OFF)
if(WIN32 AND VORREL_BUILD_WINDOWS_PROBE)
    include("${PROJECT_SOURCE_DIR}/tests/windows/Probe.cmake")
endif()
