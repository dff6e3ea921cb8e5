# Shared by the packaging checks, run with -DBUILD_DIR, -DSOURCE_DIR, -DWORK, -DVERSION,
# -DDEB_VERSION and -DCPACK.

# Each Debian package and the install component it is made of.
set(PACKAGE_COMPONENTS pyrelok32-cli=cli pyrelok32=desktop)

# require_tool(VAR name): finds the program, or reports the check skipped and ends it (a macro, so
# that its return() leaves the calling script).
macro(require_tool var name)
    find_program(${var} ${name})
    if(NOT ${var})
        message(STATUS "SKIPPED: ${name} is not installed")
        return()
    endif()
endmacro()

# install_tree(PREFIX FILES_VAR [COMPONENT]): a fresh `cmake --install` (of one component, if
# given) into PREFIX; FILES_VAR gets every installed file and link, relative to PREFIX, sorted.
function(install_tree prefix files_var)
    set(component "")
    if(ARGC GREATER 2)
        set(component --component "${ARGV2}")
    endif()
    file(REMOVE_RECURSE "${prefix}")
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                            ${component}
                    RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install ${component} failed: ${result}")
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
    list(SORT files)
    set(${files_var} ${files} PARENT_SCOPE)
endfunction()

# make_packages(DIR): cpack's Debian packages of this build, made in DIR; sets ARCH and, for each
# package of PACKAGE_COMPONENTS, DEB_<package> to its file. Fails unless cpack makes exactly these.
function(make_packages dir)
    file(REMOVE_RECURSE "${dir}")
    execute_process(COMMAND "${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${dir}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cpack failed:\n${out}")
    endif()
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(ARCH "${arch}" PARENT_SCOPE)
    file(GLOB built RELATIVE "${dir}" "${dir}/*.deb")
    set(expected "")
    foreach(entry ${PACKAGE_COMPONENTS})
        string(REGEX REPLACE "=.*$" "" package "${entry}")
        set(name "${package}_${DEB_VERSION}_${arch}.deb")
        list(APPEND expected "${name}")
        set(DEB_${package} "${dir}/${name}" PARENT_SCOPE)
    endforeach()
    list(SORT built)
    list(SORT expected)
    if(NOT built STREQUAL expected)
        message(FATAL_ERROR "cpack made ${built}, not ${expected}")
    endif()
endfunction()
