#!/usr/bin/env bash
# Renders the SVG sources in res/images/src to the PNGs the build compiles in, at their exact
# sizes. The PNGs are committed, so only someone changing the artwork needs this (and rsvg-convert,
# from Debian's librsvg2-bin).
set -euo pipefail
images="$(cd "$(dirname "${BASH_SOURCE[0]}")/../res/images" && pwd)"
command -v rsvg-convert >/dev/null || { echo "error: rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 1; }

render() { # source width height output
    rsvg-convert --width "$2" --height "$3" "$images/src/$1" --output "$images/$4"
    echo "$4: $2 x $3"
}

render icon16.svg 16 16 icon16.png
render icon.svg 32 32 icon32.png
render icon.svg 48 48 icon48.png
render toolbar.svg 110 22 toolbar.png # five 22 x 22 images
render splash.svg 421 261 splash.png
render about.svg 48 48 about.png
