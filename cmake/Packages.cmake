# The Debian packages, made by `cpack -G DEB` in the build directory (or the "package" target)
# from what `cmake --install` lays out under /usr, one package per install component:
#   cli      pyrelok32-cli: the command-line tool, its manual page, bash completion and user
#            units; it links QtCore and libsodium and nothing of Qt's GUI modules or X11, so that
#            a box without a desktop installs no display library for it
#   desktop  pyrelok32: the desktop tool, its desktop entry, icons, software-centre metadata and
#            manual page; it depends on pyrelok32-cli of the same version
# The rules in cli/ install into `cli`, all others into `desktop` (the default components are
# set where the folders are added). A build without the desktop tool packs pyrelok32-cli alone.

# The Debian revision of this version's packages; packaging/changelog's newest entry names it.
set(PYRELOK32_DEBIAN_REVISION 1)
set(PYRELOK32_DEBIAN_VERSION "${PROJECT_VERSION}-${PYRELOK32_DEBIAN_REVISION}")

# pyrelok32_package_docs(COMPONENT PACKAGE): the package's documentation folder, as Debian tools
# and users look for it: the licence, the Debian changelog and a README for the package's user.
function(pyrelok32_package_docs component package)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
    set(source ${PROJECT_SOURCE_DIR}/packaging)
    install(FILES ${source}/copyright DESTINATION ${doc} COMPONENT ${component})
    install(FILES ${source}/README.${package} DESTINATION ${doc} RENAME README
            COMPONENT ${component})
    pyrelok32_install_compressed(${source}/changelog ${doc} NAME changelog.Debian
                                 COMPONENT ${component})
    # lintian asks a first Debian revision to close the bug that announced the package in
    # Debian; these packages are not uploaded there, so there is none.
    set(overrides ${CMAKE_BINARY_DIR}/lintian-overrides/${package})
    file(WRITE ${overrides} "# Not uploaded to Debian: no bug announced it.\n"
                            "${package}: initial-upload-closes-no-bugs\n")
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            COMPONENT ${component})
endfunction()

pyrelok32_package_docs(cli pyrelok32-cli)
# Ansible's modules name /usr/bin/python, which Ansible replaces with the managed host's
# interpreter; they are not run as scripts here.
file(APPEND ${CMAKE_BINARY_DIR}/lintian-overrides/pyrelok32-cli
     "# Ansible modules: Ansible sets their interpreter.\n"
     "pyrelok32-cli: unusual-interpreter /usr/bin/python "
     "[usr/share/ansible/collections/ansible_collections/varnock/pyrelok32/plugins/modules/*]\n")
set(PYRELOK32_PACKAGE_COMPONENTS cli)
if(PYRELOK32_GUI)
    pyrelok32_package_docs(desktop pyrelok32)
    list(APPEND PYRELOK32_PACKAGE_COMPONENTS desktop)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pyrelok32)
set(CPACK_PACKAGE_VENDOR "Emberline Group")
set(CPACK_PACKAGE_CONTACT "Emberline Group <pyrelok32@emberline.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders get the usual mode whatever the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${PYRELOK32_PACKAGE_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PYRELOK32_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE pyrelok32)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps names the libraries each package's binary links (Qt, libsodium, the C and C++
# runtimes; libX11 for the desktop tool). Wine starts the game, not the tools: recommended only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS wine)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME pyrelok32-cli)
# Version 1.0.2 and earlier were one package, pyrelok32, that held these files.
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "pyrelok32 (<< ${PYRELOK32_DEBIAN_VERSION})")
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "pyrelok32 (<< ${PYRELOK32_DEBIAN_VERSION})")
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "set up and start Varnock 3 dedicated servers from the shell
The command-line companion of the Pyrelok32 desktop tool, for the operator of a
Varnock 3 dedicated game server on a box without a display: it shows, checks
and changes the game's server configuration file with the desktop tool's
rules, and starts the game's dedicated server with it, detached or supervised
by the user's own systemd (a user service is included). The game, a Windows
program, runs under Wine. No display library is needed.")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME pyrelok32)
# Qt loads its platform plugin at run time, so dpkg-shlibdeps cannot see that package.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
    "pyrelok32-cli (= ${PYRELOK32_DEBIAN_VERSION}), qt6-qpa-plugins")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
    "set up and start a Varnock 3 dedicated server on the desktop
Pyrelok32 is the desktop tool for the operator of a Varnock 3 dedicated game
server. The operator fills in the server's settings on a three-page form,
saves and reopens them as the game's server configuration file, and starts the
game's dedicated server with that file. The game, a Windows program, runs
under Wine.")

include(CPack)
