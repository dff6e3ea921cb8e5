# Shared by scripts/run, scripts/test and scripts/package: install what is missing, configure
# and build.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian packages the build, the tool and the tests need.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libsodium-dev libx11-dev
                libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core libcli11-dev
                help2man bash-completion)
# cpack's Debian generator reads the binaries' library dependencies with dpkg-shlibdeps and file.
PACKAGE_PACKAGES=(dpkg-dev file)
# The compilers of the tests' Windows stand-in for Main.exe are among the test packages; the
# game's runtime, with which the Wine tests run it, is a list of its own, so that a run can be
# made as on a machine without it.
TEST_PACKAGES=(xvfb xfonts-base openbox xdotool x11-utils clang libclang-rt-14-dev
               desktop-file-utils appstream gcc-mingw-w64-x86-64 gcc-mingw-w64-i686
               "${PACKAGE_PACKAGES[@]}")
WINE_PACKAGES=(wine)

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
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq >/dev/null ||
        die "apt-get update failed; cannot install ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null ||
        die "could not install: ${missing[*]}"
}

# build DIR [cmake options...]: configure and build everything in DIR.
build() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null ||
        die "cmake configure failed in $dir"
    cmake --build "$ROOT/$dir" -- -k 0 --quiet || die "build failed in $dir"
}

# build_target DIR TARGET...: configure DIR and build only those targets.
build_target() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
        die "cmake configure failed in $dir"
    cmake --build "$ROOT/$dir" --target "$@" -- --quiet || die "build failed in $dir"
}
