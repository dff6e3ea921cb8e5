# What runs without a display (the configuration core, the settings store, the program start and
# the command-line tool) must not come to depend on Qt's GUI modules or on X11 by an include.
# Qt Core's include path reaches <QtWidgets/...> and X11 lives in /usr/include, so merely not
# linking them is not enough: these targets see a folder, searched first, in which every such
# header is an #error.

set(PYRELOK32_FORBIDDEN_HEADERS_DIR "${CMAKE_BINARY_DIR}/forbidden-headers")

function(_pyrelok32_write_forbidden_headers)
    if(EXISTS "${PYRELOK32_FORBIDDEN_HEADERS_DIR}/.complete")
        return()
    endif()
    # The GUI modules' headers lie beside QtCore's, whether or not this build uses those modules.
    set(roots)
    get_target_property(dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir ${dirs})
        get_filename_component(name "${dir}" NAME)
        if(name STREQUAL "QtCore")
            get_filename_component(qt_include "${dir}" DIRECTORY)
            foreach(module Widgets Gui OpenGL OpenGLWidgets)
                if(IS_DIRECTORY "${qt_include}/Qt${module}")
                    list(APPEND roots "${qt_include}/Qt${module}")
                endif()
            endforeach()
        endif()
    endforeach()
    foreach(dir ${roots})
        get_filename_component(module "${dir}" NAME)
        file(GLOB headers RELATIVE "${dir}" "${dir}/*")
        foreach(header ${headers})
            if(NOT IS_DIRECTORY "${dir}/${header}")
                set(text "#error \"${module}/${header} is not for code that runs without a display\"\n")
                file(WRITE "${PYRELOK32_FORBIDDEN_HEADERS_DIR}/${module}/${header}" "${text}")
                if(NOT header MATCHES "^Qt(Widgets|Gui|OpenGL|OpenGLWidgets)$")
                    file(WRITE "${PYRELOK32_FORBIDDEN_HEADERS_DIR}/${header}" "${text}")
                endif()
            endif()
        endforeach()
    endforeach()
    set(x11 "${X11_INCLUDE_DIR}/X11")
    if(NOT X11_INCLUDE_DIR)
        set(x11 /usr/include/X11)
    endif()
    file(GLOB_RECURSE headers RELATIVE "${x11}" "${x11}/*.h")
    foreach(header ${headers})
        file(WRITE "${PYRELOK32_FORBIDDEN_HEADERS_DIR}/X11/${header}"
             "#error \"X11/${header} is not for code that runs without a display\"\n")
    endforeach()
    file(WRITE "${PYRELOK32_FORBIDDEN_HEADERS_DIR}/.complete" "")
endfunction()

# pyrelok32_forbid_display_headers(target...): an include of a Qt GUI or X11 header in any of
# these targets' sources fails the build.
function(pyrelok32_forbid_display_headers)
    _pyrelok32_write_forbidden_headers()
    foreach(target ${ARGN})
        target_include_directories(${target} BEFORE PRIVATE "${PYRELOK32_FORBIDDEN_HEADERS_DIR}")
    endforeach()
endfunction()
