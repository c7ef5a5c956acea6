# Builds the Debian package with CPack, unpacks it into a scratch root and loads the installed VST3
# from there through the test host.
#   cmake -DBUILD_DIR=... -DROOT=... -DVERSION=... -DPROGRAMS=... -DPROBE=... -DARCH=...
#         -DLV2_BUNDLE=<built bundle> -P DebianPackageTest.cmake
cmake_minimum_required(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake")

find_program(CPACK cpack HINTS "${CMAKE_COMMAND}/.." REQUIRED)
find_program(DPKG_DEB dpkg-deb REQUIRED)

set(deb "${BUILD_DIR}/vorrel_${VERSION}_amd64.deb")
file(REMOVE "${deb}")
run("${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${BUILD_DIR}")
if(NOT EXISTS "${deb}")
    message(FATAL_ERROR "cpack did not make ${deb}:\n${run_output}")
endif()

set(errors)
foreach(field_value "Package=vorrel" "Version=${VERSION}" "Architecture=amd64")
    string(REPLACE "=" ";" pair "${field_value}")
    list(GET pair 0 field)
    list(GET pair 1 expected)
    run("${DPKG_DEB}" -f "${deb}" "${field}")
    string(STRIP "${run_output}" value)
    if(NOT value STREQUAL expected)
        list(APPEND errors "${field} is '${value}', expected '${expected}'")
    endif()
endforeach()
run("${DPKG_DEB}" -f "${deb}" Depends)
if(NOT run_output MATCHES "libc6")
    list(APPEND errors "Depends lists no shared libraries: '${run_output}'")
endif()

run("${DPKG_DEB}" -c "${deb}")
vorrel_expect_no_aax("${run_output}" "the package")

file(REMOVE_RECURSE "${ROOT}")
run("${DPKG_DEB}" -x "${deb}" "${ROOT}")

set(vst3 "${ROOT}/usr/lib/vst3/Vorrel.vst3")
foreach(path "${vst3}/Contents/${ARCH}-linux/Vorrel.so" "${vst3}/Contents/Resources"
             "${ROOT}/usr/lib/lv2/Vorrel.lv2/manifest.ttl" "${ROOT}/usr/lib/lv2/Vorrel.lv2/libVorrel.so")
    if(NOT EXISTS "${path}")
        list(APPEND errors "the package lacks ${path}")
    endif()
endforeach()
vorrel_expect_lv2_metadata_of("${LV2_BUNDLE}" "${ROOT}/usr/lib/lv2/Vorrel.lv2")
foreach(program IN LISTS PROGRAMS)
    if(NOT EXISTS "${ROOT}/usr/bin/${program}")
        list(APPEND errors "the package lacks /usr/bin/${program}")
    endif()
endforeach()

if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Debian package check failed:\n  ${text}")
endif()

execute_process(COMMAND "${PROBE}" "${vst3}" "${vst3}/Contents/${ARCH}-linux/Vorrel.so" RESULT_VARIABLE failed
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
message(STATUS "${out}")
if(failed)
    message(FATAL_ERROR "the installed VST3 failed the host's checks")
endif()
