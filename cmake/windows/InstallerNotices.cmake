# The text of the installer's licence page (MakeInstaller.cmake includes this): the product's own
# terms when the build was given them, then the notices of everything the Windows DLL is built
# from, each quoted from the file that carries it on the build machine (Debian's packages and the
# JUCE modules they ship), never typed here.
#
#   vorrel_installer_licence_text(OUT_VAR PRODUCT_LICENCE FONT_LICENCE JUCE_MODULES PRODUCT_NAME
#                                 COMPANY_NAME VERSION WEBSITE)

# Title, then the file; "comment:" before a file takes only its first comment block (a JUCE module
# header states its terms there, above the code).
set(vorrel_installer_notices
    "JUCE: juce_core, juce_events, juce_audio_basics and juce_audio_devices"
    "comment:@JUCE@/juce_core/juce_core.h"
    "JUCE: every other module"
    "comment:@JUCE@/juce_gui_basics/juce_gui_basics.h"
    "The VST3 SDK inside JUCE"
    "@JUCE@/juce_audio_processors/format_types/VST3_SDK/LICENSE.txt"
    "The VST3 SDK's base and public.sdk parts"
    "@JUCE@/juce_audio_processors/format_types/VST3_SDK/base/LICENSE.txt"
    "libpng 1.6, cross-built from Debian's source package and linked in"
    "/usr/share/doc/libpng-dev/copyright"
    "libjpeg-turbo, cross-built from Debian's source package and linked in"
    "/usr/share/doc/libjpeg62-turbo-dev/copyright"
    "zlib for MinGW-w64, linked in"
    "/usr/share/doc/libz-mingw-w64-dev/copyright"
    "The MinGW-w64 runtime and winpthreads, linked in"
    "/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "The DM Sans typeface"
    "@FONT@")
set(vorrel_installer_gpl "/usr/share/common-licenses/GPL-3")

function(vorrel_installer_licence_text out_var)
    cmake_parse_arguments(PARSE_ARGV 1 arg ""
        "PRODUCT_LICENCE;FONT_LICENCE;JUCE_MODULES;PRODUCT_NAME;COMPANY_NAME;VERSION;WEBSITE" "")
    set(rule "================================================================================")

    set(text "")
    if(arg_PRODUCT_LICENCE)
        file(READ "${arg_PRODUCT_LICENCE}" text)
        string(APPEND text "\n\n${rule}\n\n")
    endif()
    string(APPEND text "${arg_PRODUCT_NAME} ${arg_VERSION}, ${arg_COMPANY_NAME} (${arg_WEBSITE})\n\n"
        "${arg_PRODUCT_NAME} is built with JUCE 7.0.5, the VST3 SDK inside it, libpng, libjpeg-turbo, zlib, "
        "the MinGW-w64 runtime and GCC's C++ library, and shows its values in the DM Sans typeface. Each "
        "comes under its own terms, quoted below from the files that carry them. JUCE's modules and the "
        "VST3 SDK are each offered under two licences: their makers' own or the GNU General Public License "
        "version 3 (GPL v3). ")
    if(arg_PRODUCT_LICENCE)
        string(APPEND text "The terms above are ${arg_COMPANY_NAME}'s own for this copy of ${arg_PRODUCT_NAME}.")
    else()
        string(APPEND text "This build was given no terms of ${arg_COMPANY_NAME}'s own, so it uses JUCE and "
            "the VST3 SDK under the GPL v3 and is itself distributed under the GPL v3, whose full text ends this "
            "page.")
    endif()
    string(APPEND text " GCC's C++ and support libraries are under the GPL v3 with the GCC Runtime Library "
        "Exception, which asks nothing of a program built with them.\n")

    set(notices ${vorrel_installer_notices})
    if(NOT arg_PRODUCT_LICENCE)
        list(APPEND notices "The GNU General Public License version 3" "${vorrel_installer_gpl}")
    endif()
    list(LENGTH notices count)
    math(EXPR last "${count} - 1")
    foreach(title_at RANGE 0 ${last} 2)
        math(EXPR file_at "${title_at} + 1")
        list(GET notices ${title_at} title)
        list(GET notices ${file_at} source)
        set(first_comment OFF)
        if(source MATCHES "^comment:(.*)")
            set(first_comment ON)
            set(source "${CMAKE_MATCH_1}")
        endif()
        string(REPLACE "@JUCE@" "${arg_JUCE_MODULES}" source "${source}")
        string(REPLACE "@FONT@" "${arg_FONT_LICENCE}" source "${source}")
        if(NOT EXISTS "${source}")
            message(FATAL_ERROR "The installer's notice '${title}' is quoted from ${source}, which is missing "
                                "(scripts/setup.sh installs the packages that carry the notices)")
        endif()
        file(READ "${source}" quoted)
        string(REPLACE "\r\n" "\n" quoted "${quoted}")
        if(first_comment)
            string(FIND "${quoted}" "*/" end)
            string(SUBSTRING "${quoted}" 0 ${end} quoted)
            string(REGEX REPLACE "^/\\*[ =\n]*\n" "" quoted "${quoted}")
            string(REGEX REPLACE "[\n =]+$" "" quoted "${quoted}")
        endif()
        # Where it was quoted from, as a reader would look it up.
        set(origin "${source}")
        string(REPLACE "${arg_JUCE_MODULES}/" "JUCE 7.0.5, modules/" origin "${origin}")
        string(REGEX REPLACE "^/usr/share/doc/([^/]+)/copyright$" "Debian 12 package \\1, copyright file"
            origin "${origin}")
        string(REGEX REPLACE "^/usr/share/common-licenses/" "Debian 12, common-licenses/" origin "${origin}")
        get_filename_component(font_folder "${arg_FONT_LICENCE}" DIRECTORY)
        string(REPLACE "${font_folder}/" "${arg_PRODUCT_NAME}'s sources, resources/" origin "${origin}")
        string(APPEND text "\n${rule}\n${title}\n(from ${origin})\n${rule}\n\n${quoted}\n")
    endforeach()
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()
