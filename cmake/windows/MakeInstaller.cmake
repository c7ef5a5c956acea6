# Builds the Windows installer from built plug-in bundles with makensis. The installer script
# (installer.nsi) gets every name from here; this writes what it includes: the licence page's text,
# the icon and the welcome picture, and, per bundle, the list of its files, which the uninstaller
# removes one by one and both check for a host that still holds them.
#
#   cmake -DMAKENSIS=... -DIMAGEMAGICK=... -DOUTPUT=setup.exe -DWORK_DIR=... -DVERSION=1.2.1
#         -DPRODUCT_NAME=... -DCOMPANY_NAME=... -DCOMPANY_WEBSITE=... -DINSTALL_FOLDER=...
#         -DUNINSTALLER_NAME=... -DUNINSTALL_KEY=... -DVST3_BUNDLE=... [-DAAX_BUNDLE=...] -DSKIN=...
#         -DFONT=... -DFONT_LICENCE=... -DJUCE_MODULES=... [-DPRODUCT_LICENCE=...] -P MakeInstaller.cmake
cmake_minimum_required(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/InstallerArt.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/InstallerNotices.cmake")

foreach(required MAKENSIS IMAGEMAGICK OUTPUT WORK_DIR VERSION PRODUCT_NAME COMPANY_NAME COMPANY_WEBSITE
                 INSTALL_FOLDER UNINSTALLER_NAME UNINSTALL_KEY VST3_BUNDLE SKIN FONT FONT_LICENCE JUCE_MODULES)
    if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
        message(FATAL_ERROR "MakeInstaller.cmake needs -D${required}=...")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${VST3_BUNDLE}")
    message(FATAL_ERROR "no VST3 bundle at ${VST3_BUNDLE}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Two macros per bundle, NAME_CHECK and NAME_REMOVE, taking the bundle's installed folder: one pushes
# every file to the in-use check, the other deletes every file, then the folders deepest first
# (each only if nothing else is left in it).
function(write_bundle_macros name bundle out)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${bundle}" "${bundle}/*")
    set(files)
    set(folders)
    foreach(entry IN LISTS entries)
        string(REPLACE "/" "\\" windows_entry "${entry}")
        if(IS_DIRECTORY "${bundle}/${entry}")
            list(APPEND folders "${windows_entry}")
        else()
            list(APPEND files "${windows_entry}")
        endif()
    endforeach()
    list(SORT files)
    list(SORT folders)
    list(REVERSE folders) # a folder after everything inside it

    set(text "!macro ${name}_CHECK ROOT PREFIX\n")
    foreach(file IN LISTS files)
        string(APPEND text "  Push \"\${ROOT}\\${file}\"\n  Call \${PREFIX}WaitUntilReplaceable\n")
    endforeach()
    string(APPEND text "!macroend\n\n!macro ${name}_REMOVE ROOT\n")
    foreach(file IN LISTS files)
        string(APPEND text "  Delete \"\${ROOT}\\${file}\"\n")
    endforeach()
    foreach(folder IN LISTS folders)
        string(APPEND text "  RMDir \"\${ROOT}\\${folder}\"\n")
    endforeach()
    string(APPEND text "  RMDir \"\${ROOT}\"\n!macroend\n\n")
    file(APPEND "${out}" "${text}")
endfunction()

set(file_list "${WORK_DIR}/bundle-files.nsh")
file(WRITE "${file_list}" "; Made by MakeInstaller.cmake from the built bundles.\n\n")
write_bundle_macros(VST3 "${VST3_BUNDLE}" "${file_list}")
set(defines)
if(AAX_BUNDLE)
    write_bundle_macros(AAX "${AAX_BUNDLE}" "${file_list}")
    list(APPEND defines "-DAAX_BUNDLE=${AAX_BUNDLE}")
endif()

vorrel_installer_licence_text(licence_text PRODUCT_LICENCE "${PRODUCT_LICENCE}" FONT_LICENCE "${FONT_LICENCE}"
    JUCE_MODULES "${JUCE_MODULES}" PRODUCT_NAME "${PRODUCT_NAME}" COMPANY_NAME "${COMPANY_NAME}"
    VERSION "${VERSION}" WEBSITE "${COMPANY_WEBSITE}")
set(licence "${WORK_DIR}/licence.txt")
file(WRITE "${licence}" "${licence_text}")
if(PRODUCT_LICENCE)
    list(APPEND defines -DPRODUCT_TERMS)
endif()

vorrel_make_installer_art(IMAGEMAGICK "${IMAGEMAGICK}" SKIN "${SKIN}" FONT "${FONT}"
    PRODUCT_NAME "${PRODUCT_NAME}" WORK_DIR "${WORK_DIR}")

execute_process(
    COMMAND "${MAKENSIS}" -V2 -NOCD
        "-DOUTPUT=${OUTPUT}"
        "-DVERSION=${VERSION}"
        "-DPRODUCT_NAME=${PRODUCT_NAME}"
        "-DCOMPANY_NAME=${COMPANY_NAME}"
        "-DCOMPANY_WEBSITE=${COMPANY_WEBSITE}"
        "-DINSTALL_FOLDER=${INSTALL_FOLDER}"
        "-DUNINSTALLER_NAME=${UNINSTALLER_NAME}"
        "-DUNINSTALL_KEY=${UNINSTALL_KEY}"
        "-DVST3_BUNDLE=${VST3_BUNDLE}"
        "-DLICENCE=${licence}"
        "-DICON=${VORREL_INSTALLER_ICON}"
        "-DWELCOME_BITMAP=${VORREL_INSTALLER_WELCOME_BITMAP}"
        "-DFILE_LIST=${file_list}"
        ${defines}
        "${CMAKE_CURRENT_LIST_DIR}/installer.nsi"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "makensis failed (${failed})")
endif()
