#!/usr/bin/env bash
# Start-up benchmark: the time from the process start to the main window painted, less the fixed
# 2000 ms of the splash, against the floor (a bare QMainWindow built alongside), and the peak
# memory (maximum resident set size) of both. Targets: 1.5 times the floor's time, 1.3 times its
# memory. Runs under a private Xvfb with openbox; the tool gets an empty settings store.
#
#   tools/startup-benchmark.sh [RUNS]     (default 10 runs of each, interleaved; medians reported)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/xserver.sh"

RUNS="${1:-10}"
SPLASH_MS=2000
TITLE="Varnock Manager PYRELOK32 - [Untitled]"
FLOOR_TITLE="Start-up Floor"

ensure_packages "${BUILD_PACKAGES[@]}" xvfb openbox x11-utils libxdamage-dev time
BUILD="$ROOT/build-tools"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
    die "cmake configure failed"
cmake --build "$BUILD" --target pyrelok32 startup_floor startup_probe -- --quiet ||
    die "build failed"
TOOL="$BUILD/app/pyrelok32"
FLOOR="$BUILD/bench/startup/startup_floor"
PROBE="$BUILD/bench/startup/startup_probe"

WORK="$(mktemp -d)"
trap 'stop_x_server; rm -rf "$WORK"' EXIT
start_x_server 1024x768
# A clean settings store and Wine prefix, so no earlier run or real setup colours the figures.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" WINEPREFIX="$WORK/wine"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# measure TITLE PROGRAM: prints "<painted ms> <peak kB>"
measure() {
    local out
    out="$("$PROBE" --title "$1" --close -- /usr/bin/time -v -o "$WORK/time.txt" "$2" 2>/dev/null)" ||
        die "no measurement for $2: $out"
    local ms kb
    ms="$(sed -n 's/^painted_ms=//p' <<<"$out")"
    kb="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")"
    echo "$ms $kb"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure "$FLOOR_TITLE" "$FLOOR" >/dev/null # warm the file cache for both programs
measure "$TITLE" "$TOOL" >/dev/null
: >"$WORK/floor" && : >"$WORK/tool"
for i in $(seq 1 "$RUNS"); do
    measure "$FLOOR_TITLE" "$FLOOR" >>"$WORK/floor"
    measure "$TITLE" "$TOOL" >>"$WORK/tool"
    echo "run $i/$RUNS: floor $(tail -1 "$WORK/floor"), tool $(tail -1 "$WORK/tool") (ms kB)" >&2
done

floor_ms="$(cut -d' ' -f1 "$WORK/floor" | median)"
floor_kb="$(cut -d' ' -f2 "$WORK/floor" | median)"
tool_total_ms="$(cut -d' ' -f1 "$WORK/tool" | median)"
tool_kb="$(cut -d' ' -f2 "$WORK/tool" | median)"
tool_ms="$(awk -v t="$tool_total_ms" -v s="$SPLASH_MS" 'BEGIN { print t - s }')"

awk -v fm="$floor_ms" -v fk="$floor_kb" -v tt="$tool_total_ms" -v tm="$tool_ms" -v tk="$tool_kb" \
    -v runs="$RUNS" 'BEGIN {
    tr = tm / fm; mr = tk / fk
    printf "Start-up to the main window painted, medians of %d runs each\n", runs
    printf "  floor (bare QMainWindow): %6.0f ms   peak %7d kB\n", fm, fk
    printf "  pyrelok32:                %6.0f ms   peak %7d kB   (%.0f ms in all, less the 2000 ms splash)\n", tm, tk, tt
    printf "  time   %.2f x the floor (target 1.5): %s\n", tr, tr <= 1.5 ? "met" : "MISSED"
    printf "  memory %.2f x the floor (target 1.3): %s\n", mr, mr <= 1.3 ? "met" : "MISSED"
    exit (tr <= 1.5 && mr <= 1.3) ? 0 : 3
}'
