# Every installed desktop entry passes desktop-file-validate without an error, a warning or a
# hint: desktops skip or misfile an entry the validator objects to.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
require_tool(DESKTOP_FILE_VALIDATE desktop-file-validate)

install_tree("${WORK}/prefix" installed)
list(FILTER installed INCLUDE REGEX "^share/applications/.*\\.desktop$")
if(NOT installed)
    message(FATAL_ERROR "no desktop entry installed under share/applications")
endif()
foreach(entry ${installed})
    # The validator exits with 0 on warnings and hints, so anything it prints is a failure.
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${WORK}/prefix/${entry}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0 OR NOT out STREQUAL "")
        message(FATAL_ERROR "${entry} does not validate:\n${out}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
