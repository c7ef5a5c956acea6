# Checks a Windows plug-in library from the outside: exactly its entry points exported, only
# Windows' own DLLs imported (the C++ runtime and the image libraries are linked in), the skin
# inside the bundle, and, if ZIP is given, the zip holding the VST3 bundle.
#   cmake -DDLL=... "-DEXPORTS=a;b" -DBUNDLE=... -DSKIN=... [-DZIP=...] -P CheckDll.cmake

cmake_minimum_required(VERSION 3.22)

set(system_dlls
    advapi32 comctl32 comdlg32 crypt32 d2d1 d3d11 dwmapi dwrite dxgi gdi32 gdiplus imm32 kernel32
    msvcrt ole32 oleaut32 opengl32 rpcrt4 setupapi shell32 shlwapi user32 uuid version winhttp
    wininet winmm ws2_32 wsock32)

find_program(OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read ${DLL}")
endif()

set(errors)

# The export name table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${dump}")
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [A-Za-z_0-9@]+" exports "${names}")
list(TRANSFORM exports REPLACE "^.*\\] " "")
list(SORT exports)
message(STATUS "exports: ${exports}")
set(expected ${EXPORTS})
list(SORT expected)
if(NOT exports STREQUAL expected)
    list(APPEND errors "exports are '${exports}', expected '${expected}'")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
message(STATUS "imports: ${imports}")
if(NOT imports)
    list(APPEND errors "no import table found")
endif()
foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" name)
    string(REGEX REPLACE "\\.dll$" "" name "${name}")
    if(NOT name IN_LIST system_dlls)
        list(APPEND errors "imports ${dll}, which is not part of Windows")
    endif()
endforeach()

file(GLOB_RECURSE skin_files RELATIVE "${SKIN}" "${SKIN}/*")
foreach(file IN LISTS skin_files)
    if(NOT EXISTS "${BUNDLE}/Contents/Resources/${file}")
        list(APPEND errors "skin file ${file} missing from ${BUNDLE}/Contents/Resources")
    endif()
endforeach()
message(STATUS "skin files in the bundle: ${skin_files}")

if(NOT ZIP)
    # no package to look at
elseif(NOT EXISTS "${ZIP}")
    list(APPEND errors "${ZIP} was not made")
else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${ZIP}" OUTPUT_VARIABLE listing)
    foreach(entry "Vorrel.vst3/Contents/x86_64-win/Vorrel.vst3" "Vorrel.vst3/Contents/Resources/")
        string(FIND "${listing}" "${entry}" at)
        if(at LESS 0)
            list(APPEND errors "${ZIP} lacks ${entry}")
        endif()
    endforeach()
endif()

if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Windows VST3 check failed:\n  ${text}")
endif()
