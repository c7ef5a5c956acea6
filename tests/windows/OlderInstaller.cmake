# An installer of an older version for the upgrade tests: the built bundle with one file that the
# current version no longer has and a library whose bytes differ, made with the same installer script.
#   cmake -DSOURCE_DIR=... -DMAKENSIS=... -DBUNDLE=... -DVERSION=... -DOUTPUT=... -DWORK_DIR=...
#         -DOLDER_BUNDLE=... -P OlderInstaller.cmake
cmake_minimum_required(VERSION 3.22)
include("${SOURCE_DIR}/cmake/VorrelIdentity.cmake")
include("${SOURCE_DIR}/cmake/windows/InstallerLayout.cmake")

get_filename_component(bundle_name "${BUNDLE}" NAME)
file(REMOVE_RECURSE "${OLDER_BUNDLE}")
get_filename_component(parent "${OLDER_BUNDLE}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
file(COPY "${BUNDLE}/" DESTINATION "${OLDER_BUNDLE}")
file(WRITE "${OLDER_BUNDLE}/Contents/Resources/only-in-${VERSION}.txt" "a file of the older version\n")
# Bytes after a PE image's sections do not stop it loading.
file(APPEND "${OLDER_BUNDLE}/Contents/x86_64-win/${bundle_name}" "older build")

vorrel_installer_arguments(arguments MAKENSIS "${MAKENSIS}" VERSION "${VERSION}" OUTPUT "${OUTPUT}"
    WORK_DIR "${WORK_DIR}" VST3_BUNDLE "${OLDER_BUNDLE}")
execute_process(COMMAND "${CMAKE_COMMAND}" ${arguments} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the older installer was not made")
endif()
