# The Windows installer (BUILD/Vorrel-<version>-win64-setup.exe), made with NSIS's makensis from the
# built bundles: target vorrel_installer. Names and numbers come from the plug-in's identity.
include("${CMAKE_CURRENT_LIST_DIR}/windows/InstallerLayout.cmake")

find_program(VORREL_MAKENSIS makensis)
# The setup program's icon and pictures are made from the skin with ImageMagick.
find_program(VORREL_IMAGEMAGICK NAMES magick convert)
set(VORREL_INSTALLER_LICENCE "" CACHE FILEPATH
    "A text file of the product's own licence terms, shown first on the installer's licence page")
vorrel_installer_file_name(installer_name "${PROJECT_VERSION}")
set(VORREL_INSTALLER "${CMAKE_BINARY_DIR}/${installer_name}")

if(VORREL_MAKENSIS AND VORREL_IMAGEMAGICK)
    set(aax_bundle "")
    if(TARGET vorrel_AAX)
        set(aax_bundle "${VORREL_AAX_ARTEFACT}")
    endif()
    vorrel_installer_arguments(installer_arguments
        MAKENSIS "${VORREL_MAKENSIS}" IMAGEMAGICK "${VORREL_IMAGEMAGICK}" JUCE_MODULES "${JUCE_MODULES_DIR}" VERSION "${PROJECT_VERSION}" OUTPUT "${VORREL_INSTALLER}"
        WORK_DIR "${CMAKE_BINARY_DIR}/installer" VST3_BUNDLE "${VORREL_VST3_ARTEFACT}"
        AAX_BUNDLE "${aax_bundle}" PRODUCT_LICENCE "${VORREL_INSTALLER_LICENCE}")
    add_custom_target(vorrel_installer
        COMMAND ${CMAKE_COMMAND} ${installer_arguments}
        BYPRODUCTS "${VORREL_INSTALLER}"
        VERBATIM)
else()
    add_custom_target(vorrel_installer
        COMMAND ${CMAKE_COMMAND} -E echo "The installer needs makensis and ImageMagick: apt-get install nsis imagemagick"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
endif()
add_dependencies(vorrel_installer vorrel_vst3)
if(TARGET vorrel_aax)
    add_dependencies(vorrel_installer vorrel_aax)
endif()
