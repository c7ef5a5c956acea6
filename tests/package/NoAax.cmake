# Without Avid's SDK nothing of the AAX format may be built, installed or packed: a host that
# finds a file named like an AAX plug-in (or in Avid's plug-in folder) tries to load it.
#   vorrel_expect_no_aax("<relative paths, one a line or a list>" "<where they came from>")
# appends to `errors` in the caller's scope. The paths must be relative to the tree they list (the
# checkout's own folder name may hold anything).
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
