# The two Debian packages that cpack builds hold exactly what `cmake --install` lays out for
# their components, between them everything it lays out, under /usr and owned by root, each
# file in the package it belongs to; their control fields name the runtime dependencies as
# Debian names them: the command-line tool's only QtCore and libsodium (a box without a desktop
# installs no display library for it), the desktop tool's Qt 6 base with its platform plugins,
# libsodium, libX11 and the command-line tool's package of the same version. Wine is only
# recommended, since it starts the game, not the tools. Each package's changelog has an entry
# for its version, and an operator who has the single package of 1.0.2 can install both.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
require_tool(DPKG_DEB dpkg-deb)
require_tool(DPKG_SHLIBDEPS dpkg-shlibdeps)
require_tool(DPKG_QUERY dpkg-query)
require_tool(DPKG dpkg)
require_tool(GZIP gzip)

make_packages("${WORK}/out")
install_tree("${WORK}/prefix" installed)

# Where each file belongs: every file of a package matches one of its patterns, and every
# pattern matches a file of it.
set(layout_pyrelok32-cli
    "bin/pyrelok32-cli"
    "share/man/man1/pyrelok32-cli\\.1\\.gz"
    "share/bash-completion/completions/pyrelok32-cli"
    "lib/systemd/user/pyrelok32-server@\\.service"
    "lib/systemd/user/pyrelok32-wineserver\\.service"
    "lib/systemd/user/[^/]+\\.service"
    "share/ansible/collections/ansible_collections/varnock/pyrelok32/.+"
    "share/doc/pyrelok32-cli/copyright"
    "share/doc/pyrelok32-cli/changelog\\.Debian\\.gz"
    "share/doc/pyrelok32-cli/README"
    "share/lintian/overrides/pyrelok32-cli")
set(layout_pyrelok32
    "bin/pyrelok32"
    "share/man/man1/pyrelok32\\.1\\.gz"
    "share/applications/pyrelok32\\.desktop"
    "share/metainfo/example\\.varnock3\\.Pyrelok32\\.metainfo\\.xml"
    "share/icons/hicolor/[0-9]+x[0-9]+/apps/pyrelok32\\.png"
    "share/icons/hicolor/scalable/apps/pyrelok32\\.svg"
    "share/doc/pyrelok32/copyright"
    "share/doc/pyrelok32/changelog\\.Debian\\.gz"
    "share/doc/pyrelok32/README"
    "share/lintian/overrides/pyrelok32")

# packaged_files(DEB VAR): every entry of the package but the folders, relative to /usr, sorted;
# fails on an entry outside /usr, one not owned by root, or a program not executable by all.
function(packaged_files deb var)
    execute_process(COMMAND "${DPKG_DEB}" -c "${deb}" RESULT_VARIABLE result
                    OUTPUT_VARIABLE listing)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb -c ${deb} failed: ${result}")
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
    set(${var} ${packaged} PARENT_SCOPE)
endfunction()

# differ(WHAT A B): fails, naming what is in one list and not in the other, unless they are equal.
function(differ what a b)
    if(NOT "${${a}}" STREQUAL "${${b}}")
        set(only_a ${${a}})
        list(REMOVE_ITEM only_a ${${b}})
        set(only_b ${${b}})
        list(REMOVE_ITEM only_b ${${a}})
        message(FATAL_ERROR "${what}\n  only in ${a}: ${only_a}\n  only in ${b}: ${only_b}")
    endif()
endfunction()

# field(DEB NAME VAR): the control field's value, empty when the package has none.
function(field deb name var)
    execute_process(COMMAND "${DPKG_DEB}" -f "${deb}" ${name} OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${var} "${value}" PARENT_SCOPE)
endfunction()

# package_names(DEB FIELD VAR): the package names a relation field lists, without versions,
# architecture qualifiers or the grouping of alternatives.
function(package_names deb name var)
    field("${deb}" ${name} value)
    string(REGEX REPLACE "\\([^)]*\\)|:[a-z0-9]+" "" value "${value}")
    string(REGEX REPLACE "[ \t\n]" "" value "${value}")
    string(REGEX REPLACE "[,|]" ";" value "${value}")
    set(${var} ${value} PARENT_SCOPE)
endfunction()

set(own_packages "")
foreach(entry ${PACKAGE_COMPONENTS})
    string(REGEX REPLACE "=.*$" "" package "${entry}")
    list(APPEND own_packages ${package})
endforeach()

set(all_packaged "")
foreach(entry ${PACKAGE_COMPONENTS})
    string(REGEX MATCH "^([^=]*)=(.*)$" _ "${entry}")
    set(package "${CMAKE_MATCH_1}")
    set(component "${CMAKE_MATCH_2}")
    set(deb "${DEB_${package}}")

    packaged_files("${deb}" packaged)
    install_tree("${WORK}/prefix-${component}" component_installed ${component})
    differ("${package} and the install of component ${component} differ"
           packaged component_installed)
    list(APPEND all_packaged ${packaged})

    set(misplaced ${packaged})
    foreach(pattern ${layout_${package}})
        list(FILTER misplaced EXCLUDE REGEX "^${pattern}$")
        set(matching ${packaged})
        list(FILTER matching INCLUDE REGEX "^${pattern}$")
        if(NOT matching)
            message(FATAL_ERROR "${package} holds no ${pattern}: ${packaged}")
        endif()
    endforeach()
    if(misplaced)
        message(FATAL_ERROR "${package} holds files that are not among its own: ${misplaced}")
    endif()

    foreach(expectation "Package=${package}" "Version=${DEB_VERSION}" "Architecture=${ARCH}"
                        "Section=utils" "Source=pyrelok32")
        string(REGEX MATCH "^([^=]*)=(.*)$" _ "${expectation}")
        field("${deb}" ${CMAKE_MATCH_1} value)
        if(NOT value STREQUAL CMAKE_MATCH_2)
            message(FATAL_ERROR "${package}: ${CMAKE_MATCH_1} is \"${value}\", "
                                "not \"${CMAKE_MATCH_2}\"")
        endif()
    endforeach()
    field("${deb}" Maintainer maintainer)
    if(NOT maintainer MATCHES "^[^<]+ <[^@>]+@[^>]+>$")
        message(FATAL_ERROR "${package}: Maintainer is not \"Name <address>\": \"${maintainer}\"")
    endif()

    # Each dependency but our own packages is a package this build machine has installed: the
    # binary was linked here, so a name dpkg does not know is a misspelt one.
    package_names("${deb}" Depends depends)
    set(depends_${package} ${depends})
    foreach(name ${depends})
        if(name IN_LIST own_packages)
            continue()
        endif()
        execute_process(COMMAND "${DPKG_QUERY}" -W -f=\${db:Status-Abbrev} ${name}
                        OUTPUT_VARIABLE status ERROR_QUIET)
        if(NOT status MATCHES "^ii")
            message(FATAL_ERROR "${package}: Depends names ${name}, which is not an installed "
                                "package")
        endif()
    endforeach()
    package_names("${deb}" Recommends recommends)
    if(NOT "wine" IN_LIST recommends)
        message(FATAL_ERROR "${package}: Recommends lacks wine: ${recommends}")
    endif()
    package_names("${deb}" Pre-Depends pre_depends)
    foreach(name ${depends} ${pre_depends})
        if(name MATCHES "^wine")
            message(FATAL_ERROR "${package} requires ${name}; Wine is only recommended")
        endif()
    endforeach()

    # The newest changelog entry is this version's.
    execute_process(COMMAND "${GZIP}" -dc "${WORK}/prefix/share/doc/${package}/changelog.Debian.gz"
                    OUTPUT_VARIABLE changelog RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT changelog MATCHES "^pyrelok32 \\(([^)]*)\\)")
        message(FATAL_ERROR "${package}: the changelog does not start with an entry:\n${changelog}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL DEB_VERSION)
        message(FATAL_ERROR "${package}: the newest changelog entry is ${CMAKE_MATCH_1}, "
                            "not ${DEB_VERSION}")
    endif()
endforeach()
list(SORT all_packaged)
differ("the packages together and the install differ" all_packaged installed)

foreach(name libqt6core6 libsodium23)
    if(NOT name IN_LIST depends_pyrelok32-cli)
        message(FATAL_ERROR "pyrelok32-cli: Depends lacks ${name}: ${depends_pyrelok32-cli}")
    endif()
endforeach()
foreach(name ${depends_pyrelok32-cli})
    if(name MATCHES "^(libqt6(gui|widgets|opengl|xcbqpa)|qt6-qpa-plugins|libx11|libxcb|libgl|libegl|libopengl)")
        message(FATAL_ERROR "pyrelok32-cli depends on the display library ${name}: "
                            "${depends_pyrelok32-cli}")
    endif()
endforeach()
foreach(name pyrelok32-cli libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libsodium23
             libx11-6)
    if(NOT name IN_LIST depends_pyrelok32)
        message(FATAL_ERROR "pyrelok32: Depends lacks ${name}: ${depends_pyrelok32}")
    endif()
endforeach()
# The desktop tool and the command-line tool share the settings store and the lock of a running
# game: they must be of one version.
field("${DEB_pyrelok32}" Depends depends)
if(NOT depends MATCHES "(^|, )pyrelok32-cli \\(= ${DEB_VERSION}\\)(,|$)")
    message(FATAL_ERROR "pyrelok32 does not depend on pyrelok32-cli (= ${DEB_VERSION}): ${depends}")
endif()

# Upgrade from the single package: version 1.0.2 was one package, pyrelok32, holding both tools.
# Both new packages install over it in a private dpkg root, as apt hands them to dpkg (in one
# run, free to deconfigure what a package breaks), the command-line tool's first.
set(root "${WORK}/root")
set(old "${WORK}/old")
file(MAKE_DIRECTORY "${root}/var/lib/dpkg/info" "${root}/var/lib/dpkg/updates"
     "${old}/DEBIAN" "${old}/usr/bin")
file(TOUCH "${root}/var/lib/dpkg/status")
file(WRITE "${old}/DEBIAN/control"
     "Package: pyrelok32\nVersion: 1.0.2\nArchitecture: ${ARCH}\n"
     "Maintainer: Emberline Group <pyrelok32@emberline.example>\n"
     "Description: the single package of 1.0.2\n")
foreach(tool pyrelok32 pyrelok32-cli)
    file(WRITE "${old}/usr/bin/${tool}" "old\n")
endforeach()
execute_process(COMMAND "${DPKG_DEB}" --root-owner-group --build "${old}" "${WORK}/old.deb"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not build the package of 1.0.2: ${result}")
endif()
foreach(step "${WORK}/old.deb" "${DEB_pyrelok32-cli};${DEB_pyrelok32}")
    execute_process(COMMAND "${DPKG}" --root=${root} --force-depends --force-not-root
                            --log=/dev/null --auto-deconfigure -i ${step}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg -i ${step} over the package of 1.0.2 failed:\n${out}")
    endif()
endforeach()
foreach(tool pyrelok32 pyrelok32-cli)
    file(READ "${root}/usr/bin/${tool}" head LIMIT 4 HEX)
    if(NOT head STREQUAL "7f454c46")
        message(FATAL_ERROR "after the upgrade, /usr/bin/${tool} is not the new program")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
