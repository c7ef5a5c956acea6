# Running Windows programs under Wine from a test script: a fresh prefix of the test's own, with no
# display and a home folder inside the scratch folder (so Wine links no real user folder into it).
#   wine_fresh_prefix(SCRATCH)   then   wine_run(...), wine_reg_value(...), drive_c_listing(...)
# Needs WINE (wine64) and WINESERVER set by the caller.

function(wine_fresh_prefix scratch)
    file(REMOVE_RECURSE "${scratch}")
    file(MAKE_DIRECTORY "${scratch}/home")
    set(ENV{WINEPREFIX} "${scratch}/prefix")
    set(ENV{HOME} "${scratch}/home")
    set(ENV{WINEDEBUG} "-all")
    set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
    unset(ENV{DISPLAY})
    wine_run(status wineboot --init)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "wineboot failed (${status})")
    endif()
    set(WINE_DRIVE_C "${scratch}/prefix/drive_c" PARENT_SCOPE)
endfunction()

# Runs a program and waits for every process it started (an uninstaller goes on in a copy of itself).
function(wine_run status_var)
    execute_process(COMMAND "${WINE}" ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    execute_process(COMMAND "${WINESERVER}" -w)
    set(${status_var} "${status}" PARENT_SCOPE)
    set(WINE_OUTPUT "${output}" PARENT_SCOPE)
endfunction()

# A value of a key in HKEY_LOCAL_MACHINE's 64-bit (or, with VIEW 32, 32-bit) view: its data, or
# NOTFOUND when the key or the value is missing. DWORDs read as 0x... as reg prints them.
function(wine_reg_value out_var key name)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "VIEW" "")
    set(view 64)
    if(arg_VIEW)
        set(view ${arg_VIEW})
    endif()
    execute_process(COMMAND "${WINE}" reg query "HKLM\\${key}" /v "${name}" /reg:${view}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET)
    set(value NOTFOUND)
    if(status EQUAL 0 AND output MATCHES "\n +${name} +REG_[A-Z_]+ +([^\r\n]*)")
        set(value "${CMAKE_MATCH_1}")
    endif()
    set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

function(wine_key_exists out_var key)
    execute_process(COMMAND "${WINE}" reg query "HKLM\\${key}" /reg:64 RESULT_VARIABLE status
        OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
        set(${out_var} TRUE PARENT_SCOPE)
    else()
        set(${out_var} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Every file and folder under drive_c, but Windows' own folder and the temporary folders (an NSIS
# uninstaller leaves its running copy there until the next restart, as on Windows). The user's
# Documents and other personal folders are links into the home folder, which this does not follow.
function(drive_c_listing out_var)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${WINE_DRIVE_C}" "${WINE_DRIVE_C}/*")
    list(FILTER entries EXCLUDE REGEX "^windows(/|$)")
    list(FILTER entries EXCLUDE REGEX "^users/[^/]+/(Temp|AppData/Local/Temp)(/|$)")
    list(SORT entries)
    set(${out_var} "${entries}" PARENT_SCOPE)
endfunction()

# The files of a folder, each with its content's hash: "relative/path sha256".
function(folder_digest out_var folder)
    file(GLOB_RECURSE files RELATIVE "${folder}" "${folder}/*")
    list(SORT files)
    set(digest)
    foreach(file IN LISTS files)
        file(SHA256 "${folder}/${file}" hash)
        list(APPEND digest "${file} ${hash}")
    endforeach()
    set(${out_var} "${digest}" PARENT_SCOPE)
endfunction()
