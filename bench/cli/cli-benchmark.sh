#!/usr/bin/env bash
# pyrelok32-cli as whole processes on the hand-edited 1 MiB file with 20,000 other keys, with
# hyperfine. Targets: `set` of one key at least 20 times faster than `crudini --set` of the same
# key; `show` within 2 times the cost of `cat` of the same file plus the start of a program that
# only loads QtCore (the floor). Every run of set and crudini starts from a fresh copy of the
# file, so that each one really changes it. crudini refuses two lines of the hand-edited file
# (the indented key and the line without "="), so the two sets are compared on a copy without
# those quirks; set is also timed on the file itself. Prints the medians; exits 1 when a target
# is missed.
#
#   bench/cli/cli-benchmark.sh [RUNS]     (default 30 runs of each)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"

RUNS="${1:-30}"
command -v hyperfine >/dev/null || die "hyperfine is needed (apt-get install hyperfine)"
command -v crudini >/dev/null || die "crudini is needed (apt-get install crudini)"
BUILD="$ROOT/build-tools"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
    die "cmake configure failed"
cmake --build "$BUILD" --target pyrelok32-cli bench_cli_large_file bench_cli_floor -- --quiet ||
    die "build failed"
CLI="$BUILD/cli/pyrelok32-cli"
FLOOR="$BUILD/bench/cli/bench_cli_floor"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# No settings store of the user's is touched: set changes no ZNO credential here anyway.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.data"
mkdir -p "$HOME"
"$BUILD/bench/cli/bench_cli_large_file" "$WORK/large.cfg"
sed -e 's/^  GameName = Friday FFA \r$/GameName = Friday FFA\r/' -e '/^this line has no equals sign/d' \
    "$WORK/large.cfg" >"$WORK/plain.cfg"
cp "$WORK/plain.cfg" "$WORK/work.cfg"
crudini --get "$WORK/work.cfg" "server config file" GameName >/dev/null ||
    die "crudini cannot read the benchmark file"

section="server config file"
bench() { # NAME PREPARE COMMAND
    local name="$1" prepare="$2" command="$3"
    local args=(-N --runs "$RUNS" --warmup 3 --style none --export-json "$WORK/$name.json")
    [ -n "$prepare" ] && args+=(--prepare "$prepare")
    hyperfine "${args[@]}" "$command" >/dev/null
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' \
        "$WORK/$name.json"
}

fresh="cp '$WORK/plain.cfg' '$WORK/work.cfg'"
crudini_set=$(bench crudini "$fresh" "crudini --set '$WORK/work.cfg' '$section' GameName 'Saturday FFA'")
cli_set=$(bench set "$fresh" "'$CLI' set '$WORK/work.cfg' 'GameName=Saturday FFA'")
cli_set_hand=$(bench set_hand "cp '$WORK/large.cfg' '$WORK/work.cfg'" \
    "'$CLI' set '$WORK/work.cfg' 'GameName=Saturday FFA'")
cli_show=$(bench show "" "'$CLI' show '$WORK/large.cfg'")
cat_file=$(bench cat "" "cat '$WORK/large.cfg'")
floor=$(bench floor "" "'$FLOOR'")

python3 - "$crudini_set" "$cli_set" "$cli_set_hand" "$cli_show" "$cat_file" "$floor" \
    "$(stat -c %s "$WORK/large.cfg")" <<'PY'
import sys
crudini, cli_set, cli_set_hand, show, cat, floor, size = map(float, sys.argv[1:])
ms = lambda s: f"{s * 1000:.2f} ms"
print(f"file: {int(size)} bytes, medians of each")
print(f"crudini --set:      {ms(crudini)}")
print(f"pyrelok32-cli set:  {ms(cli_set)}  ({crudini / cli_set:.1f}x faster; target 20x)")
print(f"  on the hand-edited file itself: {ms(cli_set_hand)}")
print(f"cat:                {ms(cat)}")
print(f"QtCore floor:       {ms(floor)}")
print(f"pyrelok32-cli show: {ms(show)}  ({show / (cat + floor):.2f}x cat + floor; target 2x)")
ok = crudini / cli_set >= 20 and show <= 2 * (cat + floor)
print("targets met" if ok else "TARGET MISSED")
sys.exit(0 if ok else 1)
PY
