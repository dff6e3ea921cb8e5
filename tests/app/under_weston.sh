#!/bin/sh
# under_weston.sh QT_PLUGIN_DIR PROGRAM [ARGS...]: runs PROGRAM on Qt's Wayland platform, under a
# private weston on its headless back-end, with a runtime directory, home and configuration of
# their own; ends weston and the helpers it starts afterwards. Exits 77 (skipped) where weston or
# Qt's Wayland platform is not installed or weston does not start.
set -u
plugins="$1"
shift

command -v weston >/dev/null 2>&1 || { echo "skipped: weston is not installed"; exit 77; }
ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 ||
    { echo "skipped: Qt's Wayland platform (qt6-wayland) is not installed"; exit 77; }

work="$(mktemp -d)"
weston_pid=""
cleanup() {
    if [ -n "$weston_pid" ]; then
        helpers="$(ps -o pid= --ppid "$weston_pid" 2>/dev/null)"
        kill -TERM "$weston_pid" $helpers 2>/dev/null
        for _ in $(seq 1 50); do
            kill -0 "$weston_pid" $helpers 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$weston_pid" $helpers 2>/dev/null
        wait "$weston_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir -p "$work/run" "$work/home" "$work/config" "$work/data" "$work/cache"
chmod 700 "$work/run"
socket=pyrelok32-test

# Nothing of the caller's environment reaches weston or the program.
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    weston --no-config --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 1 100); do
    [ -S "$work/run/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -S "$work/run/$socket" ]; then
    echo "skipped: weston did not start:"
    cat "$work/weston.log"
    exit 77
fi

env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland timeout -k 5 120 "$@"
status=$?
[ "$status" -eq 0 ] || { echo "weston's log:"; cat "$work/weston.log"; }
exit "$status"
