# A private X server (Xvfb) with a window manager (openbox), for the tests and tools that need
# real windows and focus. Sourced by scripts/test and the tools in tools/.
# shellcheck shell=bash

XSERVER_PIDS=()

# Displays tried in turn. Xvfb takes /tmp/.X<n>-lock atomically and exits when another server
# holds it, so two runs at the same time each end up on a display of their own.
XSERVER_FIRST_DISPLAY=150
XSERVER_LAST_DISPLAY=199

stop_x_server() {
    local pid
    for pid in "${XSERVER_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    XSERVER_PIDS=()
}

# xserver_wait_ready PID N: succeeds once the Xvfb started as PID owns display N and accepts
# clients; fails as soon as it has exited (another server holds N) or after ten seconds.
xserver_wait_ready() {
    local pid="$1" n="$2" owner
    for _ in $(seq 1 200); do
        kill -0 "$pid" 2>/dev/null || return 1
        # A socket left behind by a server that died would accept nothing, and one still served
        # by another X server would fail the lock check: only our own server passes both.
        owner="$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" || owner=""
        if [ "$owner" = "$pid" ] && xprop -display ":$n" -root >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    return 1
}

# start_x_server [WIDTHxHEIGHT]: starts Xvfb (1024x768 unless told) and openbox, exports DISPLAY
# once the window manager has claimed the screen.
start_x_server() {
    local geometry="${1:-1024x768}" n pid display_num=""
    for n in $(seq "$XSERVER_FIRST_DISPLAY" "$XSERVER_LAST_DISPLAY"); do
        # -noreset: the readiness probe is the server's first client, and a reset as it leaves
        # would race openbox connecting.
        Xvfb ":$n" -screen 0 "${geometry}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
        pid=$!
        if xserver_wait_ready "$pid" "$n"; then
            XSERVER_PIDS+=("$pid")
            display_num=$n
            break
        fi
    done
    if [ -z "$display_num" ]; then
        echo "error: Xvfb did not start on any display from :$XSERVER_FIRST_DISPLAY" \
            "to :$XSERVER_LAST_DISPLAY" >&2
        return 1
    fi
    export DISPLAY=":$display_num"
    openbox >/dev/null 2>&1 &
    pid=$!
    XSERVER_PIDS+=("$pid")
    # The window manager is ready once it has claimed the screen.
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
    done
    echo "error: openbox did not start on $DISPLAY" >&2
    return 1
}
