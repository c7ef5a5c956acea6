# Shared by the install and package tests. The checks append to `errors` in the caller's scope.

# Runs a command, ending the test if it fails; its output is left in `run_output`.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "${ARGN} failed:\n${out}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Without Avid's SDK nothing of the AAX format may be built, installed or packed: a host that
# finds a file named like an AAX plug-in (or in Avid's plug-in folder) tries to load it.
#   vorrel_expect_no_aax("<relative paths, one a line or a list>" "<where they came from>")
# The paths must be relative to the tree they list (the checkout's own folder name may hold anything).
function(vorrel_expect_no_aax paths where)
    string(REPLACE "\n" ";" paths "${paths}")
    set(found)
    foreach(path IN LISTS paths)
        string(TOLOWER "${path}" lower)
        if(lower MATCHES "aax|/avid/|^avid/")
            list(APPEND found "${path}")
        endif()
    endforeach()
    if(found)
        list(JOIN found ", " text)
        set(errors ${errors} "${where} holds AAX files: ${text}" PARENT_SCOPE)
    endif()
endfunction()

# The LV2 metadata a host reads is the completed metadata of the built (and validated) bundle.
#   vorrel_expect_lv2_metadata_of("<built bundle>" "<installed bundle>")
function(vorrel_expect_lv2_metadata_of built installed)
    foreach(ttl manifest.ttl dsp.ttl ui.ttl)
        if(NOT EXISTS "${installed}/${ttl}")
            list(APPEND errors "missing ${installed}/${ttl}")
            continue()
        endif()
        file(SHA256 "${built}/${ttl}" built_hash)
        file(SHA256 "${installed}/${ttl}" installed_hash)
        if(NOT built_hash STREQUAL installed_hash)
            list(APPEND errors "${installed}/${ttl} differs from the built ${built}/${ttl}")
        endif()
    endforeach()
    set(errors ${errors} PARENT_SCOPE)
endfunction()
