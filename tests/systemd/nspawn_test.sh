#!/bin/bash
# The user units under a real systemd: boots a clean Debian 12 tree (made once with debootstrap
# and kept in the build folder) with systemd-nspawn, its root file system a throw-away overlay,
# and runs scenario.sh in it: the pyrelok32-cli package this build makes, installed there, runs
# two servers of the Windows stand-in under Wine as a user with linger, stops them, and sees a
# refused file and a crashing game. Prints the scenario's log and how long each part took.
# usage: nspawn_test.sh BUILD_DIR STAND_IN WORK [LAYOUT]
# LAYOUT: Wine as Debian installs it, "wine64" (wine alone) or "wine32" (wine32:i386 added);
# see debian_tree.sh.
# Status 0 when every check passed, 1 when one failed; "SKIPPED: <why>" and 0 where nspawn or
# debootstrap cannot run here.
set -u
build=$1
stand_in=$2
work=$3
layout=${4:-wine64}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tree=$build/systemd/debian-12-$layout
began=$(date +%s)

skip() {
    echo "SKIPPED: $*"
    exit 0
}
took() { echo "$1: $(($(date +%s) - $2)) s"; }

[ "$(id -u)" -eq 0 ] || skip "systemd-nspawn needs root"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is not installed (systemd-container)"
[ -f "$stand_in" ] || skip "no Windows stand-in for Main.exe was built (x86_64-w64-mingw32-gcc)"

rm -rf "$work"
mkdir -p "$work/share" "$work/out" || exit 1
step=$(date +%s)
if ! timeout 600 cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "error: cpack failed"
    exit 1
fi
deb=$(find "$work/debs" -maxdepth 1 -name 'pyrelok32-cli_*.deb' | head -1)
[ -n "$deb" ] || { echo "error: cpack made no pyrelok32-cli package"; exit 1; }
took "cpack" "$step"

step=$(date +%s)
"$here/debian_tree.sh" "$tree" "$deb" "$layout"
case $? in
0) ;;
77) skip "no Debian 12 tree: debootstrap cannot make it here (see above)" ;;
*) echo "error: no Debian 12 tree"; exit 1 ;;
esac
took "the Debian 12 tree" "$step"

cp "$deb" "$work/share/pyrelok32-cli.deb" && basename "$deb" >"$work/share/deb-name" &&
    cp "$stand_in" "$work/share/Main.exe" && cp "$here/scenario.sh" "$here/../../README.md" \
    "$work/share/" || exit 1
cat >"$work/share/pyrelok32-test.service" <<'UNIT'
[Unit]
Description=The pyrelok32-cli package under a real systemd
After=systemd-logind.service dbus.service systemd-user-sessions.service
[Service]
Type=oneshot
ExecStart=/bin/bash /opt/test/scenario.sh
UNIT

step=$(date +%s)
# The scenario's own waits are bounded; this bounds the whole boot, the scenario and the
# shutdown, should the box hang.
timeout -k 30 900 systemd-nspawn -q -b --register=no --keep-unit --volatile=overlay \
    -D "$tree" --bind-ro="$work/share:/opt/test" --bind="$work/out:/opt/out" \
    --bind-ro="$work/share/pyrelok32-test.service:/etc/systemd/system/pyrelok32-test.service" \
    systemd.wants=pyrelok32-test.service >"$work/console.log" 2>&1 </dev/null
status=$?
if [ ! -f "$work/out/log" ]; then
    tail -30 "$work/console.log"
    if grep -qiE "operation not permitted|not supported|failed to (mount|create|allocate)|cgroup" \
        "$work/console.log"; then
        skip "systemd-nspawn cannot boot the tree here (status $status; see $work/console.log)"
    fi
    echo "error: the booted tree ran no scenario (systemd-nspawn status $status)"
    exit 1
fi
cat "$work/out/log"
took "the boot, the scenario and the shutdown" "$step"
took "the whole test" "$began"
if [ "$(tail -1 "$work/out/result" 2>/dev/null)" != pass ] || [ $status -eq 124 ]; then
    echo "error: a check failed (systemd-nspawn status $status)"
    exit 1
fi
