# Shared by the packaging checks, run with -DBUILD_DIR, -DSOURCE_DIR, -DWORK and -DVERSION.

# require_tool(VAR name): finds the program, or reports the check skipped and ends it (a macro, so
# that its return() leaves the calling script).
macro(require_tool var name)
    find_program(${var} ${name})
    if(NOT ${var})
        message(STATUS "SKIPPED: ${name} is not installed")
        return()
    endif()
endmacro()

# install_tree(PREFIX FILES_VAR): a fresh `cmake --install` into PREFIX; FILES_VAR gets every
# installed file and link, relative to PREFIX, sorted.
function(install_tree prefix files_var)
    file(REMOVE_RECURSE "${prefix}")
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                    RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install failed: ${result}")
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
    list(SORT files)
    set(${files_var} ${files} PARENT_SCOPE)
endfunction()
