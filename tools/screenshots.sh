#!/usr/bin/env bash
# Takes the screenshots in docs/: the splash, the main window on each of its three pages, and the
# About box, in the font Qt picks without a desktop around it; then the main window once more
# with an 11-point desktop font (GNOME's default size), given through Qt's KDE platform theme,
# which reads the font from kdeglobals. Runs the real binary under a private Xvfb with openbox,
# drives it with xdotool and captures with ImageMagick's import. The tool gets an empty settings
# store.
#
#   tools/screenshots.sh [OUTPUT_DIR]     (default: docs/)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/xserver.sh"

OUT="${1:-$ROOT/docs}"
TITLE="Varnock Manager PYRELOK32 - [Untitled]"
ABOUT_TITLE="About PYRELOK32"

ensure_packages "${BUILD_PACKAGES[@]}" xvfb openbox xdotool x11-utils imagemagick
BUILD="$ROOT/build-tools"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
    die "cmake configure failed"
cmake --build "$BUILD" --target pyrelok32 -- --quiet || die "build failed"
mkdir -p "$OUT"

WORK="$(mktemp -d)"
TOOL_PID=""
cleanup() {
    if [ -n "$TOOL_PID" ]; then kill "$TOOL_PID" 2>/dev/null || true; fi
    stop_x_server
    rm -rf "$WORK"
}
trap cleanup EXIT
start_x_server 1024x768
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" WINEPREFIX="$WORK/wine"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# wait_for_window NAME_REGEX [SECONDS]: prints the id of the visible window with that name.
wait_for_window() {
    local id tries=$((${2:-10} * 20))
    for _ in $(seq 1 "$tries"); do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)" || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}

# capture WINDOW FILE: the window with its frame, once it has settled.
capture() {
    sleep 0.5
    import -frame -window "$1" "$OUT/$2"
    echo "$OUT/$2: $(identify -format '%w x %h' "$OUT/$2")"
}

# shellcheck disable=SC2016,SC2001 # a literal sed expression
regex() { sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$1"; }

"$BUILD/app/pyrelok32" &
TOOL_PID=$!

# The splash: the tool's first visible window, shown for two seconds before the main window.
splash=""
for _ in $(seq 1 100); do
    splash="$(xdotool search --onlyvisible --pid "$TOOL_PID" 2>/dev/null | head -1)" || true
    [ -n "$splash" ] && break
    sleep 0.05
done
if [ -n "$splash" ] && [ "$(xdotool getwindowname "$splash")" != "$TITLE" ]; then
    sleep 0.3 # painted before the block starts; give the server a moment
    import -window "$splash" "$OUT/splash.png"
    echo "$OUT/splash.png: $(identify -format '%w x %h' "$OUT/splash.png")"
else
    echo "warning: no splash window seen" >&2
fi

main="$(wait_for_window "^$(regex "$TITLE")\$" 15)" || die "the main window did not appear"
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 0.5 # the splash goes once the main window is painted
capture "$main" main-game-setup.png
# Ctrl+Tab moves to the next page of the form.
xdotool key --clearmodifiers ctrl+Tab
capture "$main" main-network-parameters.png
xdotool key --clearmodifiers ctrl+Tab
capture "$main" main-game-options.png
xdotool key --clearmodifiers ctrl+shift+Tab ctrl+shift+Tab

# Help > About through the menu's mnemonics.
xdotool key --clearmodifiers alt+h
sleep 0.3
xdotool key a
about="$(wait_for_window "^$(regex "$ABOUT_TITLE")\$" 5)" || die "the About box did not appear"
capture "$about" about.png
xdotool key Escape
sleep 0.3

# exit_tool WINDOW: File > Exit, which ends the tool with status 0.
exit_tool() {
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers alt+f
    sleep 0.3
    xdotool key x
    local status=0
    wait "$TOOL_PID" || status=$?
    TOOL_PID=""
    [ "$status" -eq 0 ] || die "the tool ended with status $status"
}
exit_tool "$main"

# The desktop's font at 11 points: the form and the window grow with it.
printf '[General]\nfont=DejaVu Sans,11,-1,5,50,0,0,0,0,0\n' >"$XDG_CONFIG_HOME/kdeglobals"
XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 KDE_FULL_SESSION=true "$BUILD/app/pyrelok32" &
TOOL_PID=$!
main="$(wait_for_window "^$(regex "$TITLE")\$" 15)" || die "the main window did not appear"
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 0.5
capture "$main" main-game-setup-11pt.png
exit_tool "$main"
