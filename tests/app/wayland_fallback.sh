#!/bin/sh
# wayland_fallback.sh PROGRAM: run by under_weston.sh. With DISPLAY naming an X display that does
# not answer beside the live Wayland display, the tool, left to choose its platform itself,
# starts on Wayland: its main window is made there (Wayland's own trace of the client's requests
# shows its title) and it runs until it is asked to stop.
set -u
program="$1"
title='Varnock Manager PYRELOK32 - [Untitled]'
out="$(mktemp)"
trap 'rm -f "$out"' EXIT

# An X display number with no server behind it.
number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
done

env -u QT_QPA_PLATFORM DISPLAY=":$number" WAYLAND_DEBUG=client "$program" >"$out" 2>&1 &
pid=$!
shown=""
for _ in $(seq 1 300); do
    grep -qF "set_title(\"$title\")" "$out" && { shown=yes; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
alive=""
kill -0 "$pid" 2>/dev/null && alive=yes
kill -TERM "$pid" 2>/dev/null
wait "$pid"

if [ -z "$shown" ] || [ -z "$alive" ]; then
    echo "the tool did not start on Wayland (window shown: ${shown:-no}, still running: ${alive:-no});"
    echo "what it printed, Wayland's trace left out:"
    grep -v '^\[' "$out"
    exit 1
fi
