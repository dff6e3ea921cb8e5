# The user units in the pyrelok32-cli package run programs that are there once it is installed:
# each Exec line's program is a file of the package at that very path (/usr/bin/pyrelok32-cli,
# whatever prefix the build was configured with), or one of Wine's, which the package
# recommends; and the service manager accepts both units as a user's, their programs taken from
# the unpacked package. The copies in docs/ are these very files.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
require_tool(DPKG_DEB dpkg-deb)
require_tool(ANALYZE systemd-analyze)

make_packages("${WORK}/out")
set(root "${WORK}/root")
file(REMOVE_RECURSE "${root}")
execute_process(COMMAND "${DPKG_DEB}" -x "${DEB_pyrelok32-cli}" "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${DEB_pyrelok32-cli} failed: ${result}")
endif()
execute_process(COMMAND "${DPKG_DEB}" -f "${DEB_pyrelok32-cli}" Recommends
                OUTPUT_VARIABLE recommends OUTPUT_STRIP_TRAILING_WHITESPACE)

set(unit_dir "${root}/usr/lib/systemd/user")
file(GLOB units RELATIVE "${unit_dir}" "${unit_dir}/*.service")
if(NOT units)
    message(FATAL_ERROR "pyrelok32-cli holds no user units in /usr/lib/systemd/user")
endif()
# Wine's programs, for the service manager's check, where this machine has no Wine.
set(stand_ins "${WORK}/wine-programs")
file(MAKE_DIRECTORY "${stand_ins}" "${WORK}/verify" "${WORK}/home" "${WORK}/runtime")
file(CHMOD "${WORK}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(verified "")
foreach(unit ${units})
    file(STRINGS "${unit_dir}/${unit}" lines REGEX "^Exec[A-Za-z]*=")
    if(NOT lines)
        message(FATAL_ERROR "${unit} runs nothing")
    endif()
    file(READ "${unit_dir}/${unit}" text)
    # The copy in docs/, for a user's own ~/.config/systemd/user, is the package's unit itself.
    file(READ "${SOURCE_DIR}/docs/${unit}" template)
    if(NOT template STREQUAL text)
        message(FATAL_ERROR "docs/${unit} is not the unit the package installs")
    endif()
    foreach(line ${lines})
        # The program: the first word after the prefixes that only change how it is run.
        if(NOT line MATCHES "^Exec[A-Za-z]*=[-@:+!]*([^ ]+)")
            message(FATAL_ERROR "${unit}: no program in: ${line}")
        endif()
        set(program "${CMAKE_MATCH_1}")
        if(NOT IS_ABSOLUTE "${program}")
            message(FATAL_ERROR "${unit}: the program is not an absolute path: ${line}")
        endif()
        get_filename_component(name "${program}" NAME)
        if(name MATCHES "^pyrelok32")
            if(NOT EXISTS "${root}${program}" OR IS_DIRECTORY "${root}${program}")
                message(FATAL_ERROR "${unit} runs ${program}, which the package does not hold "
                                    "there: ${line}")
            endif()
            string(REPLACE "=${program} " "=${root}${program} " text "${text}")
        elseif(name MATCHES "^wine" AND program MATCHES "^/usr/bin/wine[a-z0-9]*$")
            if(NOT recommends MATCHES "(^|, )wine( |,|$)")
                message(FATAL_ERROR "${unit} runs Wine's ${program}, but the package does not "
                                    "recommend wine: ${recommends}")
            endif()
            if(NOT EXISTS "${program}")
                file(WRITE "${stand_ins}/${name}" "#!/bin/sh\nexit 0\n")
                file(CHMOD "${stand_ins}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE
                           OWNER_EXECUTE)
                string(REPLACE "=${program} " "=${stand_ins}/${name} " text "${text}")
            endif()
        else()
            message(FATAL_ERROR "${unit} runs ${program}, which is neither the package's nor "
                                "Wine's: ${line}")
        endif()
    endforeach()
    # A template is checked as one of its instances.
    string(REPLACE "@.service" "@ffa.service" instance "${unit}")
    file(WRITE "${WORK}/verify/${instance}" "${text}")
    list(APPEND verified "${WORK}/verify/${instance}")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=${WORK}/home"
                        "XDG_RUNTIME_DIR=${WORK}/runtime" --unset=XDG_CONFIG_HOME
                        "${ANALYZE}" --user verify ${verified}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "systemd-analyze --user verify does not accept the package's units "
                        "(status ${result}):\n${out}")
endif()
file(REMOVE_RECURSE "${WORK}")
