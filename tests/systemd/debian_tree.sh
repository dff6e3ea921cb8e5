#!/bin/bash
# Makes, or reuses, a clean Debian 12 tree that boots under systemd-nspawn, with Wine and what
# the pyrelok32-cli package needs already installed, so that the package installs inside it
# without a network.
# usage: debian_tree.sh TREE DEB [LAYOUT]
# LAYOUT is Wine's as Debian installs it: "wine64" (the default), wine alone, whose "wine" runs
# the 64-bit loader; or "wine32", with wine32:i386 added (multiarch), whose "wine" runs the 32-bit
# loader.
# Prints the tree's path on the last line of standard output, status 0; 77 with the reason when
# debootstrap cannot make it here, 1 on another failure. The tree is made once, in TREE.new, and
# moved to TREE when complete; it is made again when the list of packages it holds changes.
set -u
tree=$1
deb=$2
layout=${3:-wine64}
mirror=${PYRELOK32_DEBIAN_MIRROR:-http://deb.debian.org/debian}

skip() {
    echo "SKIPPED: $*"
    exit 77
}

command -v debootstrap >/dev/null || skip "debootstrap is not installed"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
[ "$(id -u)" -eq 0 ] || skip "debootstrap needs root"

# The package's own dependencies, as names (the first of each set of alternatives), and what a
# booted box with a user manager and Wine needs, with sudo and man-db, which the README's
# commands use.
depends=$(dpkg-deb -f "$deb" Depends) || exit 1
packages=(systemd systemd-sysv dbus libpam-systemd wine wine64 procps sudo man-db)
while IFS= read -r name; do
    [ -n "$name" ] && packages+=("$name")
done < <(printf '%s\n' "$depends" | tr ',' '\n' | sed -e 's/|.*//' -e 's/(.*)//' -e 's/:.*//' \
    -e 's/[[:space:]]//g')
want=$(printf '%s\n' "${packages[@]}" | sort -u | tr '\n' ',')
want=${want%,}
[ "$layout" = wine32 ] && want="$want;wine32:i386"

if [ -f "$tree/.pyrelok32-packages" ] && [ "$(cat "$tree/.pyrelok32-packages")" = "$want" ]; then
    echo "reusing the Debian 12 tree $tree"
    echo "$tree"
    exit 0
fi
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is not installed"

echo "making a Debian 12 tree in $tree with $want (from $mirror)"
rm -rf "$tree.new"
mkdir -p "$(dirname "$tree")" || exit 1
# Bounded, as every step here: a stalled mirror must not hold the test run.
if ! timeout -k 30 1200 debootstrap --variant=minbase --include="${want%%;*}" bookworm \
    "$tree.new" "$mirror" >"$tree.log" 2>&1; then
    tail -20 "$tree.log"
    rm -rf "$tree.new"
    if ! grep -q "Retrieving Release" "$tree.log" ||
        grep -qi "failed getting release" "$tree.log"; then
        skip "debootstrap cannot reach $mirror (see $tree.log)"
    fi
    echo "error: debootstrap failed (see $tree.log)"
    exit 1
fi
# The 32-bit part, which debootstrap cannot add: from the archive, inside the tree.
if [ "$layout" = wine32 ] &&
    ! timeout -k 30 900 systemd-nspawn -q --register=no --keep-unit -D "$tree.new" /bin/sh -c \
        'dpkg --add-architecture i386 && apt-get -qq update &&
         DEBIAN_FRONTEND=noninteractive apt-get -qq install -y --no-install-recommends \
             wine32:i386 && apt-get clean' >>"$tree.log" 2>&1 </dev/null; then
    tail -20 "$tree.log"
    rm -rf "$tree.new"
    echo "error: wine32:i386 did not install in the tree (see $tree.log)"
    exit 1
fi
# Boots without asking anything: a machine id of its own at each boot, no root password.
: >"$tree.new/etc/machine-id"
echo pyrelok32-test >"$tree.new/etc/hostname"
printf '%s' "$want" >"$tree.new/.pyrelok32-packages"
rm -rf "$tree"
mv "$tree.new" "$tree" || exit 1
echo "$tree"
