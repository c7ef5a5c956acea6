# Fails unless a shared object's dynamic symbol table defines exactly the EXPECTED symbols.
#   cmake -DLIBRARY=path -DEXPECTED="a;b;c" -P CheckExports.cmake
cmake_minimum_required(VERSION 3.22)

find_program(NM nm REQUIRED)
execute_process(COMMAND "${NM}" -D --defined-only --format=posix "${LIBRARY}"
    OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read the dynamic symbols of ${LIBRARY}")
endif()

string(REGEX MATCHALL "(^|\n)[^ \n]+" symbols "${table}")
list(TRANSFORM symbols STRIP)
list(SORT symbols)
set(expected ${EXPECTED})
list(SORT expected)

message(STATUS "${LIBRARY} exports: ${symbols}")
if(NOT symbols STREQUAL expected)
    message(FATAL_ERROR "exports are '${symbols}', expected '${expected}'")
endif()
