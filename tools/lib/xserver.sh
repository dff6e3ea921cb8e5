# A private X server (Xvfb) with a window manager (openbox), for the tools that need real windows.
# shellcheck shell=bash

XSERVER_PIDS=()

stop_x_server() {
    local pid
    for pid in "${XSERVER_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    XSERVER_PIDS=()
}

# start_x_server WIDTHxHEIGHT: exports DISPLAY.
start_x_server() {
    local geometry="${1:-1024x768}" n display_num=""
    for n in $(seq 150 200); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        display_num=$n
        break
    done
    [ -n "$display_num" ] || { echo "error: no free X display number" >&2; return 1; }
    Xvfb ":$display_num" -screen 0 "${geometry}x24" -nolisten tcp >/dev/null 2>&1 &
    XSERVER_PIDS+=($!)
    for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$display_num" ] && break
        sleep 0.1
    done
    [ -e "/tmp/.X11-unix/X$display_num" ] || { echo "error: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$display_num"
    openbox >/dev/null 2>&1 &
    XSERVER_PIDS+=($!)
    # The window manager is ready once it has claimed the screen.
    for _ in $(seq 1 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    echo "error: openbox did not start" >&2
    return 1
}
