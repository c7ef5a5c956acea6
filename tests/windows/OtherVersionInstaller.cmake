# An installer of another version for the upgrade, reinstall and downgrade tests: the built bundle
# with one file that this version does not have and a library whose bytes differ, made with the
# same installer script. Given a PRODUCT_LICENCE, it also checks that those terms open the licence
# page and that no GPL text closes it.
#   cmake -DSOURCE_DIR=... -DMAKENSIS=... -DIMAGEMAGICK=... -DBUNDLE=... -DVERSION=... -DOUTPUT=...
#         -DWORK_DIR=... -DOTHER_BUNDLE=... [-DPRODUCT_LICENCE=...] -P OtherVersionInstaller.cmake
cmake_minimum_required(VERSION 3.22)
include("${SOURCE_DIR}/cmake/VorrelIdentity.cmake")
include("${SOURCE_DIR}/cmake/windows/InstallerLayout.cmake")

get_filename_component(bundle_name "${BUNDLE}" NAME)
file(REMOVE_RECURSE "${OTHER_BUNDLE}")
get_filename_component(parent "${OTHER_BUNDLE}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
file(COPY "${BUNDLE}/" DESTINATION "${OTHER_BUNDLE}")
file(WRITE "${OTHER_BUNDLE}/Contents/Resources/only-in-${VERSION}.txt" "a file of version ${VERSION}\n")
# Bytes after a PE image's sections do not stop it loading.
file(APPEND "${OTHER_BUNDLE}/Contents/x86_64-win/${bundle_name}" "build ${VERSION}")

vorrel_installer_arguments(arguments MAKENSIS "${MAKENSIS}" IMAGEMAGICK "${IMAGEMAGICK}" VERSION "${VERSION}"
    OUTPUT "${OUTPUT}" WORK_DIR "${WORK_DIR}" VST3_BUNDLE "${OTHER_BUNDLE}" PRODUCT_LICENCE "${PRODUCT_LICENCE}")
execute_process(COMMAND "${CMAKE_COMMAND}" ${arguments} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the installer of version ${VERSION} was not made")
endif()

if(PRODUCT_LICENCE)
    file(READ "${PRODUCT_LICENCE}" terms)
    file(READ "${WORK_DIR}/licence.txt" page)
    string(FIND "${page}" "${terms}" at)
    string(FIND "${page}" "GNU GENERAL PUBLIC LICENSE" gpl_text)
    if(NOT at EQUAL 0 OR NOT gpl_text EQUAL -1)
        message(FATAL_ERROR "the licence page does not open with the product's terms (at ${at}) or still ends "
                            "with the GPL (at ${gpl_text})")
    endif()
endif()
