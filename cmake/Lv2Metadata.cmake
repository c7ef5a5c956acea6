# JUCE's LV2 helper writes the bundle's metadata (manifest.ttl, dsp.ttl, ui.ttl) after every link of
# the LV2 library; lv2/complete_metadata.py mends it right after, so the built, installed and
# packaged bundle all carry valid metadata.
if(NOT TARGET vorrel_LV2)
    return()
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_custom_command(TARGET vorrel_LV2 POST_BUILD
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/lv2/complete_metadata.py" "${VORREL_LV2_BUNDLE_DIR}"
    VERBATIM)
