# Shared by scripts/run, scripts/test and scripts/package: install what is missing, configure
# and build.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian packages the build without the desktop tool needs (-DPYRELOK32_GUI=OFF: the core and
# pyrelok32-cli), and those the whole build, the tool and the tests need.
CLI_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libsodium-dev libgtest-dev
                    libgmock-dev libcli11-dev help2man bash-completion)
BUILD_PACKAGES=("${CLI_BUILD_PACKAGES[@]}" libgl-dev libx11-dev libbenchmark-dev
                fonts-dejavu-core)
# cpack's Debian generator reads the binaries' library dependencies with dpkg-shlibdeps and file;
# dpkg-buildflags gives Debian's build flags; lintian checks the packages.
PACKAGE_PACKAGES=(dpkg-dev file lintian)
TEST_PACKAGES=(xvfb xfonts-base openbox xdotool x11-utils clang libclang-rt-14-dev
               desktop-file-utils appstream "${PACKAGE_PACKAGES[@]}"
               # the file systems the save tests mount: NTFS, exFAT and FAT images, sshfs
               ntfs-3g exfat-fuse exfatprogs dosfstools fuse3 sshfs openssh-sftp-server
               # the frame on Qt's Wayland platform, under a headless compositor
               weston qt6-wayland
               # the compilers of the Windows stand-in for Main.exe that the Wine tests run
               gcc-mingw-w64-x86-64 gcc-mingw-w64-i686
               # the Ansible collection of contrib/ansible, run by ansible-playbook, over SSH
               # to loopback, and Ansible's offline sanity checks of it
               ansible-core openssh-server openssh-client pycodestyle pylint yamllint
               python3-voluptuous
               # the peak memory of a command
               time
               # the user units under a real systemd: a Debian 12 tree booted with nspawn
               debootstrap systemd-container)
# The game's runtime, with which the Wine tests run the stand-in: a list of its own, so that a
# test run can be made as on a machine without it. Debian's wine brings the 64-bit loader only;
# its 32-bit part comes from the i386 architecture (multiarch), which ensure_packages adds on an
# amd64 machine. The Wine tests run with both and once more as with the 64-bit loader alone.
WINE_PACKAGES=(wine wine32:i386)

die() {
    echo "error: $*" >&2
    exit 1
}

ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || die "missing packages (${missing[*]}) and no sudo to install them"
        sudo=(sudo)
    fi
    # A package of the i386 architecture (wine32:i386) needs it added to dpkg first, which only
    # an amd64 machine can; elsewhere such a package is left out.
    local wanted=() native
    native="$(dpkg --print-architecture)"
    for pkg in "${missing[@]}"; do
        if [ "${pkg##*:}" = i386 ] && [ "$pkg" != "${pkg##*:}" ] && [ "$native" != i386 ]; then
            if [ "$native" != amd64 ]; then
                echo "Leaving out $pkg: this $native machine has no i386 architecture"
                continue
            fi
            if ! dpkg --print-foreign-architectures | grep -qx i386; then
                echo "Adding the i386 architecture to dpkg, for $pkg"
                "${sudo[@]}" dpkg --add-architecture i386 || die "dpkg --add-architecture i386 failed"
            fi
        fi
        wanted+=("$pkg")
    done
    missing=("${wanted[@]}")
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq >/dev/null ||
        die "apt-get update failed; cannot install ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null ||
        die "could not install: ${missing[*]}"
}

# Debian's build flags with all of its hardening (dpkg-buildflags), as cmake options, for the
# build the packages are made from. CMake reads no CPPFLAGS, so the preprocessor's flags
# (-D_FORTIFY_SOURCE=2) join the compiler's. Source paths stay as they are (no
# -ffile-prefix-map), so that a debugger finds the sources of the developers' build.
debian_build_flags() {
    local -x DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
    local cppflags cxxflags ldflags
    cppflags="$(dpkg-buildflags --get CPPFLAGS)" && cxxflags="$(dpkg-buildflags --get CXXFLAGS)" &&
        ldflags="$(dpkg-buildflags --get LDFLAGS)" || die "dpkg-buildflags failed"
    DEBIAN_FLAGS=("-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags")
}

# build DIR [cmake options...]: configure and build everything in DIR, a warning failing the
# build (scripts/test and scripts/package hold the code to that; a user's build does not).
build() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPYRELOK32_WERROR=ON "$@" >/dev/null || die "cmake configure failed in $dir"
    cmake --build "$ROOT/$dir" -- -k 0 --quiet || die "build failed in $dir"
}

# build_target DIR [cmake options...] -- TARGET...: configure DIR and build only those targets.
build_target() {
    local dir="$1" options=()
    shift
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "${options[@]}" >/dev/null || die "cmake configure failed in $dir"
    cmake --build "$ROOT/$dir" --target "$@" -- --quiet || die "build failed in $dir"
}
