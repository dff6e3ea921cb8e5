# Manual pages and changelogs are installed compressed as Debian has them: gzip -9 without the
# file's name or time stamp (-n), so that the same text always packs to the same bytes.

find_program(PYRELOK32_GZIP gzip REQUIRED)

# pyrelok32_install_compressed(FILE DESTINATION [NAME name] [COMPONENT component]): installs
# FILE (a source, or an output of a command of the calling folder) as DESTINATION/name.gz; the
# name is FILE's own unless NAME gives another.
function(pyrelok32_install_compressed file destination)
    cmake_parse_arguments(C "" "NAME;COMPONENT" "" ${ARGN})
    get_filename_component(name "${file}" NAME)
    if(C_NAME)
        set(name "${C_NAME}")
    endif()
    set(dir "${CMAKE_BINARY_DIR}/compressed/${destination}")
    set(compressed "${dir}/${name}.gz")
    # gzip replaces its input by the .gz: it works on a copy.
    add_custom_command(OUTPUT "${compressed}"
                       COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
                       COMMAND ${CMAKE_COMMAND} -E copy "${file}" "${dir}/${name}"
                       COMMAND ${PYRELOK32_GZIP} -9nf "${dir}/${name}"
                       DEPENDS "${file}"
                       COMMENT "Compressing ${destination}/${name}"
                       VERBATIM)
    string(MAKE_C_IDENTIFIER "${destination}/${name}" target)
    add_custom_target(compressed_${target} ALL DEPENDS "${compressed}")
    set(component "")
    if(C_COMPONENT)
        set(component COMPONENT ${C_COMPONENT})
    endif()
    install(FILES "${compressed}" DESTINATION "${destination}" ${component})
endfunction()
