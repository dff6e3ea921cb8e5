# lintian, Debian's package checker, finds no error and no warning in either package, and none
# of its hardening notes: each program is built with Debian's hardening flags (position-
# independent, fortified library calls, stack protector, read-only relocations bound at start).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
require_tool(DPKG_SHLIBDEPS dpkg-shlibdeps)
require_tool(LINTIAN lintian)

make_packages("${WORK}/out")
set(debs "")
foreach(entry ${PACKAGE_COMPONENTS})
    string(REGEX REPLACE "=.*$" "" package "${entry}")
    list(APPEND debs "${DEB_${package}}")
endforeach()

# Hardening notes are information-level tags: show those too, and judge the output rather than
# the exit status (which only counts errors).
execute_process(COMMAND "${LINTIAN}" --display-info --no-tag-display-limit ${debs}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result MATCHES "^[01]$")
    message(FATAL_ERROR "lintian did not run (${result}):\n${out}${err}")
endif()
string(REGEX MATCHALL "(^|\n)(E|W): [^\n]*|(^|\n)I: [^ ]+ hardening-[^\n]*" found "${out}")
if(found)
    message(FATAL_ERROR "lintian:\n${out}")
endif()
file(REMOVE_RECURSE "${WORK}")
