# The Windows installer under Wine, one case per run, each in a fresh Wine prefix:
#   install            silent install: exactly the built bundle in Common Files\VST3, the uninstaller
#                      in its folder, the Add/Remove Programs values and the product's icon on the
#                      setup program and the uninstaller; the installed copy loads in the VST3 probe
#   upgrade            over an older version: one copy, the new files, no file of the old one left
#   reinstall          over the same version: exit 0, the same files and entry, nothing added
#   downgrade_refused  over a newer version, silently: exit 1638 and nothing changed
#   downgrade_allowed  the same with /ALLOWDOWNGRADE: this version replaces the newer one
#   uninstall          the registered quiet uninstall leaves no file or key of ours, and the user's presets
#   in_use             while a program holds the installed plug-in, install and uninstall stop and change
#                      nothing; once it lets go, the install goes through
#   pages              the interactive setup and uninstaller clicked through page by page (needs a
#                      display): a first install, a reinstall, a downgrade declined and accepted, and
#                      the removal; each page's texts are checked, and printed with the test's output
#
#   cmake -DCASE=... -DSOURCE_DIR=... -DSCRATCH=... -DWINE=... -DWINESERVER=... -DVERSION=...
#         -DINSTALLER=... -DBUNDLE=... [-DICON=...] [-DOLDER_INSTALLER=... -DOLDER_BUNDLE=... -DOLDER_VERSION=...]
#         [-DNEWER_INSTALLER=... -DNEWER_BUNDLE=... -DNEWER_VERSION=...] [-DPROBE=...] [-DHOLD=...]
#         [-DCLICK=...] -P InstallerTest.cmake
cmake_minimum_required(VERSION 3.22)
include("${SOURCE_DIR}/cmake/VorrelIdentity.cmake")
include("${SOURCE_DIR}/cmake/windows/InstallerLayout.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/WineSupport.cmake")

# expect("CONDITION" "message"): the condition as if() takes it, read afresh (quotes and all).
set(errors)
macro(expect condition message)
    cmake_language(EVAL CODE "if(${condition})\nset(expect_held TRUE)\nelse()\nset(expect_held FALSE)\nendif()")
    if(NOT expect_held)
        list(APPEND errors "${message}")
    endif()
endmacro()

function(windows_path out_var linux_path)
    string(REPLACE "/" "\\" path "Z:${linux_path}")
    set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

string(REPLACE "\\" "/" install_folder "${VORREL_INSTALL_FOLDER}")
get_filename_component(bundle_name "${BUNDLE}" NAME)
set(vst3_folder "Program Files/Common Files/VST3")
set(installed_bundle "${vst3_folder}/${bundle_name}")
set(uninstaller "Program Files/${install_folder}/${VORREL_UNINSTALLER_NAME}")
string(REPLACE "/" "\\" uninstaller_windows "C:/${uninstaller}")
set(installed_dll "C:\\Program Files\\Common Files\\VST3\\${bundle_name}\\Contents\\x86_64-win\\${bundle_name}")
windows_path(installer "${INSTALLER}")
foreach(kind older newer)
    string(TOUPPER "${kind}" upper)
    if(${upper}_INSTALLER)
        windows_path(${kind}_installer "${${upper}_INSTALLER}")
    endif()
endforeach()
# What a setup refusing to replace a newer version exits with; Wine hands on only its low 8 bits
# (the click-through helper prints the whole status).
set(error_product_version 1638)
math(EXPR wine_error_product_version "${error_product_version} % 256")

function(install_silently status_var setup)
    wine_run(status "${setup}" /S)
    set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

# The installed bundle holds exactly the files of `bundle`, each with the same content.
macro(expect_installed_bundle bundle what)
    folder_digest(expected "${bundle}")
    folder_digest(installed "${WINE_DRIVE_C}/${installed_bundle}")
    expect("installed STREQUAL expected" "${what}: the installed bundle differs from ${bundle}")
endmacro()

macro(expect_registered version)
    wine_reg_value(registered_version "${VORREL_UNINSTALL_KEY}" DisplayVersion)
    expect("registered_version STREQUAL \"${version}\""
           "DisplayVersion is '${registered_version}', expected ${version}")
endmacro()

# Each image of an icon file, in hex: an NSIS program keeps them as they are in its resources.
function(icon_images out_var icon)
    file(READ "${icon}" hex HEX)
    string(SUBSTRING "${hex}" 8 4 count_le)
    string(SUBSTRING "${count_le}" 0 2 low)
    math(EXPR count "0x${low}")
    set(images)
    math(EXPR last "${count} - 1")
    foreach(entry RANGE 0 ${last})
        math(EXPR at "(6 + 16 * ${entry} + 8) * 2")
        string(SUBSTRING "${hex}" ${at} 16 fields) # bytes in resource (4), offset (4), little-endian
        set(numbers)
        foreach(from 0 8)
            string(SUBSTRING "${fields}" ${from} 8 le)
            string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" be "${le}")
            math(EXPR number "0x${be}")
            list(APPEND numbers ${number})
        endforeach()
        list(GET numbers 0 size)
        list(GET numbers 1 offset)
        math(EXPR from "${offset} * 2")
        math(EXPR length "${size} * 2")
        string(SUBSTRING "${hex}" ${from} ${length} image)
        list(APPEND images "${image}")
    endforeach()
    set(${out_var} "${images}" PARENT_SCOPE)
endfunction()

macro(expect_icon program what)
    file(READ "${program}" program_hex HEX)
    foreach(image IN LISTS product_icon_images)
        string(FIND "${program_hex}" "${image}" at)
        string(LENGTH "${image}" image_length)
        math(EXPR image_bytes "${image_length} / 2")
        expect("NOT at EQUAL -1" "${what} lacks the ${image_bytes}-byte image of the product's icon")
    endforeach()
endmacro()

# Clicks through a setup program's pages, answering a question yes or no: its exit status, and
# the pages as the helper printed them (their pictures go into SCRATCH/pictures/NAME).
function(click_through status_var pages_var name answer)
    file(MAKE_DIRECTORY "${SCRATCH}/pictures/${name}")
    windows_path(pictures "${SCRATCH}/pictures/${name}")
    windows_path(click "${CLICK}")
    wine_run(status "${click}" "${pictures}" ${answer} ${ARGN})
    message(STATUS "${name}, answering ${answer}:\n${WINE_OUTPUT}")
    set(${status_var} "${status}" PARENT_SCOPE)
    set(${pages_var} "${WINE_OUTPUT}" PARENT_SCOPE)
endfunction()

# Functions, not macros: the pages' texts hold quotes and backslashes.
function(expect_in pages text what)
    string(FIND "${pages}" "${text}" at)
    if(at EQUAL -1)
        set(errors ${errors} "${what}: no page says '${text}'" PARENT_SCOPE)
    endif()
endfunction()

function(expect_not_in pages text what)
    string(FIND "${pages}" "${text}" at)
    if(NOT at EQUAL -1)
        set(errors ${errors} "${what}: a page says '${text}'" PARENT_SCOPE)
    endif()
endfunction()

set(display "$ENV{DISPLAY}")
wine_fresh_prefix("${SCRATCH}")
drive_c_listing(before)

if(CASE STREQUAL "install")
    install_silently(status "${installer}")
    expect("status EQUAL 0" "the silent install exited with ${status}: ${WINE_OUTPUT}")
    expect_installed_bundle("${BUNDLE}" "install")
    expect("EXISTS \"${WINE_DRIVE_C}/${uninstaller}\"" "no uninstaller at ${uninstaller}")

    # Nothing else: no staging or replaced copies, nothing outside the plug-in's and our own folders.
    drive_c_listing(after)
    list(REMOVE_ITEM after ${before})
    list(FILTER after EXCLUDE REGEX "^${installed_bundle}(/|$)")
    list(REMOVE_ITEM after "${vst3_folder}" "Program Files/${VORREL_COMPANY_NAME}" "Program Files/${install_folder}"
         "${uninstaller}")
    expect("after STREQUAL \"\"" "the install left more: ${after}")

    set(expected_values
        "DisplayName=${VORREL_PRODUCT_NAME}" "DisplayVersion=${VERSION}" "Publisher=${VORREL_COMPANY_NAME}"
        "InstallLocation=C:\\Program Files\\${VORREL_INSTALL_FOLDER}"
        "UninstallString=\"${uninstaller_windows}\"" "QuietUninstallString=\"${uninstaller_windows}\" /S"
        "DisplayIcon=${uninstaller_windows},0" "NoModify=0x1" "NoRepair=0x1")
    foreach(pair IN LISTS expected_values)
        string(FIND "${pair}" "=" at)
        string(SUBSTRING "${pair}" 0 ${at} name)
        math(EXPR from "${at} + 1")
        string(SUBSTRING "${pair}" ${from} -1 value)
        wine_reg_value(actual "${VORREL_UNINSTALL_KEY}" "${name}")
        expect("actual STREQUAL value" "${name} is '${actual}', expected '${value}'")
    endforeach()
    # The size Add/Remove Programs shows: the installed files, in KB.
    wine_reg_value(size "${VORREL_UNINSTALL_KEY}" EstimatedSize)
    math(EXPR size_kb "${size}" OUTPUT_FORMAT DECIMAL)
    set(bytes 0)
    file(GLOB_RECURSE installed_files "${WINE_DRIVE_C}/${installed_bundle}/*" "${WINE_DRIVE_C}/${uninstaller}")
    foreach(file IN LISTS installed_files)
        file(SIZE "${file}" file_size)
        math(EXPR bytes "${bytes} + ${file_size}")
    endforeach()
    list(LENGTH installed_files file_count) # each file's size may be rounded to a whole KB
    math(EXPR low "${bytes} / 1024 - ${file_count} - 1")
    math(EXPR high "${bytes} / 1024 + ${file_count} + 1")
    expect("size_kb GREATER_EQUAL low AND size_kb LESS_EQUAL high"
           "EstimatedSize is ${size_kb} KB, the files take ${bytes} bytes")
    # The 64-bit view only: a 32-bit host's view of the registry has no such entry.
    wine_reg_value(in_32_bit_view "${VORREL_UNINSTALL_KEY}" DisplayName VIEW 32)
    expect("in_32_bit_view STREQUAL \"NOTFOUND\"" "the entry is in the 32-bit registry view too")

    # The product's icon: on the setup program and on the uninstaller, whose first icon
    # Add/Remove Programs shows (DisplayIcon above).
    icon_images(product_icon_images "${ICON}")
    expect_icon("${INSTALLER}" "the setup program")
    expect_icon("${WINE_DRIVE_C}/${uninstaller}" "the installed uninstaller")

    wine_run(status "${PROBE}" "${installed_dll}" "${installed_dll}")
    expect("status EQUAL 0" "the VST3 probe failed on the installed copy:\n${WINE_OUTPUT}")
    message(STATUS "probe of the installed copy:\n${WINE_OUTPUT}")

elseif(CASE STREQUAL "upgrade")
    install_silently(status "${older_installer}")
    expect("status EQUAL 0" "the older version's install exited with ${status}")
    expect_registered("${OLDER_VERSION}")
    expect_installed_bundle("${OLDER_BUNDLE}" "older version")
    drive_c_listing(with_older)

    install_silently(status "${installer}")
    expect("status EQUAL 0" "the install over the older version exited with ${status}: ${WINE_OUTPUT}")
    expect_registered("${VERSION}")
    expect_installed_bundle("${BUNDLE}" "upgrade") # no file of the older bundle is left
    file(GLOB in_vst3_folder RELATIVE "${WINE_DRIVE_C}/${vst3_folder}" "${WINE_DRIVE_C}/${vst3_folder}/*")
    expect("in_vst3_folder STREQUAL bundle_name" "one copy in the VST3 folder, found: ${in_vst3_folder}")
    # One Add/Remove Programs entry of ours, and no other file anywhere than the first install's.
    set(uninstall_root "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
    execute_process(COMMAND "${WINE}" reg query "HKLM\\${uninstall_root}" /reg:64 OUTPUT_VARIABLE entries ERROR_QUIET)
    string(REGEX MATCHALL "\\\\Uninstall\\\\[^\r\n]+" entries "${entries}")
    set(ours)
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE "^\\\\Uninstall\\\\" "" entry "${entry}")
        wine_reg_value(name "${uninstall_root}\\${entry}" DisplayName)
        if(name STREQUAL VORREL_PRODUCT_NAME)
            list(APPEND ours "${entry}")
        endif()
    endforeach()
    list(LENGTH ours entry_count)
    expect("entry_count EQUAL 1" "Add/Remove Programs entries named ${VORREL_PRODUCT_NAME}: '${ours}'")
    drive_c_listing(after)
    list(FILTER after EXCLUDE REGEX "^${installed_bundle}/")
    list(FILTER with_older EXCLUDE REGEX "^${installed_bundle}/")
    expect("after STREQUAL with_older" "the upgrade changed other files than the bundle's")

elseif(CASE STREQUAL "reinstall")
    install_silently(status "${installer}")
    expect("status EQUAL 0" "the first install exited with ${status}")
    drive_c_listing(first)
    install_silently(status "${installer}")
    expect("status EQUAL 0" "the install over the same version exited with ${status}: ${WINE_OUTPUT}")
    expect_registered("${VERSION}")
    expect_installed_bundle("${BUNDLE}" "reinstall")
    drive_c_listing(after)
    expect("after STREQUAL first" "the reinstall left other files than the first install")

elseif(CASE MATCHES "^downgrade_(refused|allowed)$")
    install_silently(status "${newer_installer}")
    expect("status EQUAL 0" "the newer version's install exited with ${status}")
    drive_c_listing(with_newer)
    if(CASE STREQUAL "downgrade_refused")
        install_silently(status "${installer}")
        expect("status EQUAL wine_error_product_version"
               "the silent install over ${NEWER_VERSION} exited with ${status}, not ${error_product_version}")
        expect_registered("${NEWER_VERSION}")
        expect_installed_bundle("${NEWER_BUNDLE}" "refused downgrade")
        drive_c_listing(after)
        expect("after STREQUAL with_newer" "the refused downgrade changed files")
    else()
        wine_run(status "${installer}" /S /ALLOWDOWNGRADE)
        expect("status EQUAL 0" "the install over ${NEWER_VERSION} with /ALLOWDOWNGRADE exited with ${status}")
        expect_registered("${VERSION}")
        expect_installed_bundle("${BUNDLE}" "allowed downgrade") # no file of the newer one is left
        file(GLOB in_vst3_folder RELATIVE "${WINE_DRIVE_C}/${vst3_folder}" "${WINE_DRIVE_C}/${vst3_folder}/*")
        expect("in_vst3_folder STREQUAL bundle_name" "one copy in the VST3 folder, found: ${in_vst3_folder}")
    endif()

elseif(CASE STREQUAL "pages")
    set(ENV{DISPLAY} "${display}")
    set(vst3_target "C:\\Program Files\\Common Files\\VST3\\${bundle_name}")
    # A first install: welcome, licence with its notices, where things go, finish; nothing to choose.
    click_through(status pages first-install yes "${installer}")
    expect("status EQUAL 0" "the interactive install exited with ${status}")
    expect_in("${pages}" "Welcome to ${VORREL_PRODUCT_NAME} ${VERSION} Setup" "install")
    expect_in("${pages}" "Licence terms and notices" "install")
    expect_in("${pages}" "the GNU GPL asks no acceptance" "install")
    expect_in("${pages}" "The plug-in goes into the VST3 folder under Common Files" "install")
    expect_in("${pages}" "Folder of the uninstaller" "install")
    expect_in("${pages}" "The plug-in is in    ${vst3_target}" "install")
    expect_in("${pages}" "scanned its plug-ins again" "install")
    expect_not_in("${pages}" "Choose Components" "install")
    expect_installed_bundle("${BUNDLE}" "interactive install")

    # The same version again: the installed copy is named, and its place is not asked for.
    click_through(status pages reinstall yes "${installer}")
    expect("status EQUAL 0" "the interactive reinstall exited with ${status}")
    expect_in("${pages}" "${VORREL_PRODUCT_NAME} ${VERSION} is installed; Install replaces it" "reinstall")
    expect_in("${pages}" "the plug-in in ${vst3_target}" "reinstall")
    expect_not_in("${pages}" "Folder of the uninstaller" "reinstall")

    # Over a newer version: a question first; No leaves it, Yes replaces it.
    install_silently(status "${newer_installer}")
    expect("status EQUAL 0" "the newer version's install exited with ${status}")
    click_through(status pages downgrade-declined no "${installer}")
    expect("status EQUAL wine_error_product_version" "the declined downgrade exited with ${status}")
    expect_in("${pages}" "--- exit ${error_product_version}" "declined downgrade")
    expect_in("${pages}" "${VORREL_PRODUCT_NAME} ${NEWER_VERSION}, a newer version than this setup's" "downgrade")
    expect_not_in("${pages}" "Welcome to" "declined downgrade")
    expect_registered("${NEWER_VERSION}")
    click_through(status pages downgrade-accepted yes "${installer}")
    expect("status EQUAL 0" "the accepted downgrade exited with ${status}")
    expect_in("${pages}" "${NEWER_VERSION}, a newer version, is installed; Install replaces it with the older ${VERSION}"
              "accepted downgrade")
    expect_registered("${VERSION}")

    # The removal, run in place so that its own status comes back.
    click_through(status pages uninstall yes "${uninstaller_windows}" "_?=C:\\Program Files\\${VORREL_INSTALL_FOLDER}")
    expect("status EQUAL 0" "the interactive uninstall exited with ${status}")
    expect_in("${pages}" "This removes ${VORREL_PRODUCT_NAME} ${VERSION}: the plug-in in ${vst3_target}" "uninstall")
    expect_in("${pages}" "Your presets in Documents stay" "uninstall")
    wine_key_exists(key_left "${VORREL_UNINSTALL_KEY}")
    expect("NOT key_left" "the interactive uninstall left its registry key")

elseif(CASE STREQUAL "uninstall")
    install_silently(status "${installer}")
    expect("status EQUAL 0" "the silent install exited with ${status}")
    # The user's Documents (where Wine links it), with a preset of the user's own.
    file(GLOB documents LIST_DIRECTORIES true "${WINE_DRIVE_C}/users/*/Documents")
    list(FILTER documents EXCLUDE REGEX "/Public/")
    list(GET documents 0 documents)
    file(REAL_PATH "${documents}" documents)
    file(WRITE "${documents}/PM Vorrel Presets/Mine.vrln" "<PARAMETERS/>")
    file(GLOB_RECURSE documents_before LIST_DIRECTORIES true "${documents}/*")

    # What Add/Remove Programs runs for a quiet removal.
    wine_reg_value(quiet "${VORREL_UNINSTALL_KEY}" QuietUninstallString)
    separate_arguments(command WINDOWS_COMMAND "${quiet}")
    wine_run(status ${command})
    expect("status EQUAL 0" "the quiet uninstall '${quiet}' exited with ${status}")

    wine_key_exists(key_left "${VORREL_UNINSTALL_KEY}")
    expect("NOT key_left" "the uninstall left its registry key")
    # Drive C: as before the install; the shared VST3 folder stays, even where the install made it.
    drive_c_listing(after)
    set(expected ${before} "${vst3_folder}")
    list(REMOVE_DUPLICATES expected)
    list(SORT expected)
    set(added ${after})
    list(REMOVE_ITEM added ${expected})
    set(removed ${expected})
    list(REMOVE_ITEM removed ${after})
    expect("added STREQUAL \"\" AND removed STREQUAL \"\""
           "after the uninstall drive C: is not as before the install: left ${added}, gone ${removed}")
    file(GLOB_RECURSE documents_after LIST_DIRECTORIES true "${documents}/*")
    expect("documents_after STREQUAL documents_before AND EXISTS \"${documents}/PM Vorrel Presets/Mine.vrln\""
           "the uninstall touched the user's Documents: ${documents_after}")

elseif(CASE STREQUAL "in_use")
    install_silently(status "${older_installer}")
    expect("status EQUAL 0" "the older version's install exited with ${status}")
    drive_c_listing(with_older)

    # A host has the installed plug-in loaded: neither the install nor the uninstall may go ahead.
    windows_path(hold "${HOLD}")
    wine_run(status "${hold}" "${installed_dll}" "${installer}" /S)
    expect("status EQUAL 2" "the install while the plug-in is loaded exited with ${status}, not 2 (aborted)")
    expect_registered("${OLDER_VERSION}")
    expect_installed_bundle("${OLDER_BUNDLE}" "install while in use")
    drive_c_listing(after)
    expect("after STREQUAL with_older" "the stopped install left files behind or took some away")

    # The uninstaller in its own folder, so it is the one whose status comes back.
    wine_run(status "${hold}" "${installed_dll}" "${uninstaller_windows}" /S "_?=C:\\Program Files\\${VORREL_INSTALL_FOLDER}")
    expect("status EQUAL 2" "the uninstall while the plug-in is loaded exited with ${status}, not 2 (aborted)")
    wine_key_exists(key_kept "${VORREL_UNINSTALL_KEY}")
    expect("key_kept" "the stopped uninstall removed the registry key")
    expect_installed_bundle("${OLDER_BUNDLE}" "uninstall while in use")

    # Let go, and it goes through.
    install_silently(status "${installer}")
    expect("status EQUAL 0" "the install once nothing holds the plug-in exited with ${status}")
    expect_registered("${VERSION}")
    expect_installed_bundle("${BUNDLE}" "install once free")

else()
    message(FATAL_ERROR "unknown CASE '${CASE}'")
endif()

execute_process(COMMAND "${WINESERVER}" -k)
if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "installer ${CASE} under Wine:\n  ${text}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
