# Installation and packages.
#
# Linux: `cmake --install build` puts the plug-ins where hosts look for a single user's plug-ins
# (~/.vst3, ~/.lv2) and the programs into ~/.local/bin; any other prefix (e.g. --prefix /usr)
# gives the system layout <prefix>/lib/vst3, <prefix>/lib/lv2, <prefix>/bin, which is also what
# the Debian package holds. Windows: the prefix is the common files folder ("C:/Program
# Files/Common Files"), which holds VST3/ (and Avid/Audio/Plug-Ins/ for an AAX built with the SDK);
# the zip holds the VST3 bundle alone, to be copied into its VST3 folder; the installer
# (WindowsInstaller.cmake) puts the same there and registers itself with Windows.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND DEFINED ENV{HOME})
        set(CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH "Install prefix (your home folder: per-user install)" FORCE)
    elseif(WIN32)
        set(CMAKE_INSTALL_PREFIX "C:/Program Files/Common Files" CACHE PATH "Install prefix (the common files folder)" FORCE)
    endif()
endif()

get_target_property(VORREL_VST3_ARTEFACT vorrel_VST3 JUCE_PLUGIN_ARTEFACT_FILE)

if(WIN32)
    install(DIRECTORY "${VORREL_VST3_ARTEFACT}" DESTINATION VST3 USE_SOURCE_PERMISSIONS)
    if(TARGET vorrel_AAX)
        get_target_property(VORREL_AAX_ARTEFACT vorrel_AAX JUCE_PLUGIN_ARTEFACT_FILE)
        install(DIRECTORY "${VORREL_AAX_ARTEFACT}" DESTINATION Avid/Audio/Plug-Ins USE_SOURCE_PERMISSIONS)
    endif()

    # The VST3 bundle as a zip, its folder at the top.
    set(VORREL_VST3_ZIP "${CMAKE_BINARY_DIR}/${VORREL_PRODUCT_NAME}-${PROJECT_VERSION}-win64-vst3.zip")
    get_filename_component(vst3_parent "${VORREL_VST3_ARTEFACT}" DIRECTORY)
    get_filename_component(vst3_name "${VORREL_VST3_ARTEFACT}" NAME)
    add_custom_target(vorrel_vst3_zip
        COMMAND ${CMAKE_COMMAND} -E rm -f "${VORREL_VST3_ZIP}"
        COMMAND ${CMAKE_COMMAND} -E tar cf "${VORREL_VST3_ZIP}" --format=zip "${vst3_name}"
        WORKING_DIRECTORY "${vst3_parent}"
        BYPRODUCTS "${VORREL_VST3_ZIP}"
        VERBATIM)
    add_dependencies(vorrel_vst3_zip vorrel_vst3)

    # cpack makes a zip of what the install puts down, laid out as in the common files folder.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)

    # What a producer runs: the setup program.
    include(WindowsInstaller)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The layout is chosen when installing, so `cmake --install --prefix` and CPack both get it.
    install(CODE [[
        string(REGEX REPLACE "(.)/+$" "\\1" vorrel_prefix "${CMAKE_INSTALL_PREFIX}")
        string(REGEX REPLACE "(.)/+$" "\\1" vorrel_home "$ENV{HOME}")
        if(vorrel_prefix STREQUAL vorrel_home)
            set(VORREL_VST3_DIR ".vst3")
            set(VORREL_LV2_DIR ".lv2")
            set(VORREL_BIN_DIR ".local/bin")
            set(VORREL_APP_DIR ".local/lib/vorrel")
        else()
            set(VORREL_VST3_DIR "lib/vst3")
            set(VORREL_LV2_DIR "lib/lv2")
            set(VORREL_BIN_DIR "bin")
            set(VORREL_APP_DIR "lib/vorrel")
        endif()
    ]])

    install(DIRECTORY "${VORREL_VST3_ARTEFACT}" DESTINATION "\${VORREL_VST3_DIR}" USE_SOURCE_PERMISSIONS)

    if(TARGET vorrel_LV2)
        get_target_property(VORREL_LV2_ARTEFACT vorrel_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
        install(DIRECTORY "${VORREL_LV2_ARTEFACT}" DESTINATION "\${VORREL_LV2_DIR}" USE_SOURCE_PERMISSIONS)
    endif()
    if(TARGET vorrel_Standalone)
        # The app finds its pictures in a "Resources" folder beside itself, so it lives in a folder of
        # its own with them; the command on the path is a small script that starts it there.
        install(PROGRAMS "$<TARGET_FILE:vorrel_Standalone>" DESTINATION "\${VORREL_APP_DIR}")
        install(DIRECTORY "${PROJECT_SOURCE_DIR}/skin/" DESTINATION "\${VORREL_APP_DIR}/Resources")
        configure_file("${PROJECT_SOURCE_DIR}/cmake/vorrel-app.sh.in" "${CMAKE_BINARY_DIR}/vorrel-app.sh" @ONLY)
        install(PROGRAMS "${CMAKE_BINARY_DIR}/vorrel-app.sh" DESTINATION "\${VORREL_BIN_DIR}" RENAME vorrel)
    endif()
    if(TARGET vorrel_render)
        install(PROGRAMS "$<TARGET_FILE:vorrel_render>" DESTINATION "\${VORREL_BIN_DIR}")
    endif()

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_NAME vorrel)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORREL_COMPANY_NAME} <${VORREL_COMPANY_EMAIL}>")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VORREL_COMPANY_WEBSITE}")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # JUCE opens the X11 libraries at run time, so the library scan cannot see them.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1")
endif()

# Everything the install puts down and nothing else (no tests, benchmarks or instrumented trees):
# what scripts/run.sh builds before it installs.
add_custom_target(vorrel_product)
foreach(deliverable vorrel_VST3 vorrel_LV2 vorrel_Standalone vorrel_render vorrel_AAX)
    if(TARGET ${deliverable})
        add_dependencies(vorrel_product ${deliverable})
    endif()
endforeach()

# Removes what the last `cmake --install` put down, using its manifest.
add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
            -P "${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake"
    VERBATIM)

set(CPACK_PACKAGE_NAME "${VORREL_PRODUCT_NAME}")
set(CPACK_PACKAGE_VENDOR "${VORREL_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VORREL_PRODUCT_NAME}: an underwater effect (VST3, LV2, standalone, renderer)")
set(CPACK_PACKAGE_CONTACT "${VORREL_COMPANY_EMAIL}")
set(CPACK_OUTPUT_FILE_PREFIX "")
include(CPack)
