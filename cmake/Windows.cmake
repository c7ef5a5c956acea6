# Windows builds. Debian's JUCE carries no image or zlib sources of its own, so a MinGW build links
# static libpng, libjpeg and zlib (scripts/build-windows-deps.sh makes the first two). A JUCE that
# still bundles them (the upstream release a native MSVC build uses) needs nothing here.

if(NOT WIN32)
    return()
endif()

enable_language(RC)

if(EXISTS "${JUCE_MODULES_DIR}/juce_graphics/image_formats/pnglib")
    set(VORREL_JUCE_BUNDLES_IMAGE_LIBS ON)
else()
    set(VORREL_JUCE_BUNDLES_IMAGE_LIBS OFF)
endif()

if(NOT VORREL_JUCE_BUNDLES_IMAGE_LIBS)
    set(VORREL_WINDOWS_DEPS "$ENV{HOME}/.cache/vorrel/mingw-deps" CACHE PATH
        "Prefix holding the cross-built static libpng and libjpeg")
    find_path(VORREL_PNG_INCLUDE_DIR png.h PATHS "${VORREL_WINDOWS_DEPS}/include" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_library(VORREL_PNG_LIBRARY NAMES png16 png PATHS "${VORREL_WINDOWS_DEPS}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_library(VORREL_JPEG_LIBRARY NAMES jpeg PATHS "${VORREL_WINDOWS_DEPS}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_library(VORREL_ZLIB_LIBRARY NAMES libz.a z)
    if(NOT VORREL_PNG_INCLUDE_DIR OR NOT VORREL_PNG_LIBRARY OR NOT VORREL_JPEG_LIBRARY OR NOT VORREL_ZLIB_LIBRARY)
        message(FATAL_ERROR "Static libpng/libjpeg/zlib for Windows not found under ${VORREL_WINDOWS_DEPS}: "
                            "run scripts/build-windows-deps.sh first")
    endif()

    # The image libraries every JUCE copy in this build compiles against (the plug-in's and a
    # test host's); libpng needs zlib after it.
    add_library(vorrel_windows_image_libs INTERFACE)
    target_include_directories(vorrel_windows_image_libs INTERFACE "${VORREL_PNG_INCLUDE_DIR}")
    target_link_libraries(vorrel_windows_image_libs INTERFACE
        "${VORREL_PNG_LIBRARY}" "${VORREL_JPEG_LIBRARY}" "${VORREL_ZLIB_LIBRARY}")
endif()

function(vorrel_link_windows_image_libs target)
    if(TARGET vorrel_windows_image_libs)
        target_link_libraries(${target} PRIVATE vorrel_windows_image_libs)
    endif()
endfunction()

if(MSVC)
    # One self-contained DLL: the C and C++ runtimes are linked in rather than required beside it.
    set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>" CACHE STRING "" FORCE)
endif()

# The version resource Windows shows in a plug-in library's properties. This JUCE writes one only
# for applications, so plug-in libraries get theirs here.
function(vorrel_add_version_resource target file_name)
    set(VORREL_RC_FILE_NAME "${file_name}")
    set(rc "${CMAKE_BINARY_DIR}/version/${target}.rc")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/version.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
endfunction()
