# The AAX deliverable `vorrel_aax`. Its identity: the effect identifier, and the effect category
# (0x2000 in the AAX category bit set); the rest (names, codes, version) is the plug-in's own.
set(VORREL_AAX_IDENTIFIER "${VORREL_BUNDLE_ID}")
set(VORREL_AAX_CATEGORY 0x2000)

# JUCE reads these when it writes the AAX wrapper's settings (at generate time).
math(EXPR aax_category_decimal "${VORREL_AAX_CATEGORY}")
set_target_properties(vorrel PROPERTIES
    JUCE_AAX_IDENTIFIER "${VORREL_AAX_IDENTIFIER}"
    JUCE_AAX_CATEGORY ${aax_category_decimal})

if(TARGET vorrel_AAX)
    add_custom_target(vorrel_aax ALL)
    add_dependencies(vorrel_aax vorrel_AAX)
    return()
endif()

# Without the SDK: a shared library on the project's own entry layer (plugin/aax), in the
# .aaxplugin bundle layout, with the skin beside the binary as in the VST3 bundle.
if(WIN32)
    set(aax_arch x64)
    set(aax_suffix .aaxplugin)
else()
    set(aax_arch "${CMAKE_SYSTEM_PROCESSOR}-linux")
    set(aax_suffix .so)
endif()
set(VORREL_AAX_BUNDLE_DIR "${CMAKE_BINARY_DIR}/vorrel_artefacts/$<CONFIG>/AAX/${VORREL_PRODUCT_NAME}.aaxplugin")

add_library(vorrel_aax SHARED "${PROJECT_SOURCE_DIR}/plugin/aax/AaxEntryPoints.cpp" "${PROJECT_SOURCE_DIR}/plugin/aax/AaxEntryPoints.h")
target_link_libraries(vorrel_aax PRIVATE vorrel)
target_compile_definitions(vorrel_aax PRIVATE
    VORREL_AAX_IDENTIFIER="${VORREL_AAX_IDENTIFIER}"
    VORREL_AAX_CATEGORY=${VORREL_AAX_CATEGORY})
set_target_properties(vorrel_aax PROPERTIES
    OUTPUT_NAME "${VORREL_PRODUCT_NAME}"
    PREFIX ""
    SUFFIX "${aax_suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${VORREL_AAX_BUNDLE_DIR}/Contents/${aax_arch}"
    RUNTIME_OUTPUT_DIRECTORY "${VORREL_AAX_BUNDLE_DIR}/Contents/${aax_arch}")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(vorrel_aax PRIVATE "LINKER:--no-undefined")
    vorrel_restrict_exports(vorrel_aax "${CMAKE_CURRENT_LIST_DIR}/exports/aax-linux.map")
elseif(WIN32)
    vorrel_add_version_resource(vorrel_aax "${VORREL_PRODUCT_NAME}.aaxplugin")
endif()

add_custom_command(TARGET vorrel_aax POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VORREL_AAX_BUNDLE_DIR}/Contents/Resources"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${PROJECT_SOURCE_DIR}/skin" "${VORREL_AAX_BUNDLE_DIR}/Contents/Resources"
    VERBATIM)
