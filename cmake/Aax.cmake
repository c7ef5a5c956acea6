# The AAX identity JUCE's AAX wrapper publishes: the effect identifier and the effect category
# (0x2000 in the AAX category bit set); the rest (names, codes, version) is the plug-in's own.
# JUCE reads these at generate time, so they are set whether or not the SDK was given.
set(VORREL_AAX_IDENTIFIER "${VORREL_BUNDLE_ID}")
set(VORREL_AAX_CATEGORY 0x2000)

math(EXPR aax_category_decimal "${VORREL_AAX_CATEGORY}")
set_target_properties(vorrel PROPERTIES
    JUCE_AAX_IDENTIFIER "${VORREL_AAX_IDENTIFIER}"
    JUCE_AAX_CATEGORY ${aax_category_decimal})

if(TARGET vorrel_AAX)
    add_custom_target(vorrel_aax ALL)
    add_dependencies(vorrel_aax vorrel_AAX)
endif()
