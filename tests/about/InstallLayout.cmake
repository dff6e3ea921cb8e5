# Installs the build into a scratch prefix and checks what a desktop needs to find the tool: the
# binary, the desktop entry naming it and its icon, and the icon at every size in the hicolor
# theme; and what a server box needs: the command-line tool, its manual page, its bash
# completion and the user services. The tool registers no file types, so the entry
# claims none.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P InstallLayout.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected bin/pyrelok32 share/applications/pyrelok32.desktop
    share/icons/hicolor/scalable/apps/pyrelok32.svg
    bin/pyrelok32-cli share/man/man1/pyrelok32-cli.1.gz share/man/man1/pyrelok32.1.gz
    share/bash-completion/completions/pyrelok32-cli lib/systemd/user/pyrelok32-server@.service
    lib/systemd/user/pyrelok32-wineserver.service)
foreach(size 16 32 48)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/pyrelok32.png)
endforeach()
foreach(path ${expected})
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

file(STRINGS "${PREFIX}/share/applications/pyrelok32.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Exec=pyrelok32" "Icon=pyrelok32")
    list(FIND entry "${line}" found)
    if(found LESS 0)
        message(FATAL_ERROR "desktop entry lacks \"${line}\"")
    endif()
endforeach()
foreach(line ${entry})
    if(line MATCHES "^MimeType=")
        message(FATAL_ERROR "desktop entry registers file types: ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
