# The Debian package that cpack builds holds exactly what `cmake --install` lays out, under /usr
# and owned by root, with the licence where Debian keeps it; its control fields name the runtime
# dependencies as Debian names them: Qt 6 base with its platform plugins, libsodium and libX11,
# and Wine only as a recommendation, since it starts the game, not the tool.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
require_tool(DPKG_DEB dpkg-deb)
require_tool(DPKG_SHLIBDEPS dpkg-shlibdeps)
require_tool(DPKG_QUERY dpkg-query)
require_tool(DPKG dpkg)

install_tree("${WORK}/prefix" installed)

execute_process(COMMAND "${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB
                        -B "${WORK}/out"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${out}")
endif()
execute_process(COMMAND "${DPKG}" --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb "${WORK}/out/pyrelok32_${VERSION}_${arch}.deb")
if(NOT EXISTS "${deb}")
    file(GLOB built "${WORK}/out/*.deb")
    message(FATAL_ERROR "no ${deb}; cpack built: ${built}")
endif()

# The file list: every entry but the directories, with its owner.
execute_process(COMMAND "${DPKG_DEB}" -c "${deb}" RESULT_VARIABLE result OUTPUT_VARIABLE listing)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c failed: ${result}")
endif()
string(REPLACE "\n" ";" listing "${listing}")
set(packaged "")
foreach(line ${listing})
    if(NOT line MATCHES "^([-dlhpcbs])[^ ]* +([^ ]+) +[0-9]+ +[-0-9]+ +[:0-9]+ +\\./(.*)$")
        message(FATAL_ERROR "unexpected dpkg-deb -c line: ${line}")
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(owner "${CMAKE_MATCH_2}")
    set(path "${CMAKE_MATCH_3}")
    string(REGEX REPLACE " -> .*$" "" path "${path}")
    if(NOT owner STREQUAL "root/root")
        message(FATAL_ERROR "${path} is owned by ${owner}, not root/root")
    endif()
    if(type STREQUAL "d")
        continue()
    endif()
    if(NOT path MATCHES "^usr/(.+)$")
        message(FATAL_ERROR "${path} lies outside /usr")
    endif()
    list(APPEND packaged "${CMAKE_MATCH_1}")
    if(path MATCHES "^usr/bin/" AND NOT line MATCHES "^-rwxr-xr-x ")
        message(FATAL_ERROR "${path} is not an executable for everyone: ${line}")
    endif()
endforeach()
list(SORT packaged)
if(NOT packaged STREQUAL installed)
    set(missing ${installed})
    list(REMOVE_ITEM missing ${packaged})
    set(extra ${packaged})
    list(REMOVE_ITEM extra ${installed})
    message(FATAL_ERROR "package and install differ\n  not packaged: ${missing}\n"
                        "  packaged, not installed: ${extra}")
endif()

# Debian tools and users look for the licence in one place.
if(NOT "share/doc/pyrelok32/copyright" IN_LIST packaged)
    message(FATAL_ERROR "the package has no /usr/share/doc/pyrelok32/copyright")
endif()

# field(NAME VAR): the control field's value, empty when the package has none.
function(field name var)
    execute_process(COMMAND "${DPKG_DEB}" -f "${deb}" ${name} OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${var} "${value}" PARENT_SCOPE)
endfunction()

# package_names(FIELD VAR): the package names a relation field lists, without versions,
# architecture qualifiers or the grouping of alternatives.
function(package_names name var)
    field(${name} value)
    string(REGEX REPLACE "\\([^)]*\\)|:[a-z0-9]+" "" value "${value}")
    string(REGEX REPLACE "[ \t\n]" "" value "${value}")
    string(REGEX REPLACE "[,|]" ";" value "${value}")
    set(${var} ${value} PARENT_SCOPE)
endfunction()

foreach(expectation "Package=pyrelok32" "Version=${VERSION}" "Architecture=${arch}"
                    "Section=games")
    string(REGEX MATCH "^([^=]*)=(.*)$" _ "${expectation}")
    field(${CMAKE_MATCH_1} value)
    if(NOT value STREQUAL CMAKE_MATCH_2)
        message(FATAL_ERROR "${CMAKE_MATCH_1} is \"${value}\", not \"${CMAKE_MATCH_2}\"")
    endif()
endforeach()
field(Maintainer maintainer)
if(NOT maintainer MATCHES "^[^<]+ <[^@>]+@[^>]+>$")
    message(FATAL_ERROR "Maintainer is not \"Name <address>\": \"${maintainer}\"")
endif()

package_names(Depends depends)
foreach(name libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libsodium23 libx11-6)
    if(NOT name IN_LIST depends)
        message(FATAL_ERROR "Depends lacks ${name}: ${depends}")
    endif()
endforeach()
# Each dependency is a package this build machine has installed: the binary was linked here, so
# a name dpkg does not know is a misspelt one.
foreach(name ${depends})
    execute_process(COMMAND "${DPKG_QUERY}" -W -f=\${db:Status-Abbrev} ${name}
                    OUTPUT_VARIABLE status ERROR_QUIET)
    if(NOT status MATCHES "^ii")
        message(FATAL_ERROR "Depends names ${name}, which is not an installed package")
    endif()
endforeach()

package_names(Recommends recommends)
if(NOT "wine" IN_LIST recommends)
    message(FATAL_ERROR "Recommends lacks wine: ${recommends}")
endif()
package_names(Pre-Depends pre_depends)
foreach(name ${depends} ${pre_depends})
    if(name MATCHES "^wine")
        message(FATAL_ERROR "the package requires ${name}; Wine is only recommended")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
